// The runtime's windows as Win32 windows: the form window class (titled or
// frameless, its background colour and picture), the kernel's own control
// classes (label, picture box, shape box), the standard controls with their
// stored settings, the message loop and the message boxes. Everything that
// can be decided without Windows is decided in form_layout and tab_order;
// this file only carries it out.
#include "runtime/window_system_win32.h"

#include <commctrl.h>
#include <wincodec.h>
#include <windowsx.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "runtime/control_paint_win32.h"
#include "runtime/picture_header.h"
#include "runtime/tab_order.h"

namespace kv::runtime {
namespace {

// hwnd_of and handle_of cast between the two types, so a wider HWND would lose its upper bits.
static_assert(sizeof(HWND) == sizeof(Handle), "a window handle is the runtime's handle");

constexpr UINT kGbk = 936;
constexpr wchar_t kFormClass[] = L"KvForm";
constexpr wchar_t kLabelClass[] = L"KvLabel";
constexpr wchar_t kPictureBoxClass[] = L"KvPictureBox";
constexpr wchar_t kShapeBoxClass[] = L"KvShapeBox";
// Control identifiers stay clear of IDOK and IDCANCEL, which the dialog
// keys (Enter, ESC) send to a form through IsDialogMessage.
constexpr int kFirstControlId = 1000;
// A dropped-down combo box shows this many pixels of its list below the field.
constexpr int kComboListHeight = 200;
constexpr UINT_PTR kCheckedListSubclass = 1;
constexpr int kCheckBoxSize = 13;
constexpr int kCheckMargin = 3;
// The default control font: the classic 9-point Chinese control face (12
// pixels at 96 dpi) that the stored layout was drawn for.
constexpr wchar_t kDefaultFace[] = L"SimSun";
constexpr LONG kDefaultHeight = -12;

struct GdiDeleter {
  void operator()(HGDIOBJ object) const {
    if (object) DeleteObject(object);
  }
};
template <typename H>
using Gdi = std::unique_ptr<std::remove_pointer_t<H>, GdiDeleter>;

struct HandleCloser {
  void operator()(HANDLE h) const {
    if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};
using FileHandle = std::unique_ptr<void, HandleCloser>;

// COM and the picture codecs come from their system libraries with the
// first picture, not with the kernel: ole32 and windowscodecs bring seven
// libraries more, and the editor window, shown first, has no picture.
class CodecLibraries {
 public:
  // Loads both from the system folder, never through the search path.
  // False when a library or one of its functions is missing.
  bool load() {
    const HMODULE ole = system_library(L"ole32.dll");
    const HMODULE codecs = system_library(L"windowscodecs.dll");
    if (!ole || !codecs) return false;
    initialize = function<decltype(&CoInitializeEx)>(ole, "CoInitializeEx");
    create_instance = function<decltype(&CoCreateInstance)>(ole, "CoCreateInstance");
    uninitialize = function<decltype(&CoUninitialize)>(ole, "CoUninitialize");
    convert = function<decltype(&WICConvertBitmapSource)>(codecs, "WICConvertBitmapSource");
    return initialize && create_instance && uninitialize && convert;
  }

  decltype(&CoInitializeEx) initialize = nullptr;
  decltype(&CoCreateInstance) create_instance = nullptr;
  decltype(&CoUninitialize) uninitialize = nullptr;
  decltype(&WICConvertBitmapSource) convert = nullptr;

 private:
  static HMODULE system_library(const wchar_t* name) {
    wchar_t folder[MAX_PATH];
    const UINT n = GetSystemDirectoryW(folder, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return nullptr;
    std::wstring path(folder, n);
    path += L'\\';
    path += name;
    return LoadLibraryExW(path.c_str(), nullptr, 0);
  }
  template <typename F>
  static F function(HMODULE module, const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
  }
};

// An owned COM interface pointer.
template <typename T>
class Com {
 public:
  Com() = default;
  ~Com() { reset(); }
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T** out() {
    reset();
    return &p_;
  }
  void reset() {
    if (p_) p_->Release();
    p_ = nullptr;
  }

 private:
  T* p_ = nullptr;
};

HWND hwnd_of(Handle h) { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(h)); }
Handle handle_of(HWND w) { return static_cast<Handle>(reinterpret_cast<std::uintptr_t>(w)); }

COLORREF colour_or(std::uint32_t colour, COLORREF fallback) {
  return colour == forms::kDefaultColour ? fallback : static_cast<COLORREF>(colour & 0xFFFFFF);
}

// A decoded picture: a top-down 32-bit DIB with premultiplied alpha.
struct Picture {
  Gdi<HBITMAP> bitmap;
  int width = 0, height = 0;
  explicit operator bool() const { return bitmap != nullptr; }
};

void draw_picture(HDC dc, const Picture& picture, int x, int y) {
  if (!picture) return;
  HDC source = CreateCompatibleDC(dc);
  if (!source) return;
  HGDIOBJ old = SelectObject(source, picture.bitmap.get());
  const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  // GDI's own entry, which msimg32's AlphaBlend only forwards to: one
  // library less to load before the first window shows.
  GdiAlphaBlend(dc, x, y, picture.width, picture.height, source, 0, 0, picture.width,
                picture.height, blend);
  SelectObject(source, old);
  DeleteDC(source);
}

LOGFONTW logfont_from(const forms::LogFont& stored) {
  LOGFONTW lf{};
  lf.lfHeight = stored.height;
  lf.lfWidth = stored.width;
  lf.lfEscapement = stored.escapement;
  lf.lfOrientation = stored.orientation;
  lf.lfWeight = stored.weight;
  lf.lfItalic = stored.italic ? TRUE : FALSE;
  lf.lfUnderline = stored.underline ? TRUE : FALSE;
  lf.lfStrikeOut = stored.strike_out ? TRUE : FALSE;
  lf.lfCharSet = stored.char_set;
  lf.lfOutPrecision = stored.out_precision;
  lf.lfClipPrecision = stored.clip_precision;
  lf.lfQuality = stored.quality;
  lf.lfPitchAndFamily = stored.pitch_and_family;
  // The face is GBK; LF_FACESIZE - 1 characters at most.
  const std::wstring face = wide_from_gbk(stored.face());
  face.copy(lf.lfFaceName, std::min<std::size_t>(face.size(), LF_FACESIZE - 1));
  return lf;
}

}  // namespace

std::wstring wide_from_gbk(std::string_view gbk) {
  if (gbk.empty()) return {};
  const int n = MultiByteToWideChar(kGbk, 0, gbk.data(), static_cast<int>(gbk.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(kGbk, 0, gbk.data(), static_cast<int>(gbk.size()), wide.data(), n);
  return wide;
}

std::string gbk_from_wide(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  const int n = WideCharToMultiByte(kGbk, 0, wide.data(), size, nullptr, 0, "?", nullptr);
  std::string gbk(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(kGbk, 0, wide.data(), size, gbk.data(), n, "?", nullptr);
  return gbk;
}

std::wstring wide_from_utf8(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), n);
  return wide;
}

struct Win32WindowSystem::State {
  struct Form {
    COLORREF background = 0;
    Picture picture;
    bool picture_failed = false;  // it has one, and it did not decode
    bool close_on_escape = false;
    bool moved_by_dragging = false;
    int next_control_id = kFirstControlId;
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
    Picture picture;
  };

  HINSTANCE instance = nullptr;
  const wchar_t* transparent_label_class = nullptr;
  std::map<HWND, Form> forms;
  std::map<HWND, Control> controls;
  std::vector<std::pair<forms::LogFont, Gdi<HFONT>>> fonts;
  Gdi<HFONT> default_font;
  std::map<COLORREF, Gdi<HBRUSH>> brushes;
  // The field height that gave a combo box of this font its stored height.
  std::map<std::pair<HFONT, int>, LRESULT> combo_field_heights;
  bool com_ready = false, com_tried = false;
  CodecLibraries codecs;
  Com<IWICImagingFactory> wic;
  FileHandle trace_file;
  // With KV_RUNTIME_TRACE_CLOCK set, each trace line ends with a tab and the
  // performance counter in milliseconds (under Wine the clock of its own
  // debug timestamps), for start-up measurements.
  LARGE_INTEGER clock_frequency{};
  EventSink* sink = nullptr;
  bool quitting = false;
  HWND last_shown = nullptr;

  Form* form(HWND w) {
    auto it = forms.find(w);
    return it == forms.end() ? nullptr : &it->second;
  }
  Control* control(HWND w) {
    auto it = controls.find(w);
    return it == controls.end() ? nullptr : &it->second;
  }
  // The control that `w` is or belongs to (a combo box's edit field).
  std::pair<HWND, Control*> control_or_parent(HWND w) {
    for (; w && !form(w); w = GetParent(w)) {
      if (Control* c = control(w)) return {w, c};
    }
    return {nullptr, nullptr};
  }

  HBRUSH brush(COLORREF colour) {
    auto& slot = brushes[colour];
    if (!slot) slot.reset(CreateSolidBrush(colour));
    return slot.get();
  }

  HFONT font(const forms::Font& stored) {
    if (!stored) return default_font.get();
    for (const auto& [lf, handle] : fonts) {
      if (lf == *stored) return handle.get();
    }
    const LOGFONTW lf = logfont_from(*stored);
    HFONT made = CreateFontIndirectW(&lf);
    if (!made) return default_font.get();
    fonts.emplace_back(*stored, Gdi<HFONT>(made));
    return made;
  }

  void fit_combo_box(HWND combo, HFONT font, int stored_height);
  std::optional<Picture> decode(std::span<const std::uint8_t> file);
  void paint_form(HWND w, HDC dc, const RECT& area);
  void paint_control(HWND w, HDC dc);
  HBRUSH control_colours(HDC dc, HWND child, UINT message);
  void draw_checked_item(const DRAWITEMSTRUCT& item);
  std::vector<HWND> focus_order(const Form& f) const;
  bool dialog_key(HWND root, const MSG& msg);
};

namespace {

Win32WindowSystem::State* state_of(HWND w) {
  return reinterpret_cast<Win32WindowSystem::State*>(GetWindowLongPtrW(w, GWLP_USERDATA));
}

// WM_NCCREATE of every class of ours: the state comes with CreateWindowExW.
void attach_state(HWND w, LPARAM lparam) {
  const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
  SetWindowLongPtrW(w, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
}

}  // namespace

std::optional<Picture> Win32WindowSystem::State::decode(std::span<const std::uint8_t> file) {
  // Only a PNG or BMP within the picture bound reaches the codecs, so no
  // picture can ask them for more memory than the bound gives.
  const auto header = read_picture_header(file);
  if (!header) return std::nullopt;
  // COM and the codecs are loaded and started with the first picture.
  if (!com_tried) {
    com_tried = true;
    com_ready = codecs.load() && SUCCEEDED(codecs.initialize(nullptr, COINIT_APARTMENTTHREADED));
  }
  if (!com_ready) return std::nullopt;
  if (!wic.get() && FAILED(codecs.create_instance(CLSID_WICImagingFactory, nullptr,
                                                   CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                                   reinterpret_cast<void**>(wic.out())))) {
    return std::nullopt;
  }
  Com<IWICStream> stream;
  Com<IWICBitmapDecoder> decoder;
  Com<IWICBitmapFrameDecode> frame;
  Com<IWICBitmapSource> pixels;
  if (FAILED(wic->CreateStream(stream.out())) ||
      FAILED(stream->InitializeFromMemory(const_cast<BYTE*>(file.data()),
                                          static_cast<DWORD>(file.size()))) ||
      FAILED(wic->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnDemand,
                                          decoder.out())) ||
      FAILED(decoder->GetFrame(0, frame.out())) ||
      FAILED(codecs.convert(GUID_WICPixelFormat32bppPBGRA, frame.get(), pixels.out()))) {
    return std::nullopt;
  }
  UINT width = 0, height = 0;
  if (FAILED(pixels->GetSize(&width, &height)) || width != header->width ||
      height != header->height) {
    return std::nullopt;
  }
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = static_cast<LONG>(width);
  info.bmiHeader.biHeight = -static_cast<LONG>(height);  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  Picture picture;
  picture.bitmap.reset(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!picture || !bits) return std::nullopt;
  const UINT stride = width * 4;
  if (FAILED(pixels->CopyPixels(nullptr, stride, stride * height, static_cast<BYTE*>(bits)))) {
    return std::nullopt;
  }
  picture.width = static_cast<int>(width);
  picture.height = static_cast<int>(height);
  return picture;
}

void Win32WindowSystem::State::paint_form(HWND w, HDC dc, const RECT& area) {
  const Form* f = form(w);
  if (!f) return;
  FillRect(dc, &area, brush(f->background));
  draw_picture(dc, f->picture, 0, 0);
}

void Win32WindowSystem::State::paint_control(HWND w, HDC dc) {
  const Control* c = control(w);
  if (!c) return;
  HBRUSH fill = c->background == forms::kDefaultColour ? nullptr : brush(colour_or(c->background, 0));
  win32::paint_over_parent(w, dc, fill, [&](HDC buffer, const RECT& area) {
    switch (c->kind) {
      case ControlKind::kLabel:
        win32::draw_caption(buffer, area, win32::WindowText(w).view(), c->font, c->caption);
        break;
      case ControlKind::kPictureBox:
        // A picture smaller than the box stands in its centre.
        draw_picture(buffer, c->picture, (area.right - c->picture.width) / 2,
                     (area.bottom - c->picture.height) / 2);
        break;
      case ControlKind::kShapeBox: {
        // The divider: a line along the box's longer side, through its middle.
        Gdi<HPEN> pen(CreatePen(PS_SOLID, 1, c->line_colour));
        HGDIOBJ old = SelectObject(buffer, pen.get());
        if (area.bottom >= area.right) {
          MoveToEx(buffer, area.right / 2, 0, nullptr);
          LineTo(buffer, area.right / 2, area.bottom);
        } else {
          MoveToEx(buffer, 0, area.bottom / 2, nullptr);
          LineTo(buffer, area.right, area.bottom / 2);
        }
        SelectObject(buffer, old);
        break;
      }
      default:
        break;
    }
  });
}

HBRUSH Win32WindowSystem::State::control_colours(HDC dc, HWND child, UINT message) {
  auto [w, c] = control_or_parent(child);
  if (!c) return nullptr;
  // Fields and lists sit on the window colour; everything else on its form's.
  const bool field = message == WM_CTLCOLOREDIT || message == WM_CTLCOLORLISTBOX;
  const Form* f = form(c->form);
  const COLORREF beneath = field ? GetSysColor(COLOR_WINDOW) : (f ? f->background : GetSysColor(COLOR_BTNFACE));
  const COLORREF background = colour_or(c->background, beneath);
  SetTextColor(dc, c->text_colour);
  SetBkColor(dc, background);
  return brush(background);
}

void Win32WindowSystem::State::draw_checked_item(const DRAWITEMSTRUCT& item) {
  if (item.itemID == static_cast<UINT>(-1)) return;
  const Control* c = control(item.hwndItem);
  HDC dc = item.hDC;
  const bool selected = (item.itemState & ODS_SELECTED) != 0;
  RECT row = item.rcItem;
  FillRect(dc, &row, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  const int box_top = row.top + (row.bottom - row.top - kCheckBoxSize) / 2;
  RECT box{row.left + kCheckMargin, box_top, row.left + kCheckMargin + kCheckBoxSize,
           box_top + kCheckBoxSize};
  const bool ticked = SendMessageW(item.hwndItem, LB_GETITEMDATA, item.itemID, 0) != 0;
  DrawFrameControl(dc, &box, DFC_BUTTON, DFCS_BUTTONCHECK | DFCS_FLAT | (ticked ? DFCS_CHECKED : 0));
  const auto length = SendMessageW(item.hwndItem, LB_GETTEXTLEN, item.itemID, 0);
  std::wstring text(static_cast<std::size_t>(length > 0 ? length : 0) + 1, L'\0');
  text.resize(static_cast<std::size_t>(
      std::max<LRESULT>(0, SendMessageW(item.hwndItem, LB_GETTEXT, item.itemID,
                                        reinterpret_cast<LPARAM>(text.data())))));
  RECT text_area = row;
  text_area.left = box.right + kCheckMargin;
  HGDIOBJ old = SelectObject(dc, c && c->font ? c->font : default_font.get());
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &text_area,
            DT_NOPREFIX | DT_SINGLELINE | DT_VCENTER | DT_LEFT);
  SelectObject(dc, old);
  if (item.itemState & ODS_FOCUS) DrawFocusRect(dc, &row);
}

// tab_order returns positions in `places`, which also index `children` because create_control
// appends to both together.
std::vector<HWND> Win32WindowSystem::State::focus_order(const Form& f) const {
  std::vector<HWND> order;
  for (std::size_t i : tab_order(f.places)) order.push_back(f.children[i]);
  return order;
}

namespace {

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

}  // namespace

// Tab and Shift+Tab move the focus in the window's Tab order, round from
// the last control to the first; Enter clicks the button that has the
// focus. Everything else is left to the dialog manager, which would walk
// the controls in their stored order.
bool Win32WindowSystem::State::dialog_key(HWND root, const MSG& msg) {
  if (msg.message != WM_KEYDOWN || (msg.wParam != VK_TAB && msg.wParam != VK_RETURN)) return false;
  const Form* f = form(root);
  const HWND focus = GetFocus();
  if (!f || !focus || (focus != root && !IsChild(root, focus))) return false;
  const LRESULT wants =
      SendMessageW(msg.hwnd, WM_GETDLGCODE, msg.wParam, reinterpret_cast<LPARAM>(&msg));
  if (wants & DLGC_WANTMESSAGE) return false;
  const auto [current, c] = control_or_parent(focus);
  if (msg.wParam == VK_RETURN) {
    if (!c || c->kind != ControlKind::kButton) return false;
    SendMessageW(root, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(current), BN_CLICKED),
                 reinterpret_cast<LPARAM>(current));
    return true;
  }
  if (wants & DLGC_WANTTAB) return false;
  const bool back = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
  const std::vector<HWND> order = focus_order(*f);
  const std::size_t n = order.size();
  if (n == 0) return true;
  // From outside the order (the window itself has the focus) the first
  // step lands on the first control, or with Shift on the last.
  std::size_t at =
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

namespace {

void toggle_check(HWND list, int index) {
  if (index < 0) return;
  const LRESULT ticked = SendMessageW(list, LB_GETITEMDATA, static_cast<WPARAM>(index), 0);
  SendMessageW(list, LB_SETITEMDATA, static_cast<WPARAM>(index), ticked ? 0 : 1);
  RECT row{};
  if (SendMessageW(list, LB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&row)) !=
      LB_ERR) {
    InvalidateRect(list, &row, FALSE);
  }
}

// The checked list box: a click on an item's box, or Space, turns its check
// mark on or off; everything else is the list box's own behaviour.
LRESULT CALLBACK checked_list_proc(HWND list, UINT message, WPARAM wparam, LPARAM lparam,
                                   UINT_PTR, DWORD_PTR) {
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      const LRESULT hit = SendMessageW(list, LB_ITEMFROMPOINT, 0, lparam);
      if (HIWORD(hit) == 0 && GET_X_LPARAM(lparam) < kCheckMargin * 2 + kCheckBoxSize) {
        toggle_check(list, LOWORD(hit));
      }
      break;
    }
    case WM_KEYDOWN:
      if (wparam == VK_SPACE) {
        toggle_check(list, static_cast<int>(SendMessageW(list, LB_GETCURSEL, 0, 0)));
      }
      break;
    case WM_NCDESTROY:
      RemoveWindowSubclass(list, checked_list_proc, kCheckedListSubclass);
      break;
    default:
      break;
  }
  return DefSubclassProc(list, message, wparam, lparam);
}

LRESULT CALLBACK form_proc(HWND w, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) attach_state(w, lparam);
  Win32WindowSystem::State* s = state_of(w);
  Win32WindowSystem::State::Form* f = s ? s->form(w) : nullptr;
  if (!s || !f) return DefWindowProcW(w, message, wparam, lparam);
  switch (message) {
    case WM_ERASEBKGND:
      return 1;  // WM_PAINT covers everything, through a back buffer
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(w, &ps);
      const RECT& area = ps.rcPaint;
      win32::BackBuffer buffer(dc, area.right - area.left, area.bottom - area.top);
      if (dc && buffer.ok()) {
        POINT old{};
        SetViewportOrgEx(buffer.dc(), -area.left, -area.top, &old);
        s->paint_form(w, buffer.dc(), area);
        SetViewportOrgEx(buffer.dc(), old.x, old.y, nullptr);
        buffer.copy_to(dc, area.left, area.top);
      }
      EndPaint(w, &ps);
      return 0;
    }
    case WM_PRINTCLIENT: {
      RECT client{};
      GetClientRect(w, &client);
      s->paint_form(w, reinterpret_cast<HDC>(wparam), client);
      return 0;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
      if (HBRUSH b = s->control_colours(reinterpret_cast<HDC>(wparam),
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
      const auto* c = s->control(item->hwndItem);
      if (item->CtlType == ODT_LISTBOX && c && c->kind == ControlKind::kCheckedListBox) {
        s->draw_checked_item(*item);
        return TRUE;
      }
      break;
    }
    case WM_COMMAND: {
      const HWND from = reinterpret_cast<HWND>(lparam);
      const auto* c = from ? s->control(from) : nullptr;
      if (c && c->kind == ControlKind::kButton && HIWORD(wparam) == BN_CLICKED && s->sink) {
        s->sink->clicked(handle_of(from));
      }
      // A combo box selects its text when it takes the focus and would keep
      // it shown when left, so that every field passed by Tab looked
      // selected: the selection goes with the focus.
      if (c && c->kind == ControlKind::kComboBox && HIWORD(wparam) == CBN_KILLFOCUS) {
        SendMessageW(from, CB_SETEDITSEL, 0, MAKELPARAM(0xFFFF, 0));
      }
      return 0;
    }
    case WM_SETCURSOR:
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
      } else if (f->focus && IsWindow(f->focus)) {
        SetFocus(f->focus);
        return 0;
      }
      break;
    case WM_DESTROY:
      if (s->sink) s->sink->destroyed(handle_of(w));
      return 0;
    case WM_NCDESTROY:
      // The controls are gone by now; their fonts stay in the cache.
      for (auto it = s->controls.begin(); it != s->controls.end();) {
        it = it->second.form == w ? s->controls.erase(it) : std::next(it);
      }
      if (s->last_shown == w) s->last_shown = nullptr;
      s->forms.erase(w);
      SetWindowLongPtrW(w, GWLP_USERDATA, 0);
      break;
    default:
      break;
  }
  return DefWindowProcW(w, message, wparam, lparam);
}

// The kernel's own controls: label, picture box, shape box.
LRESULT CALLBACK kernel_control_proc(HWND w, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) attach_state(w, lparam);
  Win32WindowSystem::State* s = state_of(w);
  auto* c = s ? s->control(w) : nullptr;
  LRESULT result = 0;
  if (win32::on_text_or_font_message(w, message, wparam, lparam, c ? &c->font : nullptr, result)) {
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
      win32::on_paint_message(w, message, wparam, [&](HDC dc) { s->paint_control(w, dc); });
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

// A combo box's height when closed is its selection field's height plus
// its frame, which depends on the theme: size the field so that the closed
// box is exactly the stored height, correcting from what the box measures,
// since platforms differ in what the item height they report includes.
// `known` is a field height that fitted a box of the same font and height
// before (CB_ERR: none yet): one setting then does, where measuring from
// the reported height takes two or three (each a layout of the box).
// Returns the field height that fits, or CB_ERR.
LRESULT fit_closed_height(HWND combo, int stored_height, LRESULT known) {
  LRESULT requested = known;
  if (requested == CB_ERR) {
    requested = SendMessageW(combo, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0);
  } else {
    SendMessageW(combo, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), requested);
  }
  for (int attempt = 0; attempt < 4 && requested != CB_ERR; ++attempt) {
    RECT closed{};
    GetWindowRect(combo, &closed);
    const LONG error = stored_height - (closed.bottom - closed.top);
    if (error == 0) return requested;
    if (requested + error < 1) return CB_ERR;
    requested += error;
    SendMessageW(combo, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), requested);
  }
  return CB_ERR;
}

}  // namespace

void Win32WindowSystem::State::fit_combo_box(HWND combo, HFONT font, int stored_height) {
  const auto key = std::make_pair(font, stored_height);
  const auto known = combo_field_heights.find(key);
  const LRESULT fitted = fit_closed_height(
      combo, stored_height, known == combo_field_heights.end() ? CB_ERR : known->second);
  if (fitted != CB_ERR) combo_field_heights[key] = fitted;
}

namespace {

// The list's rows are as high as its font needs, and never lower than a check box.
void fit_item_height(HWND list, HFONT font) {
  HDC dc = GetDC(list);
  if (!dc) return;
  HGDIOBJ old = SelectObject(dc, font);
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  SelectObject(dc, old);
  ReleaseDC(list, dc);
  const LONG height = std::max<LONG>(metrics.tmHeight + 2, kCheckBoxSize + 2);
  SendMessageW(list, LB_SETITEMHEIGHT, 0, height);
}

}  // namespace

Win32WindowSystem::Win32WindowSystem(HINSTANCE kernel, const UnitLibrary* extended)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.instance = kernel;
  wchar_t path[MAX_PATH];
  const DWORD n = GetEnvironmentVariableW(L"KV_RUNTIME_TRACE", path, MAX_PATH);
  if (n > 0 && n < MAX_PATH) {
    s.trace_file.reset(CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (GetEnvironmentVariableW(L"KV_RUNTIME_TRACE_CLOCK", nullptr, 0) > 0) {
      QueryPerformanceFrequency(&s.clock_frequency);
    }
  }
  trace("window system");
  if (extended && extended->layout == kUnitLibraryLayout) {
    for (std::uint32_t i = 0; i < extended->unit_count; ++i) {
      if (extended->units[i].unit_number == 5) s.transparent_label_class = extended->units[i].window_class;
    }
  }

  for (const ClassRow& settings : kClasses) {
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof cls;
    cls.lpfnWndProc = settings.proc;
    cls.hInstance = kernel;
    cls.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    cls.lpszClassName = settings.name;
    RegisterClassExW(&cls);  // already there when a second system is made: fine
  }

  LOGFONTW lf{};
  lf.lfHeight = kDefaultHeight;
  lf.lfWeight = FW_NORMAL;
  lf.lfCharSet = GB2312_CHARSET;
  lf.lfOutPrecision = OUT_DEFAULT_PRECIS;
  lf.lfClipPrecision = CLIP_DEFAULT_PRECIS;
  lf.lfQuality = DEFAULT_QUALITY;
  lf.lfPitchAndFamily = DEFAULT_PITCH | FF_DONTCARE;
  std::wstring(kDefaultFace).copy(lf.lfFaceName, LF_FACESIZE - 1);
  s.default_font.reset(CreateFontIndirectW(&lf));
}

Win32WindowSystem::~Win32WindowSystem() {
  State& s = *state_;
  s.sink = nullptr;
  std::vector<HWND> open;
  for (const auto& [w, form] : s.forms) open.push_back(w);
  for (HWND w : open) DestroyWindow(w);
  for (const ClassRow& settings : kClasses) UnregisterClassW(settings.name, s.instance);
  s.wic.reset();
  if (s.com_ready) s.codecs.uninitialize();
}

Handle Win32WindowSystem::create_window(const WindowSettings& settings) {
  State& s = *state_;
  trace("create window");
  State::Form form;
  form.background = colour_or(settings.background, GetSysColor(COLOR_BTNFACE));
  form.close_on_escape = settings.close_on_escape;
  form.moved_by_dragging = settings.moved_by_dragging;
  if (!settings.picture.empty()) {
    if (auto picture = s.decode(settings.picture)) {
      form.picture = std::move(*picture);
    } else {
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
  const std::wstring caption = wide_from_gbk(settings.caption);
  // The messages sent during creation take the default path: the form's
  // state is filed once the window exists.
  HWND w = CreateWindowExW(WS_EX_CONTROLPARENT, kFormClass, caption.c_str(), style,
                           settings.geometry.left, settings.geometry.top, settings.geometry.width,
                           settings.geometry.height, nullptr, nullptr, s.instance, &s);
  if (!w) return 0;
  s.forms.emplace(w, std::move(form));
  return handle_of(w);
}

Handle Win32WindowSystem::create_control(Handle window, const ControlSettings& settings) {
  State& s = *state_;
  const HWND parent = hwnd_of(window);
  State::Form* form = s.form(parent);
  if (!form) return 0;

  const wchar_t* cls = nullptr;
  // Overlapping siblings (the divider runs beneath a list) do not paint over each other.
  DWORD style = WS_CHILD | WS_CLIPSIBLINGS;
  DWORD ex_style = 0;
  int height = settings.geometry.height;
  switch (settings.kind) {
    case ControlKind::kLabel: cls = kLabelClass; break;
    case ControlKind::kTransparentLabel: cls = s.transparent_label_class; break;
    case ControlKind::kPictureBox: cls = kPictureBoxClass; break;
    case ControlKind::kShapeBox: cls = kShapeBoxClass; break;
    case ControlKind::kEditBox:
      cls = L"EDIT";
      style |= ES_AUTOHSCROLL | ES_LEFT;
      ex_style = WS_EX_CLIENTEDGE;
      break;
    case ControlKind::kComboBox:
      cls = L"COMBOBOX";
      style |= CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL;
      height += kComboListHeight;  // the height given on creation includes the list
      break;
    case ControlKind::kCheckBox:
      cls = L"BUTTON";
      style |= BS_AUTOCHECKBOX | BS_MULTILINE | BS_VCENTER;
      break;
    case ControlKind::kCheckedListBox:
      cls = L"LISTBOX";
      style |= LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL;
      ex_style = WS_EX_CLIENTEDGE;
      break;
    case ControlKind::kButton:
      cls = L"BUTTON";
      style |= BS_PUSHBUTTON;
      break;
  }
  if (!cls) return 0;
  if (settings.visible) style |= WS_VISIBLE;
  if (settings.tab_stop) style |= WS_TABSTOP;

  State::Control control;
  control.form = parent;
  control.kind = settings.kind;
  control.text_colour = colour_or(settings.text_colour, GetSysColor(COLOR_WINDOWTEXT));
  control.background = settings.background;
  control.line_colour = colour_or(settings.line_colour, RGB(255, 0, 0));
  control.font = s.font(settings.font);
  control.caption = {control.text_colour, settings.wrap, settings.centre_vertically};
  if (settings.cursor != forms::kCursorArrow) {
    control.cursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(settings.cursor));
  }

  const std::wstring caption = wide_from_gbk(settings.caption);
  const int id = form->next_control_id++;
  HWND w = CreateWindowExW(ex_style, cls, caption.c_str(), style, settings.geometry.left,
                           settings.geometry.top, settings.geometry.width, height, parent,
                           reinterpret_cast<HMENU>(static_cast<std::intptr_t>(id)), s.instance, &s);
  if (!w) return 0;
  HFONT font = control.font;
  s.controls.emplace(w, std::move(control));
  form->children.push_back(w);
  form->places.push_back(tab_place(settings));
  SendMessageW(w, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);

  switch (settings.kind) {
    case ControlKind::kTransparentLabel:
      SendMessageW(w, kSetTextStyleMessage, colour_or(settings.text_colour, 0),
                   (settings.wrap ? kTextWraps : 0) | (settings.centre_vertically ? kTextCentredVertically : 0));
      break;
    case ControlKind::kComboBox:
      for (const auto& item : settings.items) {
        SendMessageW(w, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide_from_gbk(item).c_str()));
      }
      if (settings.selected_item) SendMessageW(w, CB_SETCURSEL, *settings.selected_item, 0);
      s.fit_combo_box(w, font, settings.geometry.height);
      break;
    case ControlKind::kCheckedListBox:
      for (const auto& item : settings.items) {
        SendMessageW(w, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide_from_gbk(item).c_str()));
      }
      if (settings.selected_item) SendMessageW(w, LB_SETCURSEL, *settings.selected_item, 0);
      fit_item_height(w, font);
      SetWindowSubclass(w, checked_list_proc, kCheckedListSubclass, 0);
      break;
    default:
      break;
  }
  return handle_of(w);
}

void Win32WindowSystem::show(Handle window) {
  State& s = *state_;
  const HWND w = hwnd_of(window);
  if (!s.form(w)) return;
  ShowWindow(w, SW_SHOW);
  trace("mapped");
  UpdateWindow(w);
  trace("painted");
  SetForegroundWindow(w);
  // The focus starts on the first control in Tab order, or on the window.
  const std::vector<HWND> order = s.focus_order(*s.form(w));
  SetFocus(order.empty() ? w : order.front());
  s.last_shown = w;
}

void Win32WindowSystem::destroy(Handle window) {
  const HWND w = hwnd_of(window);
  // The lookup keeps handles that are not forms, controls among them, from reaching DestroyWindow.
  if (state_->form(w)) DestroyWindow(w);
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

// Both messages answer -1 when nothing is current, as in a combo box whose text was typed in.
// Other kinds of control keep the initial -1.
std::int32_t Win32WindowSystem::current_item(Handle control) {
  const HWND w = hwnd_of(control);
  const State::Control* c = state_->control(w);
  if (!c) return -1;
  LRESULT item = -1;
  if (c->kind == ControlKind::kCheckedListBox) item = SendMessageW(w, LB_GETCURSEL, 0, 0);
  if (c->kind == ControlKind::kComboBox) item = SendMessageW(w, CB_GETCURSEL, 0, 0);
  return item < 0 ? -1 : static_cast<std::int32_t>(item);
}

// Answers for check boxes only; a checked list box gives false whatever its rows show.
bool Win32WindowSystem::checked(Handle control) {
  const HWND w = hwnd_of(control);
  const State::Control* c = state_->control(w);
  return c && c->kind == ControlKind::kCheckBox &&
         SendMessageW(w, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

bool Win32WindowSystem::background_shown(Handle window) {
  const State::Form* form = state_->form(reinterpret_cast<HWND>(window));
  return !form || !form->picture_failed;
}

bool Win32WindowSystem::set_picture(Handle control, std::span<const std::uint8_t> file) {
  const HWND w = hwnd_of(control);
  State::Control* c = state_->control(w);
  if (!c || c->kind != ControlKind::kPictureBox) return false;
  InvalidateRect(w, nullptr, FALSE);
  if (file.empty()) {
    c->picture = {};
    return true;
  }
  auto picture = state_->decode(file);
  c->picture = picture ? std::move(*picture) : Picture{};
  return picture.has_value();
}

namespace {

// The program's active window, or the one shown last, owns its message boxes.
HWND message_owner(Win32WindowSystem::State& s) {
  HWND active = GetActiveWindow();
  if (active && s.form(active)) return active;
  return s.last_shown;
}

}  // namespace

void Win32WindowSystem::message_box(std::string_view text_gbk, std::string_view title_gbk) {
  MessageBoxW(message_owner(*state_), wide_from_gbk(text_gbk).c_str(),
              wide_from_gbk(title_gbk).c_str(), MB_OK);
}

void Win32WindowSystem::runtime_message(std::string_view utf8) {
  MessageBoxW(message_owner(*state_), wide_from_utf8(utf8).c_str(), L"Error", MB_OK | MB_ICONERROR);
}

void Win32WindowSystem::end_program(std::uint32_t exit_code) { ExitProcess(exit_code); }

void Win32WindowSystem::run(EventSink& sink) {
  State& s = *state_;
  s.sink = &sink;
  s.quitting = false;
  MSG msg;
  while (!s.quitting && GetMessageW(&msg, nullptr, 0, 0) > 0) {
    const HWND root = msg.hwnd ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
    const State::Form* form = root ? s.form(root) : nullptr;
    if (form && msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE && form->close_on_escape) {
      DestroyWindow(root);
      continue;
    }
    if (form && s.dialog_key(root, msg)) continue;
    if (form && IsDialogMessageW(root, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  s.sink = nullptr;
}

void Win32WindowSystem::quit() { state_->quitting = true; }

void Win32WindowSystem::trace(std::string_view line) {
  HANDLE file = state_->trace_file.get();
  if (!file || file == INVALID_HANDLE_VALUE) return;
  std::string out(line);
  if (state_->clock_frequency.QuadPart > 0) {
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    const auto tenths = now.QuadPart * 10000 / state_->clock_frequency.QuadPart;
    out += '\t' + std::to_string(tenths / 10) + '.' + std::to_string(tenths % 10);
  }
  out += '\n';
  DWORD written = 0;
  WriteFile(file, out.data(), static_cast<DWORD>(out.size()), &written, nullptr);
}

}  // namespace kv::runtime
