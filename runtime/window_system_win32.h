// The window system on Win32: the runtime's windows and controls as real
// windows. Texts cross the interface as GBK and are converted with code
// page 936 in both directions, whatever the system's ANSI code page is.
#pragma once

#include <windows.h>

#include <memory>

#include "runtime/unit_library.h"
#include "runtime/window_system.h"

namespace kv::runtime {

class Win32WindowSystem final : public WindowSystem {
 public:
  // `kernel`: the instance that registers the form window and the kernel's
  // own control classes. `extended`: library 2, which carries the
  // transparent label's class (null: such labels cannot be created).
  Win32WindowSystem(HINSTANCE kernel, const UnitLibrary* extended);
  ~Win32WindowSystem();
  Win32WindowSystem(const Win32WindowSystem&) = delete;
  Win32WindowSystem& operator=(const Win32WindowSystem&) = delete;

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
  void quit() override;
  void trace(std::string_view line) override;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

// Text conversions at the edge: GBK (code page 936) and UTF-8 to UTF-16
// and back; characters that GBK lacks become '?'.
std::wstring wide_from_gbk(std::string_view gbk);
std::string gbk_from_wide(std::wstring_view wide);
std::wstring wide_from_utf8(std::string_view utf8);

}  // namespace kv::runtime
