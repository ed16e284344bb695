// The form window's procedure and the kernel controls' procedure: painting
// (through a back buffer), control colours, clicks, cursors, dragging a
// frameless window, keeping the focus while the form is inactive, and the
// report of a destroyed window.
#include "runtime/win32/form_window_win32.h"

#include <string>

#include "runtime/win32/checked_list_win32.h"
#include "runtime/win32/window_state_win32.h"

namespace kv::runtime::win32 {
namespace {

using State = Win32WindowSystem::State;

State* state_of(HWND w) { return reinterpret_cast<State*>(GetWindowLongPtrW(w, GWLP_USERDATA)); }

// WM_NCCREATE of every class of ours: the state comes with CreateWindowExW.
void attach_state(HWND w, LPARAM lparam) {
  const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
  SetWindowLongPtrW(w, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
}

// The form's background, made on first use: its colour with the picture
// blended over it, the size of the client area.
HBITMAP backdrop(State& s, HWND w, State::Form& f) {
  if (f.backdrop) return f.backdrop.get();
  RECT client{};
  GetClientRect(w, &client);
  HDC screen = GetDC(w);
  if (!screen) return nullptr;
  BackBuffer buffer(screen, client.right, client.bottom);
  if (buffer.ok()) {
    FillRect(buffer.dc(), &client, s.gdi.brush(f.background));
    draw_picture(buffer.dc(), f.picture, 0, 0);
    f.backdrop.reset(buffer.release());
  }
  ReleaseDC(w, screen);
  return f.backdrop.get();
}

// Copies the part of the background that `area` and the DC's clipping
// leave (a control's buffer takes only what lies beneath the control).
void paint_form(State& s, HWND w, HDC dc, const RECT& area) {
  State::Form* f = s.form(w);
  if (!f) return;
  RECT box = area;
  RECT clip{};
  if (GetClipBox(dc, &clip) != ERROR && !IntersectRect(&box, &area, &clip)) return;
  HBITMAP bits = backdrop(s, w, *f);
  if (!bits) {
    FillRect(dc, &box, s.gdi.brush(f->background));
    draw_picture(dc, f->picture, 0, 0);
    return;
  }
  HDC source = CreateCompatibleDC(dc);
  if (!source) return;
  HGDIOBJ old = SelectObject(source, bits);
  BitBlt(dc, box.left, box.top, box.right - box.left, box.bottom - box.top, source, box.left,
         box.top, SRCCOPY);
  SelectObject(source, old);
  DeleteDC(source);
}

void draw_divider(HDC dc, const RECT& area, COLORREF colour) {
  // A line along the box's longer side, through its middle.
  Gdi<HPEN> pen(CreatePen(PS_SOLID, 1, colour));
  if (!pen) return;
  HGDIOBJ old = SelectObject(dc, pen.get());
  if (area.bottom >= area.right) {
    MoveToEx(dc, area.right / 2, 0, nullptr);
    LineTo(dc, area.right / 2, area.bottom);
  } else {
    MoveToEx(dc, 0, area.bottom / 2, nullptr);
    LineTo(dc, area.right, area.bottom / 2);
  }
  SelectObject(dc, old);
}

void paint_control(State& s, HWND w, HDC dc) {
  const State::Control* c = s.control(w);
  if (!c) return;
  HBRUSH fill =
      c->background == forms::kDefaultColour ? nullptr : s.gdi.brush(colour_or(c->background, 0));
  paint_over_parent(w, dc, fill, [&](HDC buffer, const RECT& area) {
    switch (c->kind) {
      case ControlKind::kLabel:
        draw_caption(buffer, area, WindowText(w).view(), c->font, c->caption);
        break;
      case ControlKind::kPictureBox:
        // A picture smaller than the box stands in its centre.
        draw_picture(buffer, c->picture, (area.right - c->picture.width) / 2,
                     (area.bottom - c->picture.height) / 2);
        break;
      case ControlKind::kShapeBox:
        draw_divider(buffer, area, c->line_colour);
        break;
      default:
        break;
    }
  });
}

HBRUSH control_colours(State& s, HDC dc, HWND child, UINT message) {
  auto [w, c] = s.control_or_parent(child);
  if (!c) return nullptr;
  // Fields and lists sit on the window colour; everything else on its form's.
  const bool field = message == WM_CTLCOLOREDIT || message == WM_CTLCOLORLISTBOX;
  const State::Form* f = s.form(c->form);
  const COLORREF beneath =
      field ? GetSysColor(COLOR_WINDOW) : (f ? f->background : GetSysColor(COLOR_BTNFACE));
  const COLORREF background = colour_or(c->background, beneath);
  SetTextColor(dc, c->text_colour);
  SetBkColor(dc, background);
  return s.gdi.brush(background);
}

// The background is one copy from the backdrop: nothing to flicker.
void on_paint(State& s, HWND w) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(w, &ps);
  if (dc) paint_form(s, w, dc, ps.rcPaint);
  EndPaint(w, &ps);
}

void on_command(State& s, WPARAM wparam, LPARAM lparam) {
  const HWND from = reinterpret_cast<HWND>(lparam);
  const State::Control* c = from ? s.control(from) : nullptr;
  if (!c) return;
  if (c->kind == ControlKind::kButton && HIWORD(wparam) == BN_CLICKED && s.sink) {
    s.sink->clicked(handle_of(from));
  }
  // A combo box selects its text when it takes the focus and would keep it
  // shown when left, so that every field passed by Tab looked selected:
  // the selection goes with the focus.
  if (c->kind == ControlKind::kComboBox && HIWORD(wparam) == CBN_KILLFOCUS) {
    SendMessageW(from, CB_SETEDITSEL, 0, MAKELPARAM(0xFFFF, 0));
  }
}

// Whether `upper` lies above `lower` in the order of the top-level windows.
bool lies_above(HWND upper, HWND lower) {
  for (HWND w = GetWindow(lower, GW_HWNDPREV); w; w = GetWindow(w, GW_HWNDPREV)) {
    if (w == upper) return true;
  }
  return false;
}

}  // namespace

void keep_owned_above(State& s, HWND owner) {
  if (!owner) return;
  for (const auto& [form, state] : s.forms) {
    if (form == owner || GetWindow(form, GW_OWNER) != owner || !IsWindowVisible(form)) continue;
    if (!lies_above(owner, form)) continue;
    // Just above the owner, wherever the owner now is; not activated.
    const HWND over_owner = GetWindow(owner, GW_HWNDPREV);
    SetWindowPos(form, over_owner ? over_owner : HWND_TOP, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
}

void disown_forms(State& s, HWND owner) {
  for (const auto& [form, state] : s.forms) {
    if (form != owner && GetWindow(form, GW_OWNER) == owner) {
      SetWindowLongPtrW(form, GWLP_HWNDPARENT, 0);
    }
  }
}

namespace {

// The timers that look at the order of a form and its owned forms after
// the form was activated.
constexpr UINT_PTR kOrderCheckTimer = 1;
constexpr UINT_PTR kOrderCheckEndTimer = 2;

void forget_form(State& s, HWND w) {
  if (s.start_window == w) s.start_window = nullptr;
  // The controls are gone by now; their fonts stay in the cache.
  for (auto it = s.controls.begin(); it != s.controls.end();) {
    it = it->second.form == w ? s.controls.erase(it) : std::next(it);
  }
  if (s.last_shown == w) s.last_shown = nullptr;
  s.forms.erase(w);
  SetWindowLongPtrW(w, GWLP_USERDATA, 0);
}

LRESULT CALLBACK form_proc(HWND w, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) attach_state(w, lparam);
  State* s = state_of(w);
  State::Form* f = s ? s->form(w) : nullptr;
  if (!s || !f) return DefWindowProcW(w, message, wparam, lparam);
  switch (message) {
    case WM_ERASEBKGND: {
      // The background at once, so that no part of the form waits for WM_PAINT.
      RECT client{};
      GetClientRect(w, &client);
      paint_form(*s, w, reinterpret_cast<HDC>(wparam), client);
      return 1;
    }
    case WM_PAINT:
      on_paint(*s, w);
      return 0;
    case WM_PRINTCLIENT: {
      RECT client{};
      GetClientRect(w, &client);
      paint_form(*s, w, reinterpret_cast<HDC>(wparam), client);
      return 0;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
      if (HBRUSH b = control_colours(*s, reinterpret_cast<HDC>(wparam),
                                     reinterpret_cast<HWND>(lparam), message)) {
        return reinterpret_cast<LRESULT>(b);
      }
      break;
    case WM_MEASUREITEM:
      // The item height follows the list's font once it is set.
      reinterpret_cast<MEASUREITEMSTRUCT*>(lparam)->itemHeight = 16;
      return TRUE;
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lparam);
      const State::Control* c = s->control(item->hwndItem);
      if (item->CtlType == ODT_LISTBOX && c && c->kind == ControlKind::kCheckedListBox) {
        draw_checked_item(*item, c->font ? c->font : s->gdi.default_font());
        return TRUE;
      }
      break;
    }
    case WM_COMMAND:
      on_command(*s, wparam, lparam);
      return 0;
    case WM_SETCURSOR:
      if (s->handlers_running > 0) {
        SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(32514)));  // IDC_WAIT
        return TRUE;
      }
      if (LOWORD(lparam) == HTCLIENT) {
        auto [child, c] = s->control_or_parent(reinterpret_cast<HWND>(wparam));
        if (c && c->cursor) {
          SetCursor(c->cursor);
          return TRUE;
        }
      }
      break;
    case WM_NCHITTEST:
      if (f->moved_by_dragging) {
        const LRESULT hit = DefWindowProcW(w, message, wparam, lparam);
        return hit == HTCLIENT ? HTCAPTION : hit;
      }
      break;
    case WM_ACTIVATE:
      if (LOWORD(wparam) == WA_INACTIVE) {
        HWND focus = GetFocus();
        f->focus = focus && IsChild(w, focus) ? focus : nullptr;
      } else {
        // Wine moves an activated owner above its owned forms a moment
        // later, from outside the form's messages: for a second the order
        // is looked at every 50 ms (each tick is a message of the loop).
        SetTimer(w, kOrderCheckTimer, 50, nullptr);
        SetTimer(w, kOrderCheckEndTimer, 1000, nullptr);
        if (f->focus && IsWindow(f->focus)) {
          SetFocus(f->focus);
          return 0;
        }
      }
      break;
    case WM_TIMER:
      if (wparam == kOrderCheckTimer) {
        keep_owned_above(*s, w);
        return 0;
      }
      if (wparam == kOrderCheckEndTimer) {
        KillTimer(w, kOrderCheckTimer);
        KillTimer(w, kOrderCheckEndTimer);
        return 0;
      }
      break;
    case WM_CLOSE:
      disown_forms(*s, w);
      break;
    case WM_DESTROY:
      if (s->sink) s->sink->destroyed(handle_of(w));
      return 0;
    case WM_NCDESTROY:
      forget_form(*s, w);
      break;
    default:
      break;
  }
  return DefWindowProcW(w, message, wparam, lparam);
}

// The kernel's own controls: label, picture box, shape box.
LRESULT CALLBACK kernel_control_proc(HWND w, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) attach_state(w, lparam);
  State* s = state_of(w);
  State::Control* c = s ? s->control(w) : nullptr;
  LRESULT result = 0;
  if (on_text_or_font_message(w, message, wparam, lparam, c ? &c->font : nullptr, result)) {
    return result;
  }
  switch (message) {
    case WM_NCHITTEST:
      return HTTRANSPARENT;  // they show things; the mouse goes to what lies beneath
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
    case WM_PRINTCLIENT:
      if (!c) break;
      on_paint_message(w, message, wparam, [&](HDC dc) { paint_control(*s, w, dc); });
      return 0;
    default:
      break;
  }
  return DefWindowProcW(w, message, wparam, lparam);
}

struct ClassRow {
  const wchar_t* name;
  WNDPROC proc;
};
constexpr ClassRow kClasses[] = {
    {kFormClass, form_proc},
    {kLabelClass, kernel_control_proc},
    {kPictureBoxClass, kernel_control_proc},
    {kShapeBoxClass, kernel_control_proc},
};

std::string narrow(const wchar_t* name) {
  std::string out;
  for (; *name; ++name) out.push_back(static_cast<char>(*name));  // ASCII class names
  return out;
}

// The program's icon: icon group 129 of the executable, at the system's
// size for it; null when the executable has none (the system's default).
constexpr WORD kProgramIcon = 129;
HICON program_icon(int size_x, int size_y) {
  return static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kProgramIcon),
                                       IMAGE_ICON, GetSystemMetrics(size_x),
                                       GetSystemMetrics(size_y), LR_SHARED));
}

}  // namespace

Status register_classes(HINSTANCE instance) {
  for (const ClassRow& row : kClasses) {
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof cls;
    cls.lpfnWndProc = row.proc;
    cls.hInstance = instance;
    cls.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    if (row.proc == form_proc) {
      cls.hIcon = program_icon(SM_CXICON, SM_CYICON);
      cls.hIconSm = program_icon(SM_CXSMICON, SM_CYSMICON);
    }
    cls.lpszClassName = row.name;
    if (RegisterClassExW(&cls) != 0) continue;
    const DWORD error = GetLastError();
    if (error == ERROR_CLASS_ALREADY_EXISTS) continue;
    const std::string name = narrow(row.name), code = std::to_string(error);
    return make_error(ErrorCode::kInternal,
                      "window class " + name + " cannot be registered (system error " + code + ")",
                      "窗口类 " + name + " 无法注册（系统错误 " + code + "）");
  }
  return Ok{};
}

void unregister_classes(HINSTANCE instance) {
  for (const ClassRow& row : kClasses) UnregisterClassW(row.name, instance);
}

void show_painted(HWND form) {
  State* s = state_of(form);
  // Layered without attributes, the window is not on the screen yet.
  ShowWindow(form, SW_SHOW);
  if (s) s->trace.write("mapped");
  // Before it shows, only the frame and the form's background are painted,
  // the background beneath the controls too (a DC that leaves the children
  // unclipped): the first frame on the screen is the finished background,
  // and each control then paints over it from the message loop, as on a
  // form that is shown at once, without the wait for every control.
  RedrawWindow(form, nullptr, nullptr,
               RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_UPDATENOW | RDW_NOCHILDREN);
  if (HDC dc = GetDCEx(form, nullptr, DCX_CACHE)) {
    RECT client{};
    GetClientRect(form, &client);
    if (s) paint_form(*s, form, dc, client);
    ReleaseDC(form, dc);
  }
  SetLayeredWindowAttributes(form, 0, 255, LWA_ALPHA);
  if (s) s->trace.write("painted");
}

void repaint_now(const std::vector<HWND>& forms) {
  for (HWND form : forms) {
    RedrawWindow(form, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_FRAME);
  }
  // The screen says what the closed box uncovered a moment later: for a
  // short while, only painting is done, so that nothing of the box stays
  // drawn while compiled code holds the thread.
  constexpr DWORD kUncoverMs = 60;
  const DWORD started = GetTickCount();
  MSG msg;
  for (;;) {
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE | PM_QS_PAINT)) DispatchMessageW(&msg);
    const DWORD spent = GetTickCount() - started;
    if (spent >= kUncoverMs) break;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, kUncoverMs - spent, QS_PAINT);
  }
}

}  // namespace kv::runtime::win32
