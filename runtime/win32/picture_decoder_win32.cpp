// Picture files through the imaging codecs.
#include "runtime/win32/picture_decoder_win32.h"

#include <string>

#include "runtime/core/picture_header.h"
#include "runtime/win32/system_library_win32.h"

namespace kv::runtime::win32 {
namespace {

template <typename F>
F function(HMODULE module, const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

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

}  // namespace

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

bool PictureDecoder::start() {
  if (tried_) return ready_;
  tried_ = true;
  const HMODULE ole = load_system_library(L"ole32.dll");
  const HMODULE codecs = load_system_library(L"windowscodecs.dll");
  if (!ole || !codecs) return false;
  com_.initialize = function<decltype(&CoInitializeEx)>(ole, "CoInitializeEx");
  com_.create_instance = function<decltype(&CoCreateInstance)>(ole, "CoCreateInstance");
  com_.uninitialize = function<decltype(&CoUninitialize)>(ole, "CoUninitialize");
  com_.convert = function<decltype(&WICConvertBitmapSource)>(codecs, "WICConvertBitmapSource");
  if (!com_.initialize || !com_.create_instance || !com_.uninitialize || !com_.convert) {
    return false;
  }
  // S_FALSE (COM was started on this thread already) also wants its
  // CoUninitialize.
  if (FAILED(com_.initialize(nullptr, COINIT_APARTMENTTHREADED))) return false;
  ready_ = true;
  if (FAILED(com_.create_instance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IWICImagingFactory, reinterpret_cast<void**>(&factory_)))) {
    factory_ = nullptr;
  }
  return true;
}

void PictureDecoder::close() {
  if (factory_) factory_->Release();
  factory_ = nullptr;
  if (ready_) com_.uninitialize();
  ready_ = false;
}

std::optional<Picture> PictureDecoder::decode(std::span<const std::uint8_t> file) {
  // Only a PNG or BMP within the picture bound reaches the codecs, so no
  // picture can ask them for more memory than the bound gives.
  const auto header = read_picture_header(file);
  if (!header) return std::nullopt;
  if (!start() || !factory_) return std::nullopt;
  Com<IWICStream> stream;
  Com<IWICBitmapDecoder> decoder;
  Com<IWICBitmapFrameDecode> frame;
  Com<IWICBitmapSource> pixels;
  if (FAILED(factory_->CreateStream(stream.out())) ||
      FAILED(stream->InitializeFromMemory(const_cast<BYTE*>(file.data()),
                                          static_cast<DWORD>(file.size()))) ||
      FAILED(factory_->CreateDecoderFromStream(stream.get(), nullptr,
                                               WICDecodeMetadataCacheOnDemand, decoder.out())) ||
      FAILED(decoder->GetFrame(0, frame.out())) ||
      FAILED(com_.convert(GUID_WICPixelFormat32bppPBGRA, frame.get(), pixels.out()))) {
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

}  // namespace kv::runtime::win32
