// The window classes of the kernel: the form window (titled or frameless,
// its background colour and picture, the events it reports) and the
// kernel's own controls (label, picture box, shape box), which paint
// themselves over their form.
#pragma once

#include <windows.h>

#include <vector>

#include "base/result.h"
#include "runtime/win32/window_classes.h"
#include "runtime/win32/window_system_win32.h"

namespace kv::runtime::win32 {

inline constexpr wchar_t kFormClass[] = KV_FORM_CLASS;
inline constexpr wchar_t kLabelClass[] = KV_LABEL_CLASS;
inline constexpr wchar_t kPictureBoxClass[] = KV_PICTURE_BOX_CLASS;
inline constexpr wchar_t kShapeBoxClass[] = KV_SHAPE_BOX_CLASS;

// Registers the four classes under `instance` (a class that is there
// already, from a window system made before, serves as it is). The error
// names the class and the system's error number.
Status register_classes(HINSTANCE instance);
void unregister_classes(HINSTANCE instance);

// The forms that `owner` owns are owned no more: closing the start window
// ends the user interface, which then closes the others (the system would
// destroy owned windows first).
void disown_forms(Win32WindowSystem::State& s, HWND owner);

// The visible forms that `owner` owns go back above it where they lie
// beneath it. The system keeps an owned window above its owner; Wine, with
// or without its desktop, puts an owner that is activated (clicked, or
// made the foreground window) above the windows it owns, in its own
// order and without a message to either window.
void keep_owned_above(Win32WindowSystem::State& s, HWND owner);

// Shows a form whose first frame on the screen is its finished frame and
// background: the form is layered and stays unseen until its attributes
// are set, which happens once the frame and the background (beneath the
// controls too) are painted; the controls paint over it after.
inline constexpr DWORD kFormExStyle = WS_EX_CONTROLPARENT | WS_EX_LAYERED;
void show_painted(HWND form);

// Paints every open form and its controls now, and hands the pixels to
// the screen, so that nothing of a closed message box stays drawn while
// compiled code holds the thread.
void repaint_now(const std::vector<HWND>& forms);

}  // namespace kv::runtime::win32
