// Painting shared by the kernel's own controls and the extended library's
// transparent label: a control that shows its parent's background beneath
// it has the parent paint into a memory bitmap (WM_PRINTCLIENT), draws over
// that and copies the result to the screen in one step, so nothing
// flickers. Header-only: each support library compiles its own copy.
#pragma once

#include <windows.h>

#include <string_view>

#include "runtime/win32/window_classes.h"

namespace kv::runtime::win32 {

// A memory DC with a bitmap compatible with `target`, the size of an area;
// everything drawn into it reaches the target with copy_to().
class BackBuffer {
 public:
  BackBuffer(HDC target, int width, int height)
      : width_(width > 0 ? width : 1), height_(height > 0 ? height : 1) {
    dc_ = CreateCompatibleDC(target);
    bitmap_ = CreateCompatibleBitmap(target, width_, height_);
    if (dc_ && bitmap_) old_ = SelectObject(dc_, bitmap_);
  }
  ~BackBuffer() {
    if (old_) SelectObject(dc_, old_);
    if (bitmap_) DeleteObject(bitmap_);
    if (dc_) DeleteDC(dc_);
  }
  BackBuffer(const BackBuffer&) = delete;
  BackBuffer& operator=(const BackBuffer&) = delete;

  bool ok() const { return old_ != nullptr; }
  // The bitmap, with what was drawn into it, now the caller's; the buffer
  // is left empty.
  HBITMAP release() {
    if (old_) SelectObject(dc_, old_);
    old_ = nullptr;
    HBITMAP bitmap = bitmap_;
    bitmap_ = nullptr;
    return bitmap;
  }
  HDC dc() const { return dc_; }
  void copy_to(HDC target, int x, int y) const {
    BitBlt(target, x, y, width_, height_, dc_, 0, 0, SRCCOPY);
  }

 private:
  int width_, height_;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
};

// Has the parent paint its client area beneath `control` into `dc`, whose
// origin is the control's top-left corner.
inline void paint_parent_beneath(HWND control, HDC dc) {
  HWND parent = GetParent(control);
  if (!parent) return;
  POINT origin{0, 0};
  MapWindowPoints(control, parent, &origin, 1);
  POINT old{};
  SetViewportOrgEx(dc, -origin.x, -origin.y, &old);
  SendMessageW(parent, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT | PRF_ERASEBKGND);
  SetViewportOrgEx(dc, old.x, old.y, nullptr);
}

// A window's text in a heap block of its own: library 2 links no C++
// string code, whose error paths alone would triple its size.
class WindowText {
 public:
  explicit WindowText(HWND window) {
    const int capacity = GetWindowTextLengthW(window) + 1;
    data_ = static_cast<wchar_t*>(
        HeapAlloc(GetProcessHeap(), 0, sizeof(wchar_t) * static_cast<SIZE_T>(capacity)));
    if (data_) size_ = GetWindowTextW(window, data_, capacity);
  }
  ~WindowText() {
    if (data_) HeapFree(GetProcessHeap(), 0, data_);
  }
  WindowText(const WindowText&) = delete;
  WindowText& operator=(const WindowText&) = delete;
  std::wstring_view view() const {
    return data_ ? std::wstring_view(data_, static_cast<std::size_t>(size_)) : std::wstring_view();
  }

 private:
  wchar_t* data_ = nullptr;
  int size_ = 0;
};

struct CaptionStyle {
  COLORREF colour = RGB(0, 0, 0);
  bool wraps = true;                // long lines break at word boundaries
  bool centred_vertically = false;  // the lines as a block centred in the height
};

// Draws a caption's lines (CR LF breaks them) with transparent background
// inside `area`, cut at its edges.
inline void draw_caption(HDC dc, const RECT& area, std::wstring_view text, HFONT font,
                         const CaptionStyle& style) {
  if (text.empty()) return;
  HGDIOBJ old_font =
      SelectObject(dc, font ? static_cast<HGDIOBJ>(font) : GetStockObject(KV_DEFAULT_FONT));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, style.colour);
  UINT format = DT_NOPREFIX | DT_LEFT | DT_TOP;
  if (style.wraps) format |= DT_WORDBREAK | DT_EDITCONTROL;
  RECT box = area;
  if (style.centred_vertically) {
    RECT measured = area;
    DrawTextW(dc, text.data(), static_cast<int>(text.size()), &measured, format | DT_CALCRECT);
    const LONG height = measured.bottom - measured.top;
    if (height < area.bottom - area.top) box.top = area.top + (area.bottom - area.top - height) / 2;
  }
  DrawTextW(dc, text.data(), static_cast<int>(text.size()), &box, format);
  SelectObject(dc, old_font);
}

// The WM_PAINT / WM_PRINTCLIENT step of a control that draws over its
// parent: `draw(dc, client)` paints the control's own content into the
// back buffer, which already holds the parent's background (or `fill`, when
// it is a brush of the control's own colour).
template <typename Draw>
void paint_over_parent(HWND control, HDC target, HBRUSH fill, Draw draw) {
  RECT client{};
  GetClientRect(control, &client);
  BackBuffer buffer(target, client.right, client.bottom);
  if (!buffer.ok()) return;
  if (fill) {
    FillRect(buffer.dc(), &client, fill);
  } else {
    paint_parent_beneath(control, buffer.dc());
  }
  draw(buffer.dc(), client);
  buffer.copy_to(target, 0, 0);
}

// The window procedure's answer for WM_PAINT and WM_PRINTCLIENT.
template <typename Paint>
void on_paint_message(HWND control, UINT message, WPARAM wparam, Paint paint) {
  if (message == WM_PRINTCLIENT) {
    paint(reinterpret_cast<HDC>(wparam));
    return;
  }
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(control, &ps);
  if (dc) paint(dc);
  EndPaint(control, &ps);
}

// The text and font messages of a control that paints its own text: a new
// text or font repaints it. `font` is where the control keeps its font
// (null while it has no state); true when the message was one of them.
inline bool on_text_or_font_message(HWND control, UINT message, WPARAM wparam, LPARAM lparam,
                                    HFONT* font, LRESULT& result) {
  switch (message) {
    case WM_SETTEXT:
      result = DefWindowProcW(control, message, wparam, lparam);
      InvalidateRect(control, nullptr, FALSE);
      return true;
    case WM_SETFONT:
      if (font) *font = reinterpret_cast<HFONT>(wparam);
      if (LOWORD(lparam)) InvalidateRect(control, nullptr, FALSE);
      result = 0;
      return true;
    case WM_GETFONT:
      result = font ? reinterpret_cast<LRESULT>(*font) : 0;
      return true;
    default:
      return false;
  }
}

}  // namespace kv::runtime::win32
