// The window system's members on Win32: creating forms and controls with
// their stored settings, showing them with the first focus, the controls'
// values, the message boxes, and the window system's start and end. The
// window procedures are in form_window_win32, the loop in
// message_loop_win32; what needs no Windows is decided in form_layout,
// tab_order and window_rules.
#include "runtime/win32/window_system_win32.h"

#include "base/hex_text.h"
#include "image/abi.h"
#include "runtime/core/window_placement.h"
#include "runtime/core/window_rules.h"
#include "runtime/win32/checked_list_win32.h"
#include "runtime/win32/form_window_win32.h"
#include "runtime/win32/text_codec_win32.h"
#include "runtime/win32/window_state_win32.h"

namespace kv::runtime {
namespace {

// hwnd_of() and handle_of() cast between the two types unchecked, so a build where their sizes
// differ must not compile: a window handle could lose bits on the way.
static_assert(sizeof(HWND) == sizeof(Handle), "a window handle is the runtime's handle");

// Control identifiers stay clear of IDOK and IDCANCEL, which the dialog
// keys (Enter, ESC) send to a form through IsDialogMessage.
constexpr int kFirstControlId = 1000;
constexpr std::uint32_t kTransparentLabelUnit = abi::unit_number(abi::UnitType::kTransparentLabel);

// Where a window opens: its stored place when that fits the work area of
// the monitor at its stored corner, else moved (and a form too large
// drawn smaller) to fit.
Placement placement_on_screen(const WindowSettings& settings, DWORD style, DWORD ex_style) {
  const forms::Geometry& stored = settings.geometry;
  RECT frame{0, 0, 0, 0};
  // Adjusted from an empty client area, the rectangle becomes the frame alone: left -3 and right 3
  // would give a frame 6 wide. A frameless window skips this and keeps 0 by 0.
  if (settings.frame == Frame::kTitled) AdjustWindowRectEx(&frame, style, FALSE, ex_style);
  const FrameSize frame_size{frame.right - frame.left, frame.bottom - frame.top};
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  RECT work{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  // A stored corner that lies on no monitor still gets the nearest one. If the query fails, the
  // primary screen's full size set above stays in use.
  if (GetMonitorInfoW(MonitorFromPoint({stored.left, stored.top}, MONITOR_DEFAULTTONEAREST),
                      &monitor)) {
    work = monitor.rcWork;
  }
  return place_window(stored, frame_size, {work.left, work.top, work.right, work.bottom},
                      settings.frame == Frame::kTitled);
}

}  // namespace

COLORREF colour_or(std::uint32_t colour, COLORREF fallback) {
  // The default marker is compared before the mask, on the full stored value. For other values
  // only the low 24 bits stay, the form GDI expects: 0x010000FF would become 0x0000FF, pure red.
  return colour == forms::kDefaultColour ? fallback : static_cast<COLORREF>(colour & 0xFFFFFF);
}

// The callback keeps `this`, so a State must stay at one address; the window system holds it
// through a pointer. The trace member is declared before the cache and is therefore ready when the
// cache is built.
Win32WindowSystem::State::State() : gdi([this](std::string_view line) { trace.write(line); }) {}

Win32WindowSystem::State::Form* Win32WindowSystem::State::form(HWND w) {
  auto it = forms.find(w);
  // The pointer leads into a map node: adding other forms leaves it valid, erasing this one does
  // not. Null means the handle is no form of this window system, which callers use as their check
  // on incoming handles.
  return it == forms.end() ? nullptr : &it->second;
}

Win32WindowSystem::State::Control* Win32WindowSystem::State::control(HWND w) {
  auto it = controls.find(w);
  return it == controls.end() ? nullptr : &it->second;
}

std::pair<HWND, Win32WindowSystem::State::Control*> Win32WindowSystem::State::control_or_parent(
    HWND w) {
  // The climb ends at a form, so a form's own handle gives a null pair. From a combo box's edit
  // field, the first pass finds no control, moves to the parent and returns the combo box.
  for (; w && !form(w); w = GetParent(w)) {
    if (Control* c = control(w)) return {w, c};
  }
  return {nullptr, nullptr};
}

std::vector<HWND> Win32WindowSystem::State::focus_order(const Form& f) const {
  std::vector<HWND> order;
  // The indexes come from `places` but pick from `children`, so the two vectors must stay the same
  // length and in the same order.
  for (std::size_t i : tab_order(f.places)) order.push_back(f.children[i]);
  return order;
}

Win32WindowSystem::Win32WindowSystem(HINSTANCE kernel, const UnitLibrary* extended)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.instance = kernel;
  trace("window system");
  // Only the pointer is kept, so the name inside library 2 has to outlive the controls made from
  // it.
  s.transparent_label_class = transparent_label_class(extended);
}

Win32WindowSystem::~Win32WindowSystem() { close(); }

Status Win32WindowSystem::start() {
  State& s = *state_;
  // This check comes before the registration, so a failure leaves nothing to undo, and
  // create_window() goes on returning 0.
  if (!gbk_code_page_present()) {
    return make_error(ErrorCode::kInternal, "the system has no GBK code page (936)",
                      "系统没有 GBK 代码页（936）");
  }
  if (auto ok = win32::register_classes(s.instance); !ok) return ok;
  s.classes_registered = true;
  WNDCLASSEXW form_class{};
  form_class.cbSize = sizeof form_class;
  // A missing icon is only noted in the trace; the start still succeeds.
  if (!GetClassInfoExW(s.instance, win32::kFormClass, &form_class) || !form_class.hIcon) {
    trace("the program's icon 129 is not in the executable: the system's default stands in");
  }
  return Ok{};
}

void Win32WindowSystem::close() {
  State& s = *state_;
  // The sink goes first, so that destroying the windows below reports no events to it.
  s.sink = nullptr;
  std::vector<HWND> open;
  // The handles are copied because DestroyWindow sends messages before it returns, and a handler
  // that erases a form's entry would break a loop over the map itself.
  for (const auto& [w, form] : s.forms) open.push_back(w);
  // Destroying the start window also destroys the windows it owns. When the loop then reaches one
  // of those, DestroyWindow just fails on the dead handle.
  for (HWND w : open) DestroyWindow(w);
  // Windows refuses to unregister a class while a window of it exists, so this follows the loop.
  // The flag keeps a second close() from unregistering again.
  if (s.classes_registered) win32::unregister_classes(s.instance);
  s.classes_registered = false;
  s.pictures.close();
  s.gdi.clear();
  s.trace.write("window system closed");
  // Closed last, so that the line above still reaches the file. Later writes do nothing, for the
  // whole process, since the trace is shared.
  s.trace.close();
}

Handle Win32WindowSystem::create_window(const WindowSettings& settings) {
  State& s = *state_;
  trace("create window");
  if (!s.classes_registered) return 0;
  State::Form form;
  form.background = colour_or(settings.background, GetSysColor(COLOR_BTNFACE));
  form.close_on_escape = settings.close_on_escape;
  form.moved_by_dragging = settings.moved_by_dragging;
  form.next_control_id = kFirstControlId;
  if (!settings.picture.empty()) {
    if (auto picture = s.pictures.decode(settings.picture)) {
      form.picture = std::move(*picture);
    } else {
      // An undecodable picture does not stop the window from being made. This flag is what
      // background_shown() later reports.
      form.picture_failed = true;
      trace("the window's background picture could not be decoded");
    }
  }
  DWORD style = WS_CLIPCHILDREN;
  if (settings.frame == Frame::kTitled) {
    // A fixed layout: the frame does not resize, and there is nothing to maximise.
    style |= WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
  } else {
    style |= WS_POPUP;
  }
  // The style must be complete here, because the frame's size is worked out from it.
  const Placement placed = placement_on_screen(settings, style, win32::kFormExStyle);
  // Kept for create_control(), which applies the same factor to each control's rectangle and font.
  form.scale = placed.scale;
  if (!(placed.geometry == settings.geometry)) {
    const forms::Geometry& g = placed.geometry;
    trace("placed at " + std::to_string(g.left) + "," + std::to_string(g.top) + " " +
          std::to_string(g.width) + "x" + std::to_string(g.height) + " scale " +
          std::to_string(placed.scale));
  }
  // Every later window is owned by the start window, so that it stays above it.
  const HWND owner = s.start_window;
  const std::wstring caption = wide_from_gbk(settings.caption);
  // The messages sent during creation take the default path: the form's
  // state is filed once the window exists.
  HWND w = CreateWindowExW(win32::kFormExStyle, win32::kFormClass, caption.c_str(), style,
                           placed.geometry.left, placed.geometry.top, placed.geometry.width,
                           placed.geometry.height, owner, nullptr, s.instance, &s);
  if (!w) return 0;
  // Set only after the creation, so the first form is made without an owner and each later one
  // gets this window.
  if (!s.start_window) s.start_window = w;
  // The class's icons, on the window too, where the shell and WM_GETICON look.
  if (auto big = GetClassLongPtrW(w, GCLP_HICON)) SendMessageW(w, WM_SETICON, ICON_BIG, big);
  if (auto small = GetClassLongPtrW(w, GCLP_HICONSM))
    SendMessageW(w, WM_SETICON, ICON_SMALL, small);
  // From here the handle counts as a form, and create_control() accepts it as a parent. The local
  // `form` has been moved from and must not be read again.
  s.forms.emplace(w, std::move(form));
  return handle_of(w);
}

const wchar_t* transparent_label_class(const UnitLibrary* extended) {
  // The units are read only when the layout number matches; otherwise the result is null, and
  // create_control() returns 0 for transparent labels.
  if (!extended || extended->layout != kUnitLibraryLayout) return nullptr;
  const wchar_t* found = nullptr;
  for (std::uint32_t i = 0; i < extended->unit_count; ++i) {
    if (extended->units[i].unit_number == kTransparentLabelUnit) {
      found = extended->units[i].window_class;
    }
  }
  return found;
}

// The system's classes are spelt as the system registers them (a class
// name is compared without case), so that a window's class as any reader
// gets it back is the same text.
ControlClass control_class(ControlKind kind, const wchar_t* transparent_label_class) {
  // A null name means that the control cannot be made. It comes from a transparent label without
  // its library, or from a kind outside the enumeration, which falls through to the empty result
  // at the end.
  switch (kind) {
    case ControlKind::kLabel:
      return {win32::kLabelClass};
    case ControlKind::kTransparentLabel:
      return {transparent_label_class};
    case ControlKind::kPictureBox:
      return {win32::kPictureBoxClass};
    case ControlKind::kShapeBox:
      return {win32::kShapeBoxClass};
    case ControlKind::kEditBox:
      return {L"Edit", ES_AUTOHSCROLL | ES_LEFT, WS_EX_CLIENTEDGE};
    case ControlKind::kComboBox:
      return {L"ComboBox", CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL};
    case ControlKind::kCheckBox:
      return {L"Button", BS_AUTOCHECKBOX | BS_MULTILINE | BS_VCENTER};
    case ControlKind::kCheckedListBox:
      // LBS_HASSTRINGS makes the owner-drawn list keep the item texts itself, and
      // LBS_NOINTEGRALHEIGHT keeps the given height instead of shrinking it to whole rows.
      return {L"ListBox",
              LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL,
              WS_EX_CLIENTEDGE};
    case ControlKind::kButton:
      return {L"Button", BS_PUSHBUTTON};
  }
  return {};
}

namespace {

void add_items(HWND w, UINT message, const std::vector<std::string>& items) {
  for (const auto& item : items) {
    // The converted text lives until SendMessageW returns, which is enough because the lists store
    // their own copy. Neither list style sorts, so an item's index stays its position in `items`,
    // as `selected_item` needs.
    SendMessageW(w, message, 0, reinterpret_cast<LPARAM>(wide_from_gbk(item).c_str()));
  }
}

}  // namespace

// Works in three steps: settle class, style and scaled rectangle; create the window and file its
// state; then send the messages that only some kinds need. An unknown form, a kind without a class
// or a failed creation gives 0.
Handle Win32WindowSystem::create_control(Handle window, const ControlSettings& settings) {
  State& s = *state_;
  const HWND parent = hwnd_of(window);
  State::Form* form = s.form(parent);
  if (!form) return 0;

  const ControlClass cls = control_class(settings.kind, s.transparent_label_class);
  if (!cls.name) return 0;
  // Overlapping siblings (the divider runs beneath a list) do not paint over each other.
  DWORD style = WS_CHILD | WS_CLIPSIBLINGS | cls.style;
  if (settings.visible) style |= WS_VISIBLE;
  if (settings.tab_stop) style |= WS_TABSTOP;
  // On a form drawn smaller, every rectangle from the stored one.
  const forms::Geometry geometry = scale_geometry(settings.geometry, form->scale);
  // A combo box's height on creation includes its drop-down list.
  const int height = settings.kind == ControlKind::kComboBox
                         ? combo_creation_height(geometry.height)
                         : geometry.height;

  State::Control control;
  control.form = parent;
  control.kind = settings.kind;
  control.text_colour = colour_or(settings.text_colour, GetSysColor(COLOR_WINDOWTEXT));
  // Kept as stored, default marker included, while the text and line colours are resolved to real
  // colours here.
  control.background = settings.background;
  control.line_colour = colour_or(settings.line_colour, RGB(255, 0, 0));
  control.font = s.gdi.font(settings.font, form->scale);
  control.caption = {control.text_colour, settings.wrap, settings.centre_vertically};
  if (settings.cursor != forms::kCursorArrow) {
    control.cursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(settings.cursor));
  }

  const std::wstring caption = wide_from_gbk(settings.caption);
  // Numbers run per form: 1000, 1001 and so on. A failed creation still uses one up.
  const int id = form->next_control_id++;
  HWND w = CreateWindowExW(cls.ex_style, cls.name, caption.c_str(), style, geometry.left,
                           geometry.top, geometry.width, height, parent,
                           reinterpret_cast<HMENU>(static_cast<std::intptr_t>(id)), s.instance, &s);
  if (!w) return 0;
  // Copied out before `control` is moved into the map, since the messages below still need it.
  HFONT font = control.font;
  s.controls.emplace(w, std::move(control));
  // Both vectors grow together, so that an index from the Tab order finds the right window.
  form->children.push_back(w);
  form->places.push_back(tab_place(settings));
  SendMessageW(w, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);

  switch (settings.kind) {
    case ControlKind::kTransparentLabel:
      SendMessageW(w, kSetTextStyleMessage, colour_or(settings.text_colour, 0),
                   (settings.wrap ? kTextWraps : 0) |
                       (settings.centre_vertically ? kTextCentredVertically : 0));
      break;
    case ControlKind::kComboBox:
      add_items(w, CB_ADDSTRING, settings.items);
      // Selection follows the filling, since the index must already exist. With no stored
      // selection the message is not sent.
      if (settings.selected_item) SendMessageW(w, CB_SETCURSEL, *settings.selected_item, 0);
      // Takes the closed height, not the creation height that includes the drop-down list. A
      // failed fit is only traced, and the control stays usable.
      if (!s.combos.fit(w, font, geometry.height)) {
        trace("combo box " + hex8_text(settings.id) + " keeps the platform's height");
      }
      break;
    case ControlKind::kCheckedListBox:
      add_items(w, LB_ADDSTRING, settings.items);
      if (settings.selected_item) SendMessageW(w, LB_SETCURSEL, *settings.selected_item, 0);
      if (!win32::make_checked_list(w, font)) {
        trace("checked list " + hex8_text(settings.id) + " takes no check marks");
      }
      break;
    default:
      break;
  }
  return handle_of(w);
}

void Win32WindowSystem::show(Handle window) {
  State& s = *state_;
  const HWND w = hwnd_of(window);
  State::Form* f = s.form(w);
  if (!f) return;
  win32::show_painted(w);
  SetForegroundWindow(w);
  const auto first = first_focus(f->places);
  // The focus index points into `children`; when no control qualifies, the window itself takes the
  // focus.
  SetFocus(first ? f->children[*first] : w);
  s.last_shown = w;
}

void Win32WindowSystem::destroy(Handle window) {
  const HWND w = hwnd_of(window);
  if (!state_->form(w)) return;
  // Must come before DestroyWindow, which would take every window owned by this one along with it;
  // the start window owns the later forms.
  win32::disown_forms(*state_, w);
  DestroyWindow(w);
}

std::string Win32WindowSystem::text(Handle control) {
  const HWND w = hwnd_of(control);
  if (!state_->control(w)) return {};
  return gbk_from_wide(win32::WindowText(w).view());
}

void Win32WindowSystem::set_text(Handle control, std::string_view gbk) {
  const HWND w = hwnd_of(control);
  if (!state_->control(w)) return;
  SetWindowTextW(w, wide_from_gbk(gbk).c_str());
}

std::int32_t Win32WindowSystem::current_item(Handle control) {
  const HWND w = hwnd_of(control);
  const State::Control* c = state_->control(w);
  if (!c) return -1;
  LRESULT item = -1;
  if (c->kind == ControlKind::kCheckedListBox) item = SendMessageW(w, LB_GETCURSEL, 0, 0);
  if (c->kind == ControlKind::kComboBox) item = SendMessageW(w, CB_GETCURSEL, 0, 0);
  // LB_ERR and CB_ERR are both negative, so no selection, a control of another kind and an unknown
  // handle all give -1. The first item is 0.
  return item < 0 ? -1 : static_cast<std::int32_t>(item);
}

bool Win32WindowSystem::checked(Handle control) {
  const HWND w = hwnd_of(control);
  const State::Control* c = state_->control(w);
  return c && c->kind == ControlKind::kCheckBox &&
         SendMessageW(w, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

bool Win32WindowSystem::background_shown(Handle window) {
  const State::Form* form = state_->form(hwnd_of(window));
  // False only when a picture was given and did not decode; an unknown window or one without a
  // picture gives true.
  return !form || !form->picture_failed;
}

bool Win32WindowSystem::set_picture(Handle control, std::span<const std::uint8_t> file) {
  const HWND w = hwnd_of(control);
  State::Control* c = state_->control(w);
  if (!c || c->kind != ControlKind::kPictureBox) return false;
  // This only marks the box for painting. The paint message is handled later, when the new picture
  // is already in place.
  InvalidateRect(w, nullptr, FALSE);
  if (file.empty()) {
    c->picture = {};
    return true;
  }
  auto picture = state_->pictures.decode(file);
  // A failed decode also removes the previous picture. Moving the content out does not empty the
  // optional, so the return value below still tells whether decoding worked.
  c->picture = picture ? std::move(*picture) : win32::Picture{};
  return picture.has_value();
}

namespace {

HWND box_owner(Win32WindowSystem::State& s) {
  const HWND active = GetActiveWindow();
  // The active window is passed with a flag saying whether it is one of the forms, and the form
  // shown last is the alternative.
  return hwnd_of(message_owner(handle_of(active), active && s.form(active) != nullptr,
                               handle_of(s.last_shown)));
}

}  // namespace

void Win32WindowSystem::handler_running(bool running) {
  State& s = *state_;
  // Calls come in pairs and may nest. With true, true, false, false the count goes 1, 2, 1, 0: the
  // wait cursor is set at the first call, and the pointer's own returns at the last.
  s.handlers_running += running ? 1 : -1;
  if (s.handlers_running < 0) s.handlers_running = 0;
  // The cursor changes at once: while compiled code holds the thread no
  // WM_SETCURSOR comes to change it.
  if (running && s.handlers_running == 1) {
    SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(32514)));  // IDC_WAIT
  } else if (s.handlers_running == 0) {
    POINT at{};
    GetCursorPos(&at);
    SetCursorPos(at.x, at.y);  // the window beneath says its own cursor again
  }
}

void Win32WindowSystem::message_box(std::string_view text_gbk, std::string_view title_gbk) {
  State& s = *state_;
  // The box's own loop runs meanwhile: the arrow is right there.
  const int running = s.handlers_running;
  s.handlers_running = 0;
  MessageBoxW(box_owner(s), wide_from_gbk(text_gbk).c_str(), wide_from_gbk(title_gbk).c_str(),
              MB_OK);
  // The saved depth replaces whatever the count became while the box was open, so the interrupted
  // handler's closing call still matches.
  s.handlers_running = running;
  std::vector<HWND> open;
  for (const auto& [w, form] : s.forms) open.push_back(w);
  // Works on a copy of the handles, since painting runs window procedures while the list is
  // walked.
  win32::repaint_now(open);
  trace("repainted after the message box");
  if (running > 0) SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(32514)));  // IDC_WAIT
}

void Win32WindowSystem::runtime_message(std::string_view utf8) {
  MessageBoxW(box_owner(*state_), wide_from_utf8(utf8).c_str(), kRuntimeBoxTitle,
              MB_OK | MB_ICONERROR);
}

void Win32WindowSystem::end_program(std::uint32_t exit_code) {
  // ExitProcess does not unwind the stack, so the destructor cannot be relied on to do this.
  close();
  ExitProcess(exit_code);
}

void Win32WindowSystem::trace(std::string_view line) { state_->trace.write(line); }

}  // namespace kv::runtime
