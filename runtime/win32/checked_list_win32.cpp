// The checked list box's drawing and its mouse and keyboard.
#include "runtime/win32/checked_list_win32.h"

#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>
#include <string>

#include "runtime/core/window_rules.h"

namespace kv::runtime::win32 {
namespace {

constexpr UINT_PTR kCheckedListSubclass = 1;

RECT rect_of(const Rect& r) { return {r.left, r.top, r.right, r.bottom}; }
Rect rect_of(const RECT& r) {
  return {static_cast<int>(r.left), static_cast<int>(r.top), static_cast<int>(r.right),
          static_cast<int>(r.bottom)};
}

void toggle_check(HWND list, LRESULT index) {
  if (index < 0) return;
  const auto at = static_cast<WPARAM>(index);
  const LRESULT ticked = SendMessageW(list, LB_GETITEMDATA, at, 0);
  SendMessageW(list, LB_SETITEMDATA, at, ticked ? 0 : 1);
  RECT row{};
  if (SendMessageW(list, LB_GETITEMRECT, at, reinterpret_cast<LPARAM>(&row)) != LB_ERR) {
    InvalidateRect(list, &row, FALSE);
  }
}

LRESULT CALLBACK checked_list_proc(HWND list, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                   DWORD_PTR) {
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      const LRESULT hit = SendMessageW(list, LB_ITEMFROMPOINT, 0, lparam);
      if (HIWORD(hit) == 0 && hits_check_box(GET_X_LPARAM(lparam))) {
        toggle_check(list, LOWORD(hit));
      }
      break;
    }
    case WM_KEYDOWN:
      if (wparam == VK_SPACE) toggle_check(list, SendMessageW(list, LB_GETCURSEL, 0, 0));
      break;
    case WM_NCDESTROY:
      RemoveWindowSubclass(list, checked_list_proc, kCheckedListSubclass);
      break;
    default:
      break;
  }
  return DefSubclassProc(list, message, wparam, lparam);
}

// The rows are as high as the font needs (window_rules).
void fit_item_height(HWND list, HFONT font) {
  HDC dc = GetDC(list);
  if (!dc) return;
  HGDIOBJ old = SelectObject(dc, font);
  TEXTMETRICW metrics{};
  const bool measured = GetTextMetricsW(dc, &metrics) != FALSE;
  SelectObject(dc, old);
  ReleaseDC(list, dc);
  if (!measured) return;  // the rows keep the height WM_MEASUREITEM gave
  SendMessageW(list, LB_SETITEMHEIGHT, 0,
               checked_list_item_height(static_cast<int>(metrics.tmHeight)));
}

}  // namespace

bool make_checked_list(HWND list, HFONT font) {
  fit_item_height(list, font);
  return SetWindowSubclass(list, checked_list_proc, kCheckedListSubclass, 0) != FALSE;
}

void draw_checked_item(const DRAWITEMSTRUCT& item, HFONT font) {
  if (item.itemID == static_cast<UINT>(-1)) return;
  HDC dc = item.hDC;
  const bool selected = (item.itemState & ODS_SELECTED) != 0;
  const RECT row = item.rcItem;
  FillRect(dc, &row, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  RECT box = rect_of(check_box_of_row(rect_of(row)));
  const bool ticked = SendMessageW(item.hwndItem, LB_GETITEMDATA, item.itemID, 0) != 0;
  DrawFrameControl(dc, &box, DFC_BUTTON,
                   DFCS_BUTTONCHECK | DFCS_FLAT | (ticked ? DFCS_CHECKED : 0));
  const LRESULT length = SendMessageW(item.hwndItem, LB_GETTEXTLEN, item.itemID, 0);
  std::wstring text(static_cast<std::size_t>(std::max<LRESULT>(length, 0)) + 1, L'\0');
  const LRESULT got =
      SendMessageW(item.hwndItem, LB_GETTEXT, item.itemID, reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<std::size_t>(std::max<LRESULT>(got, 0)));
  RECT text_area = rect_of(text_of_row(rect_of(row)));
  HGDIOBJ old = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &text_area,
            DT_NOPREFIX | DT_SINGLELINE | DT_VCENTER | DT_LEFT);
  SelectObject(dc, old);
  if (item.itemState & ODS_FOCUS) DrawFocusRect(dc, &row);
}

}  // namespace kv::runtime::win32
