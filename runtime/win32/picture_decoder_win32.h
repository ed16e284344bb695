// Pictures of the runtime's windows: a PNG or BMP file decoded through the
// system's imaging codecs (COM), as a bitmap with premultiplied alpha, and
// drawn with its alpha over what lies beneath.
#pragma once

#include <wincodec.h>
#include <windows.h>

#include <cstdint>
#include <optional>
#include <span>

#include "runtime/win32/gdi_cache_win32.h"

namespace kv::runtime::win32 {

// A decoded picture: a top-down 32-bit DIB with premultiplied alpha.
struct Picture {
  Gdi<HBITMAP> bitmap;
  int width = 0, height = 0;
  explicit operator bool() const { return bitmap != nullptr; }
};

void draw_picture(HDC dc, const Picture& picture, int x, int y);

// COM and the codecs come from their system libraries with the first
// picture, not with the kernel: ole32 and windowscodecs bring seven
// libraries more, and the editor window, shown first, has no picture.
class PictureDecoder {
 public:
  PictureDecoder() = default;
  ~PictureDecoder() { close(); }
  PictureDecoder(const PictureDecoder&) = delete;
  PictureDecoder& operator=(const PictureDecoder&) = delete;

  // The picture of a PNG or BMP file within the picture bound; nullopt when
  // it does not decode, or the codecs are not there.
  std::optional<Picture> decode(std::span<const std::uint8_t> file);
  // Releases the codecs' factory and ends COM on this thread, if decode()
  // started it. Never to be called under the loader lock.
  void close();

 private:
  bool start();

  struct Functions {
    decltype(&CoInitializeEx) initialize = nullptr;
    decltype(&CoCreateInstance) create_instance = nullptr;
    decltype(&CoUninitialize) uninitialize = nullptr;
    decltype(&WICConvertBitmapSource) convert = nullptr;
  };
  Functions com_;
  bool tried_ = false, ready_ = false;
  IWICImagingFactory* factory_ = nullptr;
};

}  // namespace kv::runtime::win32
