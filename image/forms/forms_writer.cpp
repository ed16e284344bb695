// The form section writer: walks the same field lists as the reader and
// derives every size, count and offset, so that reading and writing again
// gives the same bytes.
#include "image/forms/forms_writer.h"

#include <limits>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/hex_text.h"
#include "image/forms/forms_fields.h"

namespace kv::forms {

namespace {

using detail::FieldName;
using detail::forms_error;

// Sizes are compared with this before they are narrowed to a 32-bit word, because the cast would
// silently drop the upper bits.
constexpr std::size_t kMaxU32 = std::numeric_limits<std::uint32_t>::max();

// Emits the fields of one unit record; refuses only what the format cannot
// hold (a NUL inside a NUL-terminated text, counts beyond their word).
class FieldWriter {
 public:
  // Keeps a reference, so the ByteWriter must outlive this object; write_unit declares its buffer
  // first for that reason.
  explicit FieldWriter(ByteWriter& w) : w_(w) {}

  Error problem;

  bool u8(std::uint8_t v, FieldName) { return w_.u8(v), true; }
  bool u32(std::uint32_t v, FieldName) { return w_.u32(v), true; }
  bool i32(std::int32_t v, FieldName) { return w_.i32(v), true; }

  template <class A>
  bool words(const A& words, FieldName) {
    for (std::uint32_t v : words) w_.u32(v);
    return true;
  }
  template <std::size_t N>
  bool raw(const std::array<std::uint8_t, N>& bytes, FieldName) {
    w_.bytes(std::span<const std::uint8_t>(bytes));
    return true;
  }
  bool cstring(const Text& t, FieldName f) {
    if (t.find('\0') != Text::npos) return fail(f, make_error("contains a NUL byte", "含有零字节"));
    w_.cstring(t);
    return true;
  }
  bool counted(const Text& t, FieldName f) {
    if (t.size() > kMaxU32) return fail(f, too_long());
    w_.u32(static_cast<std::uint32_t>(t.size()));
    w_.bytes(t);
    return true;
  }
  bool blob(const Bytes& b, FieldName f) {
    if (b.size() > kMaxU32) return fail(f, too_long());
    w_.u32(static_cast<std::uint32_t>(b.size()));
    w_.bytes(std::span<const std::uint8_t>(b));
    return true;
  }
  bool font(const Font& font) {
    if (!font) {
      w_.u32(0);
      return true;
    }
    w_.u32(kLogFontSize);
    return detail::fields(*this, *font);
  }
  bool items(const std::vector<Text>& items) {
    if (items.size() > std::numeric_limits<std::uint16_t>::max()) {
      return fail("item count", forms_error("%zu items do not fit in 16 bits",
                                            "%zu 项超出 16 位的范围", items.size()));
    }
    w_.u16(static_cast<std::uint16_t>(items.size()));
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (!counted(items[i], detail::ItemName(i))) return false;
    }
    return true;
  }
  bool events(const std::vector<EventBinding>& events) {
    w_.u32(static_cast<std::uint32_t>(events.size()));
    for (const auto& e : events) {
      w_.u32(e.event);
      w_.u32(e.handler);
    }
    return true;
  }
  bool cursor(std::uint32_t cursor) {
    w_.u32(4);
    w_.u32(cursor);
    return true;
  }

 private:
  static Error too_long() { return make_error("longer than a 32-bit count", "长度超出 32 位计数"); }
  bool fail(FieldName f, const Error& what) {
    problem = caused_by(make_error(std::string(f.en), std::string(f.zh)), what);
    return false;
  }

  ByteWriter& w_;
};

// The unit record after its size word.
Result<Bytes> write_unit(const Unit& u, bool first, const Error& where) {
  const std::string type = hex8_text(u.type);
  const auto index = block_index_of(u.type);
  if (!index) {
    return caused_by(where, forms_error("unit type %s is not a known kind",
                                        "控件类型 %s 不是已知的种类", type.c_str()));
  }
  if (*index != u.block.index()) {
    return caused_by(where, forms_error("the property block does not belong to unit type %s",
                                        "属性块不属于控件类型 %s", type.c_str()));
  }
  if (auto p = detail::position_problem(u.type, first)) return caused_by(where, *p);
  ByteWriter w;
  FieldWriter io(w);
  if (!detail::head_fields(io, u)) return caused_by(where, io.problem);
  const bool ok = std::visit([&](const auto& b) { return detail::fields(io, b); }, u.block);
  if (!ok) return caused_by(caused_by(where, detail::block_place(u.type)), io.problem);
  if (w.size() > kMaxU32) {
    return caused_by(where,
                     make_error("record longer than a 32-bit size", "记录长度超出 32 位大小"));
  }
  return w.take();
}

Status write_form(const Form& f, ByteWriter& out) {
  const Error where = detail::form_place(f.id);
  if (f.units.empty()) {
    return caused_by(where, make_error("no units, a form has at least its window unit",
                                       "没有控件，一个窗口至少有它的窗口控件"));
  }
  std::vector<Bytes> records;
  records.reserve(f.units.size());
  for (std::size_t i = 0; i < f.units.size(); ++i) {
    auto rec = write_unit(f.units[i], i == 0, detail::unit_place(where, i, f.units[i].id));
    if (!rec) return rec.error();
    records.push_back(std::move(*rec));
  }
  std::size_t body = 8 * f.units.size();
  for (const auto& r : records) body += 4 + r.size();
  if (body > kMaxU32) {
    return caused_by(where, make_error("body longer than a 32-bit size", "主体长度超出 32 位大小"));
  }

  out.u32(f.word_a);
  out.u32(f.word_b);
  out.u32(f.reserved_a);
  out.u32(f.reserved_b);
  out.u32(static_cast<std::uint32_t>(f.units.size()));
  out.u32(static_cast<std::uint32_t>(body));
  for (const auto& u : f.units) out.u32(u.id);
  std::size_t offset = 0;
  for (const auto& r : records) {
    out.u32(static_cast<std::uint32_t>(offset));
    offset += 4 + r.size();
  }
  for (const auto& r : records) {
    out.u32(static_cast<std::uint32_t>(r.size()));
    out.bytes(std::span<const std::uint8_t>(r));
  }
  return Ok{};
}

}  // namespace

Result<Bytes> write_form_section(const FormSection& section) {
  ByteWriter out;
  out.u32(static_cast<std::uint32_t>(8 * section.forms.size()));
  // Two passes, because the directory holds all identifiers first and then all directory words.
  // The form records must follow in the same order, since nothing else ties a record to its entry.
  for (const auto& f : section.forms) out.u32(f.id);
  for (const auto& f : section.forms) out.u32(f.directory_word);
  for (const auto& f : section.forms) {
    if (auto st = write_form(f, out); !st) return st.error();
  }
  return out.take();
}

}  // namespace kv::forms
