// The window system's message loop: ESC on a window that closes on it, Tab
// and Shift+Tab in the window's Tab order, Enter on a button, the dialog
// manager's keys for the rest; it ends with the WM_QUIT that quit() posts.
#include <algorithm>

#include "runtime/core/window_rules.h"
#include "runtime/win32/form_window_win32.h"
#include "runtime/win32/window_state_win32.h"

namespace kv::runtime {
namespace {

using State = Win32WindowSystem::State;

// A focus move by the keyboard, as the dialog manager makes it: a field's
// text is selected, so that typing replaces it, and from now on the window
// shows where the focus is.
void focus_by_keyboard(HWND root, HWND next) {
  SendMessageW(root, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
  if (SendMessageW(next, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) {
    SendMessageW(next, EM_SETSEL, 0, -1);
  }
  SetFocus(next);
}

void click(HWND root, HWND button) {
  SendMessageW(root, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED),
               reinterpret_cast<LPARAM>(button));
}

// Tab and Shift+Tab move the focus in the window's Tab order, round from
// the last control to the first; Enter clicks the button that has the
// focus, and from any other control the form's default button (an open
// drop-down list takes its Enter itself). Everything else is left to the dialog manager, which
// would walk the controls in their stored order.
bool dialog_key(State& s, HWND root, const MSG& msg) {
  if (msg.message != WM_KEYDOWN || (msg.wParam != VK_TAB && msg.wParam != VK_RETURN)) return false;
  const State::Form* f = s.form(root);
  const HWND focus = GetFocus();
  if (!f || !focus || (focus != root && !IsChild(root, focus))) return false;
  const LRESULT wants =
      SendMessageW(msg.hwnd, WM_GETDLGCODE, msg.wParam, reinterpret_cast<LPARAM>(&msg));
  if (wants & DLGC_WANTMESSAGE) return false;
  const auto [current, c] = s.control_or_parent(focus);
  if (msg.wParam == VK_RETURN) {
    if (!c) return false;
    if (c->kind == ControlKind::kButton) {
      click(root, current);
      return true;
    }
    if (c->kind == ControlKind::kComboBox && SendMessageW(current, CB_GETDROPPEDSTATE, 0, 0)) {
      return false;
    }
    const auto button = default_button(f->places);
    if (!button || !IsWindowEnabled(f->children[*button])) return false;
    click(root, f->children[*button]);
    return true;
  }
  if (wants & DLGC_WANTTAB) return false;
  const bool back = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
  const std::vector<HWND> order = s.focus_order(*f);
  const std::size_t n = order.size();
  if (n == 0) return true;
  // From outside the order (the window itself has the focus) the first
  // step lands on the first control, or with Shift on the last.
  auto at =
      static_cast<std::size_t>(std::find(order.begin(), order.end(), current) - order.begin());
  if (at == n) at = back ? 0 : n - 1;
  for (std::size_t step = 0; step < n; ++step) {
    at = back ? (at + n - 1) % n : (at + 1) % n;
    if (IsWindowVisible(order[at]) && IsWindowEnabled(order[at])) {
      focus_by_keyboard(root, order[at]);
      break;
    }
  }
  return true;
}

}  // namespace

void Win32WindowSystem::run(EventSink& sink) {
  State& s = *state_;
  s.sink = &sink;
  MSG msg;
  // GetMessageW gives 0 for WM_QUIT and -1 when it fails (a state it
  // cannot recover from): either ends the loop.
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    // The order can change with no message to the forms: it is looked at
    // with each message (a few calls while nothing is out of place).
    win32::keep_owned_above(s, s.start_window);
    const HWND root = msg.hwnd ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
    const State::Form* form = root ? s.form(root) : nullptr;
    if (form && msg.message == WM_KEYDOWN &&
        closes_on_key(form->close_on_escape, static_cast<std::uint32_t>(msg.wParam))) {
      DestroyWindow(root);
      continue;
    }
    if (form && dialog_key(s, root, msg)) continue;
    if (form && IsDialogMessageW(root, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  s.sink = nullptr;
}

void Win32WindowSystem::quit() { PostQuitMessage(0); }

}  // namespace kv::runtime
