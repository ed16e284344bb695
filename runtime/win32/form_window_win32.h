// The window classes of the kernel: the form window (titled or frameless,
// its background colour and picture, the events it reports) and the
// kernel's own controls (label, picture box, shape box), which paint
// themselves over their form.
#pragma once

#include <windows.h>

#include "base/result.h"

namespace kv::runtime::win32 {

inline constexpr wchar_t kFormClass[] = L"KvForm";
inline constexpr wchar_t kLabelClass[] = L"KvLabel";
inline constexpr wchar_t kPictureBoxClass[] = L"KvPictureBox";
inline constexpr wchar_t kShapeBoxClass[] = L"KvShapeBox";

// Registers the four classes under `instance` (a class that is there
// already, from a window system made before, serves as it is). The error
// names the class and the system's error number.
Status register_classes(HINSTANCE instance);
void unregister_classes(HINSTANCE instance);

}  // namespace kv::runtime::win32
