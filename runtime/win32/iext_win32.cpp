// Library 2 (iext.fne): tells the kernel who it is through GetUnitLibrary
// and registers, when the kernel starts it, the window class of the one
// unit kind it adds: the transparent label, which draws only its caption
// over whatever lies beneath it and nothing outside its rectangle.
#include <windows.h>

#include <new>

#include "image/abi.h"
#include "image/program_image.h"
#include "runtime/core/unit_library.h"
#include "runtime/win32/control_paint_win32.h"
#include "runtime/win32/window_classes.h"

namespace {

using kv::runtime::kSetTextStyleMessage;
using kv::runtime::kTextCentredVertically;
using kv::runtime::kTextWraps;

constexpr wchar_t kTransparentLabelClass[] = KV_TRANSPARENT_LABEL_CLASS;
constexpr std::uint32_t kTransparentLabelUnit =
    kv::abi::unit_number(kv::abi::UnitType::kTransparentLabel);

const kv::runtime::UnitClass kUnits[] = {{kTransparentLabelUnit, kTransparentLabelClass}};
std::uint32_t __stdcall start_units();
void __stdcall end_units();
const kv::runtime::UnitLibrary kLibrary = {kv::runtime::kUnitLibraryLayout,
                                           "iext",
                                           kv::image::kIextIdentifier,
                                           2,
                                           0,
                                           1,
                                           kUnits,
                                           start_units,
                                           end_units};
HINSTANCE g_instance = nullptr;
bool g_registered = false;

// What a label remembers besides its text, which the window itself keeps.
struct LabelState {
  HFONT font = nullptr;  // owned by whoever set it
  kv::runtime::win32::CaptionStyle style;
};

LabelState* state_of(HWND label) {
  return reinterpret_cast<LabelState*>(GetWindowLongPtrW(label, GWLP_USERDATA));
}

LRESULT CALLBACK transparent_label_proc(HWND label, UINT message, WPARAM wparam, LPARAM lparam) {
  LabelState* state = state_of(label);
  LRESULT result = 0;
  if (kv::runtime::win32::on_text_or_font_message(label, message, wparam, lparam,
                                                  state ? &state->font : nullptr, result)) {
    return result;
  }
  switch (message) {
    case WM_NCCREATE: {
      // From the process heap: this library links no C++ allocation code.
      void* block = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(LabelState));
      if (!block) return FALSE;
      auto* created = new (block) LabelState;
      SetWindowLongPtrW(label, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created));
      break;
    }
    case WM_NCDESTROY:
      SetWindowLongPtrW(label, GWLP_USERDATA, 0);
      if (state) {
        state->~LabelState();
        HeapFree(GetProcessHeap(), 0, state);
      }
      break;
    case WM_NCHITTEST:
      // The mouse goes to what lies beneath, as the label shows it.
      return HTTRANSPARENT;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
    case WM_PRINTCLIENT:
      if (!state) break;
      kv::runtime::win32::on_paint_message(label, message, wparam, [&](HDC dc) {
        kv::runtime::win32::paint_over_parent(
            label, dc, nullptr, [&](HDC buffer, const RECT& area) {
              kv::runtime::win32::draw_caption(buffer, area,
                                               kv::runtime::win32::WindowText(label).view(),
                                               state->font, state->style);
            });
      });
      return 0;
    case kSetTextStyleMessage:
      if (!state) return 0;
      state->style.colour = static_cast<COLORREF>(wparam);
      state->style.wraps = (lparam & kTextWraps) != 0;
      state->style.centred_vertically = (lparam & kTextCentredVertically) != 0;
      InvalidateRect(label, nullptr, FALSE);
      return 1;
    default:
      break;
  }
  return DefWindowProcW(label, message, wparam, lparam);
}

std::uint32_t __stdcall start_units() {
  if (g_registered) return 0;
  WNDCLASSEXW cls{};
  cls.cbSize = sizeof cls;
  // Global: the kernel creates labels under its own instance handle.
  cls.style = CS_GLOBALCLASS;
  cls.lpfnWndProc = transparent_label_proc;
  cls.hInstance = g_instance;
  cls.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  cls.lpszClassName = kTransparentLabelClass;
  if (RegisterClassExW(&cls) == 0) return GetLastError();
  g_registered = true;
  return 0;
}

void __stdcall end_units() {
  if (g_registered && UnregisterClassW(kTransparentLabelClass, g_instance)) g_registered = false;
}

}  // namespace

extern "C" __declspec(dllexport) const kv::runtime::UnitLibrary* __stdcall GetUnitLibrary() {
  return &kLibrary;
}

// Only what must happen under the loader lock: the instance is kept for
// start(), which registers the class on the kernel's request.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    g_instance = instance;
    DisableThreadLibraryCalls(instance);
  }
  return TRUE;
}
