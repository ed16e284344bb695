// The runtime's services as compiled code uses them, over an injected
// window system and guest memory: commands with their argument records,
// property reads and writes on the live controls, the blocks handed to
// compiled code, building windows from the form data and raising their
// events. Portable: natively the service thunks call into this, on the
// host the tests drive it with a fake window system.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "image/forms/forms_model.h"
#include "runtime/core/form_layout.h"
#include "runtime/core/guest_memory.h"
#include "runtime/core/window_system.h"

namespace kv::runtime {

// The longest text the runtime takes from compiled code, and the most
// argument records a command may carry: anything beyond is not a text or a
// call this program makes.
inline constexpr std::uint32_t kTextLimit = 1u << 20;
inline constexpr std::uint32_t kMaxArguments = 16;
// A byte array written to a picture property: a 32-bit 1, a 32-bit count n,
// n bytes.
inline constexpr std::uint32_t kPictureLimit = 16u << 20;

struct ProgramInfo {
  const forms::FormSection* forms = nullptr;
  std::uint32_t code_base = 0;  // address of the code section's data
  std::uint32_t code_size = 0;
  std::uint32_t start_form = 0;  // set by the start-window service
};

class ProgramRuntime final : public EventSink {
 public:
  // Runs compiled code at an address (a handler), with the direction flag
  // clear and the FPU register stack empty.
  using CallRoutine = std::function<void(std::uint32_t address)>;

  ProgramRuntime(const forms::FormSection& forms, std::uint32_t code_base, std::uint32_t code_size,
                 GuestMemory& memory, WindowSystem& windows, CallRoutine call_routine);

  // The services, one member each, with the words compiled code passes.
  void error_report(std::uint32_t code, std::uint32_t routine, std::uint32_t position);
  // `records` is the address of the count word.
  std::uint32_t command(std::uint32_t number, std::uint32_t records);
  std::uint32_t property_read(std::uint32_t form, std::uint32_t control, std::uint32_t property,
                              std::uint32_t element);
  void property_write(std::uint32_t form, std::uint32_t control, std::uint32_t property,
                      std::uint32_t element, std::uint32_t value0, std::uint32_t value1);
  std::uint32_t allocate(std::uint32_t size);
  void release(std::uint32_t block);
  void start_window(std::uint32_t form);
  void message_loop();
  void initialise(std::uint32_t value, std::uint32_t routine);

  // Blocks handed to compiled code and not yet given back.
  std::size_t live_blocks() const { return blocks_.size(); }
  // The windows now open, by form identifier, start window first.
  std::vector<std::uint32_t> open_forms() const;

  // EventSink.
  void clicked(Handle control) override;
  void destroyed(Handle window) override;

 private:
  // A control of an open window: its unit and handle, as built.
  using LiveControl = BuiltControl;
  struct LiveWindow {
    std::uint32_t form = 0;
    Handle handle = 0;
    std::vector<LiveControl> controls;
  };

  bool open_window(std::uint32_t form);
  // A picture written to a control that cannot be shown: the runtime's error
  // box says why in Chinese, the trace in English.
  void picture_failed(std::uint32_t control_id, const Error& why);
  void raise(const forms::Unit& unit, std::uint32_t form, std::uint32_t event);
  LiveWindow* window_of_form(std::uint32_t form);
  const LiveControl* control(std::uint32_t form, std::uint32_t control_id);
  std::uint32_t new_text(std::string_view text);  // 0 for the empty text
  std::string guest_text(std::uint32_t address);  // null and unreadable: empty
  void say(std::string_view utf8);                // the runtime's own message
  std::string program_title() const;

  const forms::FormSection& forms_;
  std::uint32_t code_base_, code_size_;
  GuestMemory& memory_;
  WindowSystem& windows_;
  CallRoutine call_routine_;
  std::uint32_t start_form_ = 0;
  std::vector<LiveWindow> open_;
  std::set<std::uint32_t> blocks_;
};

}  // namespace kv::runtime
