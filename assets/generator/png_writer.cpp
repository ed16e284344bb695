// PNG files of our own making: scanlines, the zlib stream (deflated, or
// split into a deflated head and a stored tail to reach an exact size) and
// the chunks around them.
#include "assets/generator/png_writer.h"

#include <zlib.h>

#include <cstdlib>
#include <string>

namespace kv::art {
namespace {

void put_be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

void put_chunk(std::vector<std::uint8_t>& out, const char* type,
               const std::vector<std::uint8_t>& data) {
  put_be32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  const uLong crc = crc32(0, out.data() + start, static_cast<uInt>(out.size() - start));
  put_be32(out, static_cast<std::uint32_t>(crc));
}

// Scanlines with a filter byte each. Filter 0 (none) suits flat dialog
// pictures; filter 2 (up) suits badges with vertical gradients. The caller
// picks by compressed size.
std::vector<std::uint8_t> scanlines(const Canvas& c, PngColour colour, std::uint8_t filter) {
  const int bpp = colour == PngColour::rgba ? 4 : 3;
  const std::size_t stride = static_cast<std::size_t>(c.width()) * bpp;
  std::vector<std::uint8_t> out, prev(stride, 0), row(stride);
  for (int y = 0; y < c.height(); ++y) {
    for (int x = 0; x < c.width(); ++x) {
      const Rgba p = c.get(x, y);
      std::uint8_t* q = row.data() + static_cast<std::size_t>(x) * bpp;
      q[0] = p.r, q[1] = p.g, q[2] = p.b;
      if (bpp == 4) q[3] = p.a;
    }
    out.push_back(filter);
    for (std::size_t i = 0; i < stride; ++i) {
      out.push_back(filter == 2 ? static_cast<std::uint8_t>(row[i] - prev[i]) : row[i]);
    }
    prev = row;
  }
  return out;
}

// Raw deflate of data at level 9, ending on a byte boundary (sync flush)
// without a final block, so that more blocks can follow. The output buffer
// holds the worst case and the sync marker, so one call takes all input.
Result<std::vector<std::uint8_t>> deflate_open(const std::vector<std::uint8_t>& data,
                                               std::size_t n) {
  z_stream zs{};
  if (deflateInit2(&zs, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
    return make_error(ErrorCode::kInternal, "png: zlib's deflate did not start");
  }
  std::vector<std::uint8_t> out(deflateBound(&zs, n) + 16);
  zs.next_in = const_cast<Bytef*>(data.data());
  zs.avail_in = static_cast<uInt>(n);
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&zs, Z_SYNC_FLUSH);
  const bool complete = status == Z_OK && zs.avail_in == 0;
  out.resize(zs.total_out);
  deflateEnd(&zs);
  if (!complete)
    return make_error(ErrorCode::kInternal,
                      "png: zlib's deflate failed (" + std::to_string(status) + ")");
  return out;
}

// A zlib stream of data: the first n - tail bytes deflated, the last tail
// bytes in stored blocks, the last of them final.
Result<std::vector<std::uint8_t>> zlib_stream(const std::vector<std::uint8_t>& data,
                                              std::size_t tail) {
  std::vector<std::uint8_t> out = {0x78, 0xDA};
  const std::size_t head = data.size() - tail;
  const auto body = deflate_open(data, head);
  if (!body) return body.error();
  out.insert(out.end(), body.value().begin(), body.value().end());
  std::size_t pos = head;
  do {
    const std::size_t len = std::min<std::size_t>(65535, data.size() - pos);
    const bool last = pos + len == data.size();
    out.push_back(last ? 1 : 0);
    out.push_back(static_cast<std::uint8_t>(len));
    out.push_back(static_cast<std::uint8_t>(len >> 8));
    out.push_back(static_cast<std::uint8_t>(~len));
    out.push_back(static_cast<std::uint8_t>(~len >> 8));
    out.insert(out.end(), data.begin() + static_cast<long>(pos),
               data.begin() + static_cast<long>(pos + len));
    pos += len;
  } while (pos < data.size());
  put_be32(out,
           static_cast<std::uint32_t>(adler32(1, data.data(), static_cast<uInt>(data.size()))));
  return out;
}

// Moves bytes from the deflated head into the stored tail until the stream
// is exactly target bytes long. The deflated size of a prefix changes by a
// few bytes at most per byte moved, so a step of (target - length) converges;
// near the goal it walks one byte at a time.
Result<std::vector<std::uint8_t>> exact_zlib(const std::vector<std::uint8_t>& data,
                                             std::size_t target) {
  std::size_t tail = 0;
  for (int round = 0; round < 4000; ++round) {
    auto stream = zlib_stream(data, tail);
    if (!stream) return stream.error();
    auto& z = stream.value();
    if (z.size() == target) return std::move(z);
    if (z.size() > target && tail == 0) {
      return make_error(ErrorCode::kInternal, "png: the drawing needs " + std::to_string(z.size()) +
                                                  " bytes of IDAT, more than " +
                                                  std::to_string(target));
    }
    const long step = static_cast<long>(target) - static_cast<long>(z.size());
    const long next = static_cast<long>(tail) + (std::labs(step) > 8 ? step : (step > 0 ? 1 : -1));
    if (next < 0 || static_cast<std::size_t>(next) > data.size()) break;
    tail = static_cast<std::size_t>(next);
  }
  return make_error(ErrorCode::kInternal,
                    "png: no split of the zlib stream gives " + std::to_string(target) + " bytes");
}

}  // namespace

Result<std::vector<std::uint8_t>> encode_png(const Canvas& canvas, PngColour colour,
                                             std::optional<std::size_t> exact_size) {
  std::vector<std::uint8_t> best_raw, idat;
  for (std::uint8_t filter : {std::uint8_t{0}, std::uint8_t{2}}) {
    auto raw = scanlines(canvas, colour, filter);
    auto z = zlib_stream(raw, 0);
    if (!z) return z.error();
    if (idat.empty() || z.value().size() < idat.size()) {
      idat = std::move(z.value());
      best_raw = std::move(raw);
    }
  }
  if (exact_size) {
    if (*exact_size < kPngFixedBytes)
      return make_error(ErrorCode::kInternal, "png: exact size too small");
    auto z = exact_zlib(best_raw, *exact_size - kPngFixedBytes);
    if (!z) return z.error();
    idat = std::move(z.value());
  }

  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::uint8_t> ihdr;
  put_be32(ihdr, static_cast<std::uint32_t>(canvas.width()));
  put_be32(ihdr, static_cast<std::uint32_t>(canvas.height()));
  ihdr.insert(ihdr.end(),
              {8, static_cast<std::uint8_t>(colour == PngColour::rgba ? 6 : 2), 0, 0, 0});
  put_chunk(out, "IHDR", ihdr);
  put_chunk(out, "sRGB", {0});
  std::vector<std::uint8_t> gama;
  put_be32(gama, 45455);
  put_chunk(out, "gAMA", gama);
  std::vector<std::uint8_t> phys;
  put_be32(phys, 3780);  // 96 pixels per inch
  put_be32(phys, 3780);
  phys.push_back(1);
  put_chunk(out, "pHYs", phys);
  put_chunk(out, "IDAT", idat);
  put_chunk(out, "IEND", {});
  return out;
}

}  // namespace kv::art
