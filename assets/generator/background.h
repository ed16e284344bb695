// The display window's background picture: the processor page of a classic
// dialog with empty value boxes under the window's transparent labels.
#pragma once

#include "assets/generator/canvas.h"
#include "assets/generator/text.h"

namespace kv::art {

inline constexpr int kBackgroundWidth = 469;
inline constexpr int kBackgroundHeight = 464;
inline constexpr std::size_t kBackgroundFileSize = 14376;

// Colours the tests sample.
inline constexpr Rgba kDialogFace = rgb(0xF0F0F0);
inline constexpr Rgba kBoxInterior = rgb(0xFFFFFF);

Canvas draw_background(const Fonts& fonts);

}  // namespace kv::art
