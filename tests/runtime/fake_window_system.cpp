// The runtime's window system and guest memory as records, for host tests.
#include "tests/runtime/fake_window_system.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "runtime/core/window_rules.h"

namespace kv::runtime::testing {
namespace {

// Answers the runtime's window requests from maps of records instead of a screen, so that a test
// can read afterwards what was asked for. Windows and controls draw their handles from one
// counter, which starts at 1 and leaves 0 to mean refusal. A test fills `user`, then run() plays
// those actions against the sink, and destroy() reports through that same sink while the loop
// runs. Guest memory is handed out from one rising address, and freed blocks are not reused.
std::string hex(std::uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", v);
  return buf;
}

}  // namespace

Handle FakeWindowSystem::create_window(const WindowSettings& settings) {
  log.push_back("create_window");
  if (refuse_windows) return 0;
  const Handle h = next_++;
  FakeWindow& w = windows[h];
  w.settings = settings;
  w.placement =
      place_window(settings.geometry, settings.frame == Frame::kTitled ? titled_frame : FrameSize{},
                   work_area, settings.frame == Frame::kTitled);
  w.picture.assign(settings.picture.begin(), settings.picture.end());
  return h;
}

Handle FakeWindowSystem::create_control(Handle window, const ControlSettings& settings) {
  log.push_back("create_control " + hex(settings.id));
  if (refuse_controls.count(settings.id) != 0) return 0;
  const Handle h = next_++;
  // The values are positional and follow FakeControl's field order, so a field inserted there
  // shifts them. The geometry stays unscaled if the window is unknown.
  FakeControl c{window, settings, settings.caption, -1, false, {}, settings.geometry, 0};
  if (auto w = windows.find(window); w != windows.end()) {
    // children and places grow together, because show() uses an index into places to pick from
    // children.
    w->second.children.push_back(h);
    w->second.places.push_back(tab_place(settings));
    c.geometry = scale_geometry(settings.geometry, w->second.placement.scale);
    if (settings.font)
      c.font_height = scale_font_height(settings.font->height, w->second.placement.scale);
  }
  // The selected item's text replaces the caption; an index past the end keeps the caption.
  // current_item stays -1 either way.
  if (settings.selected_item && *settings.selected_item < settings.items.size()) {
    c.text = settings.items[*settings.selected_item];
  }
  controls[h] = c;
  return h;
}

void FakeWindowSystem::show(Handle window) {
  log.push_back("show " + std::to_string(window));
  FakeWindow& w = windows.at(window);
  w.shown = true;
  const auto first = first_focus(w.places);
  w.focus = first ? w.children[*first] : window;
  active = window;
  active_is_ours = true;
  last_shown = window;
}

void FakeWindowSystem::handler_running(bool running) {
  handlers_running += running ? 1 : -1;
  most_handlers_running = std::max(most_handlers_running, handlers_running);
}

void FakeWindowSystem::press_key(Handle window, std::uint32_t key) {
  log.push_back("key " + std::to_string(key) + " " + std::to_string(window));
  if (closes_on_key(windows.at(window).settings.close_on_escape, key)) destroy(window);
}

void FakeWindowSystem::destroy(Handle window) {
  log.push_back("destroy " + std::to_string(window));
  auto& w = windows.at(window);
  // A second destroy is logged but does not reach the sink again. The flag is set before the sink
  // is called, so a destroy repeated from inside that call also stops here.
  if (w.destroyed) return;
  w.destroyed = true;
  if (active == window) active = 0;
  if (last_shown == window) last_shown = 0;
  for (auto it = controls.begin(); it != controls.end();) {
    it = it->second.window == window ? controls.erase(it) : std::next(it);
  }
  if (sink) sink->destroyed(window);
}

std::string FakeWindowSystem::text(Handle control) { return controls.at(control).text; }
void FakeWindowSystem::set_text(Handle control, std::string_view gbk) {
  controls.at(control).text = std::string(gbk);
}
std::int32_t FakeWindowSystem::current_item(Handle control) {
  return controls.at(control).current_item;
}
bool FakeWindowSystem::checked(Handle control) { return controls.at(control).checked; }
bool FakeWindowSystem::background_shown(Handle window) {
  return !refuse_backgrounds || windows.at(window).picture.empty();
}

bool FakeWindowSystem::set_picture(Handle control, std::span<const std::uint8_t> file) {
  log.push_back("set_picture " + std::to_string(file.size()));
  if (refuse_pictures) {
    // Refusing also drops the picture held before. An empty file still counts as success, as it
    // holds nothing to decode.
    controls.at(control).picture.clear();
    return file.empty();
  }
  controls.at(control).picture.assign(file.begin(), file.end());
  return true;
}
void FakeWindowSystem::message_box(std::string_view text_gbk, std::string_view title_gbk) {
  log.push_back("message_box " + std::string(text_gbk) + " | " + std::string(title_gbk));
  box_owners.push_back(message_owner(active, active_is_ours, last_shown));
  // Filled only here, while box_owners also gets an entry from runtime_message, so their indices
  // match only if no runtime message came before.
  handlers_at_box.push_back(handlers_running);
}
void FakeWindowSystem::runtime_message(std::string_view utf8) {
  messages.emplace_back(utf8);
  box_owners.push_back(message_owner(active, active_is_ours, last_shown));
}
// The exception leaves run() as well, so "run returned" in the log marks a loop that ended
// normally.
void FakeWindowSystem::end_program(std::uint32_t exit_code) { throw ProgramEnded(exit_code); }

void FakeWindowSystem::run(EventSink& s) {
  log.push_back("run");
  sink = &s;
  quit_ = false;
  for (auto& action : user) {
    // quit() lets the current action finish and skips the rest; without it the loop ends after the
    // last action.
    if (quit_) break;
    action(s);
  }
  sink = nullptr;
  log.push_back("run returned");
}

FakeControl* FakeWindowSystem::find(std::uint32_t control_id) {
  const Handle h = handle_of(control_id);
  return h ? &controls.at(h) : nullptr;
}

Handle FakeWindowSystem::handle_of(std::uint32_t control_id) {
  for (auto& [h, c] : controls) {
    if (c.settings.id == control_id) return h;
  }
  return 0;
}

bool FakeGuestMemory::read(std::uint32_t address, std::uint32_t n, std::vector<std::uint8_t>& out) {
  // Comparing n with the space left avoids adding address and n, which could wrap. At offset
  // 0xFFFFC four bytes remain, so n = 4 passes and n = 5 fails.
  if (address < kBase || address - kBase > kSize || kSize - (address - kBase) < n) return false;
  out.assign(bytes_.begin() + (address - kBase), bytes_.begin() + (address - kBase + n));
  return true;
}

bool FakeGuestMemory::read_text(std::uint32_t address, std::uint32_t limit, std::string& out) {
  if (address < kBase || address - kBase >= kSize) return false;
  out.clear();
  // The NUL must come within the limit: with limit 3, "ab" is read, but "abc" fails because the
  // loop stops before it sees the NUL.
  for (std::uint32_t i = address - kBase; i < kSize && out.size() < limit; ++i) {
    if (bytes_[i] == 0) return true;
    out.push_back(static_cast<char>(bytes_[i]));
  }
  return false;
}

std::uint32_t FakeGuestMemory::allocate(std::uint32_t size) {
  if (out_of_memory) return 0;
  const std::uint32_t at = next_;
  // Rounds up to 16 so that blocks stay aligned: 20 bytes advance next_ by 32.
  next_ += (size + 15) & ~15u;
  live[at] = size;
  return at;
}

void FakeGuestMemory::write(std::uint32_t address, const void* data, std::uint32_t n) {
  std::memcpy(bytes_.data() + (address - kBase), data, n);
}

void FakeGuestMemory::free(std::uint32_t address) {
  freed.push_back(address);
  live.erase(address);
}

// Takes space without entering it in live, so live holds only blocks from allocate().
// out_of_memory has no effect here.
std::uint32_t FakeGuestMemory::put(const std::vector<std::uint8_t>& bytes) {
  const std::uint32_t at = next_;
  next_ += (static_cast<std::uint32_t>(bytes.size()) + 15) & ~15u;
  write(at, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  return at;
}

std::uint32_t FakeGuestMemory::put_text(std::string_view text) {
  std::vector<std::uint8_t> b(text.begin(), text.end());
  b.push_back(0);
  return put(b);
}

std::uint32_t FakeGuestMemory::put_words(const std::vector<std::uint32_t>& words) {
  std::vector<std::uint8_t> b;
  for (std::uint32_t w : words) {
    // Low byte first: 0x12345678 is stored as 78 56 34 12.
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(w >> (8 * i)));
  }
  return put(b);
}

std::string FakeGuestMemory::text_at(std::uint32_t address) {
  std::string s;
  if (!read_text(address, 1 << 20, s)) return "<unreadable>";
  return s;
}

}  // namespace kv::runtime::testing
