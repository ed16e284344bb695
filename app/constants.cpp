// The constant pool's layout and its builder.
#include "app/constants.h"

#include <array>
#include <string>

#include "base/bytes.h"

namespace kv::constants {
namespace {

// "为了显示效果的逼真本窗口无标题，如需关闭窗口请按ESC键！" in GBK.
constexpr std::string_view kEscHintGbk =
    "\xce\xaa\xc1\xcb\xcf\xd4\xca\xbe\xd0\xa7\xb9\xfb\xb5\xc4\xb1\xc6\xd5\xe6\xb1\xbe"
    "\xb4\xb0\xbf\xda\xce\xde\xb1\xea\xcc\xe2\xa3\xac\xc8\xe7\xd0\xe8\xb9\xd8\xb1\xd5"
    "\xb4\xb0\xbf\xda\xc7\xeb\xb0\xb4\x45\x53\x43\xbc\xfc\xa3\xa1";

// Indexed by the numeric value of PictureKind, so the rows must keep the enum's order. The two bmp
// counts match 8-bit pixels with rows padded to 4 bytes, after 1078 bytes of headers and palette:
// 68 * 81 + 1078 = 6586 and 96 * 70 + 1078 = 7798. The png count does not follow from width and
// height, because its pixel data is compressed.
constexpr std::array<PictureShape, 3> kShapes{{
    {65, 81, 6586, "bmp"},
    {93, 70, 7798, "bmp"},
    {94, 70, 5371, "png"},
}};

// The byte-array constant's header: a 32-bit 1 and the byte count.
constexpr std::uint32_t kByteArrayHeader = 8;

std::vector<PoolItem> make_layout() {
  std::vector<PoolItem> items;
  std::uint32_t offset = 0;
  auto add = [&](PoolItem item) {
    item.offset = offset;
    offset += item.size;
    items.push_back(std::move(item));
  };
  auto text = [&](std::string_view name, std::string_view gbk) {
    add({std::string(name), ItemFormat::text, 0, static_cast<std::uint32_t>(gbk.size() + 1),
         std::string(gbk)});
  };
  auto number = [&](std::string_view name, double value) {
    add({std::string(name), ItemFormat::f64, 0, 8, {}, value});
  };
  text(kEscHint, kEscHintGbk);
  // What the generate handler adds to a position of the second and the
  // third logo list.
  number(kList2LogoBase, list_base(1));
  number(kList3LogoBase, list_base(2));
  for (int picture = 1; picture <= picture_count(); ++picture) {
    const auto n = picture_shape(picture_kind(picture)).byte_count;
    add({picture_name(picture), ItemFormat::byte_array, 0, kByteArrayHeader + n, {}, 0, picture});
  }
  text(kEmptyText, "");
  number(kTicksPerMhz, 1000000.0);
  for (auto name :
       {kKernel32, kQueryPerformanceFrequency, kQueryPerformanceCounter, kIsWow64Process}) {
    text(name, name);
  }
  return items;
}

// The size tests come first because std::equal and the indexing do no bounds check of their own.
bool has_signature(PictureKind kind, std::span<const std::uint8_t> file) {
  static constexpr std::uint8_t kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (kind == PictureKind::png_94x70) {
    return file.size() >= sizeof kPng && std::equal(std::begin(kPng), std::end(kPng), file.begin());
  }
  return file.size() >= 2 && file[0] == 'B' && file[1] == 'M';
}

}  // namespace

PictureKind picture_kind(int picture) {
  const LogoEntry* owner = picture_owner(picture);
  return owner != nullptr ? owner->kind : PictureKind::bmp_93x70;
}

const PictureShape& picture_shape(PictureKind kind) {
  return kShapes[static_cast<std::size_t>(kind)];
}

std::string picture_name(int picture) { return "logo_picture_" + std::to_string(picture); }

std::span<const PoolItem> pool_layout() {
  // Built on the first call and kept until the program exits, so the spans returned here and the
  // pointers from find_item stay valid between calls.
  static const std::vector<PoolItem> layout = make_layout();
  return layout;
}

std::uint32_t pool_size() {
  const auto layout = pool_layout();
  return layout.empty() ? 0 : layout.back().offset + layout.back().size;
}

const PoolItem* find_item(std::string_view name) {
  for (const auto& item : pool_layout()) {
    if (item.name == name) return &item;
  }
  return nullptr;
}

// A missing name gives nullopt rather than 0, since 0 is a real offset: that of the ESC hint.
std::optional<std::uint32_t> const_offset(std::string_view name) {
  const PoolItem* item = find_item(name);
  if (item == nullptr) return std::nullopt;
  return item->offset;
}

Result<std::vector<std::uint8_t>> build_pool(std::span<const std::vector<std::uint8_t>> pictures) {
  if (pictures.size() != static_cast<std::size_t>(picture_count())) {
    return make_error("constant pool: expected " + std::to_string(picture_count()) +
                      " logo pictures, got " + std::to_string(pictures.size()));
  }
  ByteWriter out;
  for (const auto& item : pool_layout()) {
    switch (item.format) {
      case ItemFormat::text:
        out.cstring(item.text);
        break;
      case ItemFormat::f64:
        out.f64(item.number);
        break;
      case ItemFormat::byte_array: {
        const auto& file = pictures[static_cast<std::size_t>(item.picture - 1)];
        const auto kind = picture_kind(item.picture);
        const auto n = picture_shape(kind).byte_count;
        if (file.size() != n || !has_signature(kind, file)) {
          return make_error("constant pool: logo picture " + std::to_string(item.picture) +
                            " is not a " + std::to_string(n) + "-byte " +
                            std::string(picture_shape(kind).extension) + " file (" +
                            std::to_string(file.size()) + " bytes)");
        }
        out.u32(1);
        out.u32(n);
        out.bytes(file);
        break;
      }
    }
  }
  return out.take();
}

Result<std::vector<std::span<const std::uint8_t>>> pool_pictures(
    std::span<const std::uint8_t> pool) {
  if (pool.size() != pool_size()) {
    return make_error("constant pool: " + std::to_string(pool.size()) + " bytes, expected " +
                      std::to_string(pool_size()));
  }
  std::vector<std::span<const std::uint8_t>> files;
  ByteReader reader(pool);
  for (const auto& item : pool_layout()) {
    if (item.format != ItemFormat::byte_array) continue;
    std::uint32_t one = 0, n = 0;
    std::span<const std::uint8_t> file;
    if (!reader.seek(item.offset) || !reader.u32(one) || !reader.u32(n) || one != 1 ||
        n != item.size - kByteArrayHeader || !reader.bytes(n, file)) {
      return make_error("constant pool: no byte-array constant of logo picture " +
                        std::to_string(item.picture) + " at const offset " +
                        std::to_string(item.offset));
    }
    files.push_back(file);
  }
  return files;
}

}  // namespace kv::constants
