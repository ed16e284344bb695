// A window system and guest memory for the runtime's host tests: windows
// and controls are records, every request is logged in order, and the
// guest memory is one flat block of 32-bit addresses.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/core/guest_memory.h"
#include "runtime/core/tab_order.h"
#include "runtime/core/window_placement.h"
#include "runtime/core/window_system.h"

namespace kv::runtime::testing {

struct FakeControl {
  Handle window = 0;
  ControlSettings settings;
  std::string text;  // current text (GBK)
  std::int32_t current_item = -1;
  bool checked = false;
  std::vector<std::uint8_t> picture;
  forms::Geometry geometry;      // as placed on its window (drawn smaller with it)
  std::int32_t font_height = 0;  // the stored font's height at the window's scale (0: default font)
};

struct FakeWindow {
  WindowSettings settings;
  Placement placement;                // where it opens on the fake screen
  std::vector<std::uint8_t> picture;  // copied: WindowSettings::picture points into the form data
  bool shown = false;
  bool destroyed = false;
  // Its controls in the order they were made, and what the Tab order looks at of each.
  std::vector<Handle> children;
  std::vector<TabPlace> places;
  Handle focus = 0;  // set when shown: a control, or the window itself
};

// Thrown by end_program: the runtime does not go on after it.
struct ProgramEnded : std::runtime_error {
  std::uint32_t code;
  explicit ProgramEnded(std::uint32_t c) : std::runtime_error("program ended"), code(c) {}
};

class FakeWindowSystem : public WindowSystem {
 public:
  Handle create_window(const WindowSettings& settings) override;
  Handle create_control(Handle window, const ControlSettings& settings) override;
  void show(Handle window) override;
  void destroy(Handle window) override;
  std::string text(Handle control) override;
  void set_text(Handle control, std::string_view gbk) override;
  std::int32_t current_item(Handle control) override;
  bool checked(Handle control) override;
  bool set_picture(Handle control, std::span<const std::uint8_t> file) override;
  bool background_shown(Handle window) override;
  void message_box(std::string_view text_gbk, std::string_view title_gbk) override;
  void runtime_message(std::string_view utf8) override;
  void end_program(std::uint32_t exit_code) override;
  void run(EventSink& sink) override;
  void quit() override { quit_ = true; }
  void trace(std::string_view line) override { traces.emplace_back(line); }
  void handler_running(bool running) override;

  // What the user does while run() goes on: each action is called with the
  // sink until one of them has made the loop quit.
  std::vector<std::function<void(EventSink&)>> user;
  // Every request, in order ("create_window", "create_control 0x16012425",
  // "show 1", "message_box <text>", …).
  std::vector<std::string> log;
  std::map<Handle, FakeWindow> windows;
  std::map<Handle, FakeControl> controls;
  std::vector<std::string> messages;  // the runtime's own messages
  std::vector<std::string> traces;    // the runtime's trace lines
  // The screen: its work area, and what a titled window's frame adds to its
  // client area.
  Rect work_area{0, 0, 1280, 1024};
  FrameSize titled_frame{6, 29};
  // Compiled code holds the thread (nested calls count), and the most
  // nested calls seen; a message box shown meanwhile is logged with it.
  int handlers_running = 0;
  int most_handlers_running = 0;
  std::vector<int> handlers_at_box;  // handlers_running at each message box
  bool refuse_windows = false;
  std::set<std::uint32_t> refuse_controls;  // control identifiers the platform refuses
  bool refuse_pictures = false;             // set_picture: the platform cannot decode any
  bool refuse_backgrounds = false;          // nor any window's background picture
  EventSink* sink = nullptr;

  // A key pressed while `window` is active; it closes the window as the
  // window rules say.
  void press_key(Handle window, std::uint32_t key);

  // The platform's active window: the one shown last, until it is
  // destroyed; a test may set it (to a window not of the program, too).
  Handle active = 0;
  bool active_is_ours = true;
  Handle last_shown = 0;
  // The owner of each message box and runtime message, in order.
  std::vector<Handle> box_owners;

  // The control built for a control identifier in a live window.
  FakeControl* find(std::uint32_t control_id);
  Handle handle_of(std::uint32_t control_id);

 private:
  Handle next_ = 1;
  bool quit_ = false;
};

class FakeGuestMemory : public GuestMemory {
 public:
  static constexpr std::uint32_t kBase = 0x00400000;
  static constexpr std::uint32_t kSize = 0x00100000;

  bool read(std::uint32_t address, std::uint32_t n, std::vector<std::uint8_t>& out) override;
  bool read_text(std::uint32_t address, std::uint32_t limit, std::string& out) override;
  std::uint32_t allocate(std::uint32_t size) override;
  void write(std::uint32_t address, const void* data, std::uint32_t n) override;
  void free(std::uint32_t address) override;

  // Places bytes (or a text and its NUL, or words) and gives their address.
  std::uint32_t put(const std::vector<std::uint8_t>& bytes);
  std::uint32_t put_text(std::string_view text);
  std::uint32_t put_words(const std::vector<std::uint32_t>& words);
  std::string text_at(std::uint32_t address);

  std::map<std::uint32_t, std::uint32_t> live;  // block -> size
  std::vector<std::uint32_t> freed;
  bool out_of_memory = false;

 private:
  std::vector<std::uint8_t> bytes_ = std::vector<std::uint8_t>(kSize);
  std::uint32_t next_ = kBase + 16;
};

}  // namespace kv::runtime::testing
