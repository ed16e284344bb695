// The portable runtime: services, windows from the form data, events.
#include "runtime/core/program_runtime.h"

#include <algorithm>
#include <cstdio>

#include "base/hex_text.h"
#include "image/abi.h"
#include "runtime/core/form_layout.h"
#include "runtime/core/picture_header.h"
#include "runtime/core/property_table.h"

namespace kv::runtime {
namespace {

// What the platform's decoder leaves unsaid of a picture it does not take.
Error not_decoded() { return make_error("the picture does not decode", "图片无法解码"); }

// Reads a little-endian word: bytes 78 56 34 12 give 0x12345678. Each byte is widened before its
// shift, as a plain `int` shifted by 24 could run into the sign bit. There is no bounds check, so
// `at + 3` must lie inside `b`.
std::uint32_t word_at(const std::vector<std::uint8_t>& b, std::size_t at) {
  return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
         std::uint32_t{b[at + 3]} << 24;
}

}  // namespace

ProgramRuntime::ProgramRuntime(const forms::FormSection& forms, std::uint32_t code_base,
                               std::uint32_t code_size, GuestMemory& memory, WindowSystem& windows,
                               CallRoutine call_routine)
    : forms_(forms),
      code_base_(code_base),
      code_size_(code_size),
      memory_(memory),
      windows_(windows),
      call_routine_(std::move(call_routine)) {}

void ProgramRuntime::say(std::string_view utf8) { windows_.runtime_message(utf8); }

// The caption comes from the stored form data, not from the live window, so a title changed at run
// time does not show here. It is empty if the start form has no window unit or that unit has no
// window block.
std::string ProgramRuntime::program_title() const {
  const forms::Unit* w = forms_.window(start_form_);
  if (const auto* block = w ? std::get_if<forms::WindowBlock>(&w->block) : nullptr) {
    return block->caption;
  }
  return {};
}

void ProgramRuntime::error_report(std::uint32_t code, std::uint32_t routine,
                                  std::uint32_t position) {
  std::string text;
  if (code == abi::kErrorStackBalance) {
    text = "调用 DLL 函数后堆栈不平衡：函数移除的参数字节数与传入的不符。\n例程 " +
           hex8_text(routine) + "，位置 " + hex8_text(position) + "。程序将继续运行。";
  } else {
    text = "运行时错误 " + std::to_string(code) + "：例程 " + hex8_text(routine) + "，位置 " +
           hex8_text(position) + "。程序将继续运行。";
  }
  windows_.trace("error_report " + std::to_string(code) + " " + hex8_text(routine) + " " +
                 hex8_text(position));
  say(text);
}

// Address 0 stands for the empty text, matching `new_text`, which returns 0 for one. A failed read
// gives the empty text too, so callers cannot tell the two apart.
std::string ProgramRuntime::guest_text(std::uint32_t address) {
  std::string text;
  if (address == 0 || !memory_.read_text(address, kTextLimit, text)) return {};
  return text;
}

std::uint32_t ProgramRuntime::new_text(std::string_view text) {
  if (text.empty()) return 0;
  // One byte more than the text, for the closing zero: "abc" takes 4 bytes, with the zero at
  // `block + 3`. The block is entered in `blocks_` by `allocate` and stays there until the program
  // releases it.
  const auto size = static_cast<std::uint32_t>(text.size() + 1);
  const std::uint32_t block = allocate(size);
  memory_.write(block, text.data(), size - 1);
  const char nul = 0;
  memory_.write(block + size - 1, &nul, 1);
  return block;
}

std::uint32_t ProgramRuntime::allocate(std::uint32_t size) {
  // A request for 0 bytes still takes one, so it yields a block of its own and a result of 0 keeps
  // its single meaning of failure.
  const std::uint32_t block = memory_.allocate(size == 0 ? 1 : size);
  if (block == 0) {
    // Compiled code takes the block as it comes: there is no way on.
    say("内存不足，程序无法继续运行。");
    windows_.end_program(1);
    return 0;
  }
  blocks_.insert(block);
  return block;
}

void ProgramRuntime::release(std::uint32_t block) {
  // Only blocks this runtime handed out are given back; anything else (a
  // constant, a second release) is left alone rather than corrupting the heap.
  auto it = blocks_.find(block);
  if (it == blocks_.end()) {
    windows_.trace("release of an unknown block " + hex8_text(block));
    return;
  }
  // Forgotten before it is freed, so a second release of the same address finds nothing. If the
  // heap hands the address out again, `allocate` enters it anew.
  blocks_.erase(it);
  memory_.free(block);
}

std::uint32_t ProgramRuntime::command(std::uint32_t number, std::uint32_t records) {
  std::uint32_t count = 0;
  // `records` points to a count word followed by that many records. The count is bounded before it
  // is multiplied into a byte size below, so a wild value cannot ask for a huge read.
  if (!memory_.read_u32(records, count) || count > kMaxArguments) {
    windows_.trace("command " + hex8_text(number) + ": unreadable arguments");
    return 0;
  }
  std::vector<std::uint8_t> raw;
  // Without arguments nothing after the count word is read, so that memory need not be readable.
  if (count > 0 && !memory_.read(records + 4, count * abi::kArgumentRecordSize, raw)) return 0;
  std::vector<abi::ArgumentRecord> args(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t at = std::size_t{i} * abi::kArgumentRecordSize;
    args[i] = {word_at(raw, at + abi::kArgumentValue0), word_at(raw, at + abi::kArgumentValue1),
               word_at(raw, at + abi::kArgumentType)};
  }
  // An argument the program did not pass reads as a default record instead of reaching past the
  // end of `args`.
  auto arg = [&](std::size_t i) { return i < args.size() ? args[i] : abi::ArgumentRecord{}; };

  switch (number) {
    case abi::kCommandToText: {
      const auto a = arg(0);
      if (a.type == abi::kTypeInteger) {
        // The value is stored unsigned but shown signed: 0xFFFFFFFF becomes "-1".
        return new_text(std::to_string(static_cast<std::int32_t>(a.value0)));
      }
      // A text is copied into a new block, so releasing the result leaves the argument untouched.
      if (a.type == abi::kTypeText) return new_text(guest_text(a.value0));
      return 0;
    }
    case abi::kCommandMessageBox: {
      const auto a = arg(0);
      windows_.message_box(a.type == abi::kTypeText ? guest_text(a.value0) : std::string{},
                           program_title());
      return 0;
    }
    case abi::kCommandOpenWindow: {
      const auto a = arg(0);
      const forms::Unit* w = forms_.window(a.value0);
      // The argument carries the form in `value0` and its window unit in `value1`; both must agree
      // with the form data, not just the form.
      if (a.type != abi::kTypeWindow || !w || w->id != a.value1) {
        windows_.trace("command 0x320: no window " + hex8_text(a.value0) + "/" +
                       hex8_text(a.value1));
        return 0;
      }
      return open_window(a.value0) ? 1 : 0;
    }
    default:
      windows_.trace("command " + hex8_text(number) + " is not offered");
      return 0;
  }
}

// Finds the control only while its form's window is open. The pointer leads into that window's
// entry in `open_`, so do not keep it across a call that may open or close windows.
const ProgramRuntime::LiveControl* ProgramRuntime::control(std::uint32_t form,
                                                           std::uint32_t control_id) {
  LiveWindow* w = window_of_form(form);
  if (!w) return nullptr;
  for (const auto& c : w->controls) {
    if (c.unit->id == control_id) return &c;
  }
  return nullptr;
}

std::uint32_t ProgramRuntime::property_read(std::uint32_t form, std::uint32_t control_id,
                                            std::uint32_t property, std::uint32_t) {
  const LiveControl* c = control(form, control_id);
  // A closed window, an unknown control and an unreadable property all answer 0, the same value as
  // an empty text or an unset check.
  if (!c) return 0;
  const auto row = find_property(c->unit->type, property);
  if (!row || !row->readable) return 0;
  switch (row->value) {
    case ValueKind::kText:
      // The program receives a new block here for each read of a non-empty text and has to release
      // it.
      return new_text(windows_.text(c->handle));
    case ValueKind::kInteger:
      return static_cast<std::uint32_t>(windows_.current_item(c->handle));
    case ValueKind::kLogical:
      return windows_.checked(c->handle) ? 1 : 0;
    case ValueKind::kPicture:
      return 0;
  }
  return 0;
}

void ProgramRuntime::property_write(std::uint32_t form, std::uint32_t control_id,
                                    std::uint32_t property, std::uint32_t, std::uint32_t value0,
                                    std::uint32_t) {
  const LiveControl* c = control(form, control_id);
  if (!c) return;
  const auto row = find_property(c->unit->type, property);
  if (!row || !row->writable) return;
  if (row->value == ValueKind::kText) {
    windows_.set_text(c->handle, guest_text(value0));
  } else if (row->value == ValueKind::kPicture) {
    std::uint32_t one = 0, n = 0;
    std::vector<std::uint8_t> file;
    // The value points to a word that must be 1, then the byte count, then the bytes: for 0x1000,
    // the count is at 0x1004 and the data starts at 0x1008. The count is held against
    // `kPictureLimit` before the data is read, so the order of these tests matters.
    if (value0 != 0 && memory_.read_u32(value0, one) && one == 1 &&
        memory_.read_u32(value0 + 4, n) && n <= kPictureLimit &&
        memory_.read(value0 + 8, n, file)) {
      // Judged before the platform decodes a single pixel of it.
      if (auto header = read_picture_header(file); !header) {
        // The old picture is taken away, so the control does not go on showing it after the new
        // one was refused.
        windows_.set_picture(c->handle, {});
        picture_failed(control_id, header.error());
      } else if (!windows_.set_picture(c->handle, file)) {
        picture_failed(control_id, not_decoded());
      }
    } else {
      // A null or unreadable value clears the picture without telling the user.
      windows_.set_picture(c->handle, {});
    }
  }
}

// The trace gets the error's `message`, the user its `user_text`; the control keeps working either
// way.
void ProgramRuntime::picture_failed(std::uint32_t control_id, const Error& why) {
  windows_.trace("picture of " + hex8_text(control_id) + " refused: " + why.message);
  say("控件 " + hex8_text(control_id) + " 的图片无法显示：" + user_text(why) +
      "。程序将继续运行。");
}

ProgramRuntime::LiveWindow* ProgramRuntime::window_of_form(std::uint32_t form) {
  for (auto& w : open_) {
    if (w.form == form) return &w;
  }
  return nullptr;
}

std::vector<std::uint32_t> ProgramRuntime::open_forms() const {
  std::vector<std::uint32_t> forms;
  for (const auto& w : open_) forms.push_back(w.form);
  return forms;
}

void ProgramRuntime::raise(const forms::Unit& unit, std::uint32_t form, std::uint32_t event) {
  const auto handler = forms_.handler(form, unit.id, event);
  if (!handler) return;
  // A binding outside the code is refused when the image is checked; this
  // guards a form section that reached here some other way.
  if (*handler >= code_size_) {
    windows_.trace("handler " + hex8_text(*handler) + " lies outside the code");
    return;
  }
  windows_.trace("event " + std::to_string(event) + " of " + hex8_text(unit.id));
  // The window system is told before and after, so it knows that program code is on the stack.
  // That code may call back into this object and open or close windows, so callers must not rely
  // on references into `open_` afterwards.
  windows_.handler_running(true);
  // Handlers are stored as offsets: 0x20 with a code base of 0x401000 calls 0x401020.
  call_routine_(code_base_ + *handler);
  windows_.handler_running(false);
}

bool ProgramRuntime::open_window(std::uint32_t form) {
  const forms::Unit* window_unit = forms_.window(form);
  if (!window_unit) return false;
  // One window per form: opening it again replaces the one that is open,
  // so the new one shows what the editor holds now. The start window stays:
  // replacing it would end the user interface.
  if (LiveWindow* old = window_of_form(form)) {
    if (form == start_form_) {
      windows_.trace("the start window " + hex8_text(form) + " is open already");
      return false;
    }
    // Copied first, because `destroy` may report back through `destroyed`, which erases the entry
    // `old` points to.
    const Handle h = old->handle;
    windows_.destroy(h);
    destroyed(h);  // in case the window system reports it later or not at all
  }
  FormBuildSteps steps;
  // The program check has judged the picture's headers; what only the
  // decoder can find is said here, and the window opens without it.
  steps.window_made = [&](Handle window, const WindowSettings& settings) {
    if (!settings.picture.empty() && !windows_.background_shown(window)) {
      const Error why = not_decoded();
      windows_.trace("background of " + hex8_text(form) + " refused: " + why.message);
      say("窗口 " + hex8_text(form) + " 的背景图片无法显示：" + user_text(why) +
          "。程序将继续运行。");
    }
  };
  steps.control_made = [&](const forms::Unit& unit, const ControlSettings&, Handle control) {
    if (control == 0) windows_.trace("control " + hex8_text(unit.id) + " was not created");
    return true;
  };
  BuiltWindow built = build_form_window(windows_, forms_, form, steps);
  if (built.handle == 0) {
    say("无法创建窗口 " + hex8_text(form) + "。");
    return false;
  }
  LiveWindow live{form, built.handle, std::move(built.controls)};
  // Kept apart because `live` is moved from on the next line.
  const Handle handle = live.handle;
  // Entered before the event is raised, so that the handler can already reach the window's
  // controls through `property_read` and `property_write`.
  open_.push_back(std::move(live));
  // Event 0 runs while the window is not yet shown, so what its handler fills in is there when the
  // window appears.
  raise(*window_unit, form, 0);
  // The handler may have closed it again.
  if (!window_of_form(form) || window_of_form(form)->handle != handle) return false;
  windows_.show(handle);
  windows_.trace("shown " + hex8_text(form));
  return true;
}

void ProgramRuntime::start_window(std::uint32_t form) {
  // Set before the window opens, because its first handler may already need it: `program_title`
  // reads it, and `destroyed` uses it to tell whether the program's interface ends.
  start_form_ = form;
  if (!open_window(form)) say("无法创建启动窗口 " + hex8_text(form) + "。");
}

void ProgramRuntime::message_loop() {
  // Without a start window there is nothing the user could end.
  if (open_.empty()) return;
  windows_.run(*this);
}

void ProgramRuntime::initialise(std::uint32_t value, std::uint32_t routine) {
  // The routine arrives as an address and is traced as an offset into the code, the form in which
  // handlers are traced too.
  windows_.trace("initialise " + std::to_string(value) + " " + hex8_text(routine - code_base_));
}

void ProgramRuntime::clicked(Handle handle) {
  for (const auto& w : open_) {
    for (const auto& c : w.controls) {
      if (c.handle == handle) {
        const std::uint32_t form = w.form;
        const forms::Unit& unit = *c.unit;
        raise(unit, form, 0);  // may open or close windows: `w` is not used after
        // Leaving at once is required: after the handler has run, the containers both loops walk
        // may have changed.
        return;
      }
    }
  }
}

// May be called twice for one window, once by the window system and once by `open_window`; the
// second call finds no entry and does nothing.
void ProgramRuntime::destroyed(Handle handle) {
  auto it = std::find_if(open_.begin(), open_.end(),
                         [&](const LiveWindow& w) { return w.handle == handle; });
  if (it == open_.end()) return;
  // Read before the entry is erased, as `it` is invalid afterwards.
  const bool was_start = it->form == start_form_;
  // The count covers blocks handed out and not yet released, so a number that grows each time a
  // window is opened and closed points to texts the program keeps.
  windows_.trace("closed " + hex8_text(it->form) + " live_blocks " +
                 std::to_string(blocks_.size()));
  open_.erase(it);
  if (was_start) {
    // The user interface ends with the start window.
    while (!open_.empty()) {
      const Handle h = open_.back().handle;
      // Removed before it is destroyed: if `destroy` reports back here, the nested call finds no
      // entry and returns, instead of changing `open_` under this loop.
      open_.pop_back();
      windows_.destroy(h);
    }
    // Comes last, when every remaining window has been destroyed.
    windows_.quit();
  }
}

}  // namespace kv::runtime
