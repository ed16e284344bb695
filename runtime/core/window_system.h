// The narrow window-system interface the runtime builds its windows
// through: one member per thing it asks of the platform. runtime/
// window_system_win32.cpp maps each to Win32 (texts cross as GBK and are
// converted with code page 936 there); the host tests use a fake that
// records what was asked.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "image/forms/forms_model.h"

namespace kv::runtime {

// An opaque handle of a window or a control; 0 is none.
using Handle = std::uint32_t;

enum class Frame : std::uint8_t {
  kTitled,  // a frame with a title bar that shows the caption
  kNone,    // no frame and no title bar
};

struct WindowSettings {
  forms::Geometry geometry;  // position on the screen and outer size
  // With no frame, the client area: the background picture's natural size
  // when there is one, else the stored outer size.
  Frame frame = Frame::kTitled;
  bool close_on_escape = false;
  bool moved_by_dragging = false;  // a frameless window the user can still move
  std::string caption;             // GBK
  std::uint32_t background = forms::kDefaultColour;
  std::span<const std::uint8_t> picture;  // an image file, drawn at 0,0 at its natural size
};

// The kinds of control the runtime knows how to build.
enum class ControlKind : std::uint8_t {
  kLabel,
  kTransparentLabel,
  kEditBox,
  kComboBox,
  kCheckBox,
  kCheckedListBox,
  kButton,
  kPictureBox,
  kShapeBox,
};

enum class TextAlign : std::uint8_t { kLeft, kCentre };

struct ControlSettings {
  ControlKind kind = ControlKind::kLabel;
  std::uint32_t id = 0;      // the control identifier, for tests and probes
  std::string name;          // GBK, as stored ("标签19")
  forms::Geometry geometry;  // client coordinates, as stored (the window clips)
  bool visible = true;
  bool tab_stop = false;
  std::uint32_t cursor = forms::kCursorArrow;  // 0 or a standard cursor's number
  forms::Font font;                            // empty: the runtime's default control font
  std::uint32_t text_colour = 0x000000;
  std::uint32_t background = forms::kDefaultColour;  // default: the parent's, or transparent
  std::uint32_t line_colour = 0x0000FF;              // shape box
  std::string caption;                               // GBK; CR LF breaks lines
  std::vector<std::string> items;                    // GBK list items
  std::optional<std::size_t> selected_item;          // list item current at start
  TextAlign align = TextAlign::kLeft;
  bool centre_vertically = false;
  bool wrap = true;
};

// What the window system reports back to the runtime while its message loop
// runs.
class EventSink {
 public:
  virtual void clicked(Handle control) = 0;
  // A window has been destroyed (closed by the user, by ESC, or by the
  // runtime); its controls are gone with it.
  virtual void destroyed(Handle window) = 0;

 protected:
  ~EventSink() = default;
};

class WindowSystem {
 public:
  // A window, hidden until show(); 0 when the platform refuses.
  virtual Handle create_window(const WindowSettings& settings) = 0;
  // A control of a window, visible with its window when settings.visible.
  virtual Handle create_control(Handle window, const ControlSettings& settings) = 0;
  virtual void show(Handle window) = 0;
  virtual void destroy(Handle window) = 0;
  // A control's current text (GBK; characters GBK lacks become '?').
  virtual std::string text(Handle control) = 0;
  virtual void set_text(Handle control, std::string_view gbk) = 0;
  // The position of a list's current item; -1 while none is current.
  virtual std::int32_t current_item(Handle control) = 0;
  virtual bool checked(Handle control) = 0;
  // Shows an image file (BMP or PNG) in a picture box; false when the
  // platform cannot decode it (the box then shows nothing).
  virtual bool set_picture(Handle control, std::span<const std::uint8_t> file) = 0;
  // Whether the window shows the background picture it was made with (true
  // when it has none); false when the platform could not decode it.
  virtual bool background_shown(Handle window) = 0;
  // Compiled code holds the thread between handler_running(true) and
  // handler_running(false) (calls nest): the program's windows show the
  // wait cursor meanwhile.
  virtual void handler_running(bool running) = 0;
  // A message box with one OK button, owned by the program's active window;
  // returns when it is closed, with the program's windows beneath it
  // painted again.
  virtual void message_box(std::string_view text_gbk, std::string_view title_gbk) = 0;
  // The runtime's own message (UTF-8, Chinese, as its title) with an error
  // icon; returns when closed.
  virtual void runtime_message(std::string_view utf8) = 0;
  // Ends the process with an exit code; does not return.
  virtual void end_program(std::uint32_t exit_code) = 0;
  // Runs until quit(); reports through `sink`.
  virtual void run(EventSink& sink) = 0;
  virtual void quit() = 0;
  // One line of the runtime's trace (for tests); may do nothing.
  virtual void trace(std::string_view line) = 0;

 protected:
  ~WindowSystem() = default;
};

}  // namespace kv::runtime
