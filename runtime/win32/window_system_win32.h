// The window system on Win32: the runtime's windows and controls as real
// windows. Texts cross the interface as GBK and are converted with code
// page 936 (text_codec_win32). The window system is ended by close() (or
// its destructor) on the thread that runs it, before the process ends:
// never from a library's unload, which runs under the loader lock.
#pragma once

#include <windows.h>

#include <memory>

#include "base/result.h"
#include "runtime/core/unit_library.h"
#include "runtime/core/window_system.h"

namespace kv::runtime {

// The title of the runtime's own boxes: its messages and its error box.
inline constexpr wchar_t kRuntimeBoxTitle[] = L"运行时错误";

// The class and styles a control of a kind is made with; the transparent
// label's class is the one library 2 describes (null when it has none).
struct ControlClass {
  const wchar_t* name = nullptr;
  DWORD style = 0, ex_style = 0;
};
ControlClass control_class(ControlKind kind, const wchar_t* transparent_label_class);
const wchar_t* transparent_label_class(const UnitLibrary* extended);

class Win32WindowSystem final : public WindowSystem {
 public:
  // `kernel`: the instance that registers the form window and the kernel's
  // own control classes. `extended`: library 2, which carries the
  // transparent label's class (null: such labels cannot be created).
  Win32WindowSystem(HINSTANCE kernel, const UnitLibrary* extended);
  ~Win32WindowSystem();
  Win32WindowSystem(const Win32WindowSystem&) = delete;
  Win32WindowSystem& operator=(const Win32WindowSystem&) = delete;

  // Registers the window classes and checks that the system converts GBK;
  // nothing can be created before it has succeeded.
  Status start();
  // Destroys every window (reporting nothing), unregisters the classes,
  // ends COM if a picture started it and closes the trace. Idempotent.
  void close();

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
  void handler_running(bool running) override;
  void message_box(std::string_view text_gbk, std::string_view title_gbk) override;
  void runtime_message(std::string_view utf8) override;
  // close(), then the process ends.
  void end_program(std::uint32_t exit_code) override;
  void run(EventSink& sink) override;
  void quit() override;
  void trace(std::string_view line) override;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace kv::runtime
