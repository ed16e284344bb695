// What the Win32 window system keeps about its windows and controls, shared
// by its files: the window system's members (window_system_win32), the
// window procedures (form_window_win32) and the message loop
// (message_loop_win32).
#pragma once

#include <windows.h>

#include <map>
#include <utility>
#include <vector>

#include "runtime/core/tab_order.h"
#include "runtime/win32/combo_fit_win32.h"
#include "runtime/win32/control_paint_win32.h"
#include "runtime/win32/gdi_cache_win32.h"
#include "runtime/win32/picture_decoder_win32.h"
#include "runtime/win32/trace_file_win32.h"
#include "runtime/win32/window_system_win32.h"

namespace kv::runtime {

struct Win32WindowSystem::State {
  struct Form {
    COLORREF background = 0;
    win32::Picture picture;
    bool picture_failed = false;  // it has one, and it did not decode
    bool close_on_escape = false;
    bool moved_by_dragging = false;
    int next_control_id = 0;
    double scale = 1.0;  // the form's controls and fonts, drawn smaller to fit the screen
    // The client area's background (colour and picture), painted once:
    // the form and every control that shows it beneath itself copy from it.
    win32::Gdi<HBITMAP> backdrop;
    HWND focus = nullptr;  // the control that had the focus when the form was left
    // Its controls in the order they were made, and what the Tab order
    // looks at of each.
    std::vector<HWND> children;
    std::vector<TabPlace> places;
  };
  struct Control {
    HWND form = nullptr;
    ControlKind kind = ControlKind::kLabel;
    COLORREF text_colour = 0;
    std::uint32_t background = forms::kDefaultColour;
    COLORREF line_colour = 0;
    HCURSOR cursor = nullptr;  // null: the class's own
    HFONT font = nullptr;      // owned by the font cache
    win32::CaptionStyle caption;
    win32::Picture picture;
  };

  State();

  HINSTANCE instance = nullptr;
  const wchar_t* transparent_label_class = nullptr;
  bool classes_registered = false;
  std::map<HWND, Form> forms;
  std::map<HWND, Control> controls;
  win32::TraceFile& trace = win32::runtime_trace();
  win32::GdiCache gdi;
  win32::ComboFitter combos;
  win32::PictureDecoder pictures;
  EventSink* sink = nullptr;
  HWND last_shown = nullptr;
  HWND start_window = nullptr;  // the first form made, the owner of the later ones
  int handlers_running = 0;     // compiled code holds the thread (nested calls count)

  Form* form(HWND w);
  Control* control(HWND w);
  // The control that `w` is or belongs to (a combo box's edit field).
  std::pair<HWND, Control*> control_or_parent(HWND w);
  // The form's controls in Tab order.
  std::vector<HWND> focus_order(const Form& f) const;
};

COLORREF colour_or(std::uint32_t colour, COLORREF fallback);
inline HWND hwnd_of(Handle h) { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(h)); }
inline Handle handle_of(HWND w) { return static_cast<Handle>(reinterpret_cast<std::uintptr_t>(w)); }

}  // namespace kv::runtime
