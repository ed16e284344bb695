// The form section reader: the directory, the form records, then each unit
// record field by field inside its own bounded view, so that no field can be
// read past its record, its form or the section.
#include "image/forms/forms_reader.h"

#include <string>
#include <string_view>
#include <utility>

#include "base/bytes.h"
#include "base/hex_text.h"
#include "image/forms/forms_fields.h"

namespace kv::forms {

namespace {

using detail::FieldName;
using detail::forms_error;

// Reads the fields of one unit record; on failure `problem` says which
// field and why.
class FieldReader {
 public:
  explicit FieldReader(ByteReader r) : r_(r) {}

  Error problem;
  std::size_t remaining() const { return r_.remaining(); }

  bool u8(std::uint8_t& v, FieldName f) { return r_.u8(v) || runs_out(f, 1); }
  bool u16(std::uint16_t& v, FieldName f) { return r_.u16(v) || runs_out(f, 2); }
  bool u32(std::uint32_t& v, FieldName f) { return r_.u32(v) || runs_out(f, 4); }
  bool i32(std::int32_t& v, FieldName f) { return r_.i32(v) || runs_out(f, 4); }

  template <class A>
  bool words(A& words, FieldName f) {
    for (auto& w : words) {
      if (!u32(w, f)) return false;
    }
    return true;
  }
  template <std::size_t N>
  bool raw(std::array<std::uint8_t, N>& out, FieldName f) {
    std::span<const std::uint8_t> s;
    if (!r_.bytes(N, s)) return runs_out(f, N);
    std::copy(s.begin(), s.end(), out.begin());
    return true;
  }
  bool cstring(Text& t, FieldName f) {
    return r_.cstring(t) ||
           fail(f, make_error("has no NUL before the end of the record", "记录结束前没有零字节"));
  }
  bool counted(Text& t, FieldName f) {
    std::span<const std::uint8_t> s;
    if (!counted_bytes(s, f)) return false;
    t.assign(s.begin(), s.end());
    return true;
  }
  bool blob(Bytes& b, FieldName f) {
    std::span<const std::uint8_t> s;
    if (!counted_bytes(s, f)) return false;
    b.assign(s.begin(), s.end());
    return true;
  }
  bool font(Font& font) {
    std::uint32_t length = 0;
    if (!u32(length, "font block length")) return false;
    if (length == 0) {
      font.reset();
      return true;
    }
    if (length != kLogFontSize) {
      return fail("font block",
                  forms_error("length %u, expected 0 or 60", "长度 %u，应为 0 或 60", length));
    }
    LogFont lf;
    if (!detail::fields(*this, lf)) return false;
    font = lf;
    return true;
  }
  bool items(std::vector<Text>& items) {
    std::uint16_t n = 0;
    if (!u16(n, "item count")) return false;
    items.assign(n, Text{});
    for (std::size_t i = 0; i < n; ++i) {
      if (!counted(items[i], detail::ItemName(i))) return false;
    }
    return true;
  }
  bool events(std::vector<EventBinding>& events) {
    std::uint32_t n = 0;
    if (!u32(n, "event binding count")) return false;
    if (n > r_.remaining() / 8) {
      return fail("event binding count", forms_error("%u bindings run past the end of the record",
                                                     "%u 个绑定超出记录末尾", n));
    }
    events.assign(n, EventBinding{});
    for (auto& e : events) {
      if (!u32(e.event, "event number") || !u32(e.handler, "handler offset")) return false;
    }
    return true;
  }
  bool cursor(std::uint32_t& cursor) {
    std::uint32_t length = 0;
    if (!u32(length, "cursor block length")) return false;
    if (length != 4) {
      return fail("cursor block", forms_error("length %u, expected 4", "长度 %u，应为 4", length));
    }
    return u32(cursor, "cursor");
  }

 private:
  bool counted_bytes(std::span<const std::uint8_t>& s, FieldName f) {
    std::uint32_t n = 0;
    if (!u32(n, f)) return false;
    if (!r_.bytes(n, s)) {
      return fail(f, forms_error("count %u runs past the end of the record (%zu bytes left)",
                                 "数量 %u 超出记录末尾（剩余 %zu 字节）", n, r_.remaining()));
    }
    return true;
  }
  bool runs_out(FieldName f, std::size_t need) {
    return fail(f, forms_error("needs %zu bytes, the record has %zu left",
                               "需要 %zu 字节，记录只剩 %zu 字节", need, r_.remaining()));
  }
  bool fail(FieldName f, const Error& what) {
    problem = caused_by(make_error(std::string(f.en), std::string(f.zh)), what);
    return false;
  }

  ByteReader r_;
};

template <std::size_t... I>
PropertyBlock make_block(std::size_t index, std::index_sequence<I...>) {
  using Make = PropertyBlock (*)();
  // One function per variant alternative, in the variant's order, turns a run-time index into a
  // type: index 2 calls the third entry, which returns a default-constructed third alternative.
  // The index is not checked here and must be below the variant's size.
  static constexpr Make kMake[] = {
      []() -> PropertyBlock { return std::variant_alternative_t<I, PropertyBlock>{}; }...};
  return kMake[index]();
}

// One unit record, given its bytes after the size word.
Result<Unit> read_unit(ByteReader record, std::uint32_t id, bool first, const Error& where) {
  Unit u;
  u.id = id;
  FieldReader io(record);
  if (!detail::head_fields(io, u)) return caused_by(where, io.problem);
  const auto index = block_index_of(u.type);
  if (!index) {
    return caused_by(where, forms_error("unit type %s is not a known kind",
                                        "控件类型 %s 不是已知的种类", hex8_text(u.type).c_str()));
  }
  if (auto p = detail::position_problem(u.type, first)) return caused_by(where, *p);
  const Error block = detail::block_place(u.type);
  u.block = make_block(*index, std::make_index_sequence<std::variant_size_v<PropertyBlock>>{});
  const bool ok = std::visit([&](auto& b) { return detail::fields(io, b); }, u.block);
  if (!ok) return caused_by(caused_by(where, block), io.problem);
  if (io.remaining() != 0) {
    const std::string n = std::to_string(io.remaining());
    return caused_by(
        where, make_error(block.message + " ends " + n + " bytes before the end of the record",
                          block.message_zh + "在记录结束前 " + n + " 字节处就已结束"));
  }
  return u;
}

// One form record; `body` holds the S bytes after the record's first 24.
Status read_units(ByteReader body, std::uint32_t unit_count, Form& form, const Error& where) {
  if (unit_count == 0) {
    return caused_by(where, make_error("unit count 0, a form has at least its window unit",
                                       "控件数为 0，一个窗口至少有它的窗口控件"));
  }
  if (unit_count > body.size() / 8) {
    return caused_by(where, forms_error("unit count %u does not fit in body size %zu",
                                        "控件数 %u 超出主体大小 %zu", unit_count, body.size()));
  }
  std::vector<std::uint32_t> ids(unit_count), offsets(unit_count);
  for (auto& id : ids) (void)body.u32(id);  // in bounds: checked above
  for (auto& off : offsets) (void)body.u32(off);
  const std::size_t records_start = body.offset();
  form.units.reserve(unit_count);
  for (std::size_t i = 0; i < unit_count; ++i) {
    const Error unit_where = detail::unit_place(where, i, ids[i]);
    const std::size_t expected = body.offset() - records_start;
    if (offsets[i] != expected) {
      return caused_by(unit_where,
                       forms_error("record offset %u, expected %zu (records stand back to back)",
                                   "记录偏移 %u，应为 %zu（记录前后紧接）", offsets[i], expected));
    }
    std::uint32_t size = 0;
    if (!body.u32(size)) {
      return caused_by(unit_where, make_error("record size word runs past the end of the form",
                                              "记录大小字超出窗口末尾"));
    }
    ByteReader record;
    if (!body.sub(size, record)) {
      return caused_by(
          unit_where,
          forms_error("record size %u runs past the end of the form (%zu bytes left)",
                      "记录大小 %u 超出窗口末尾（剩余 %zu 字节）", size, body.remaining()));
    }
    auto unit = read_unit(record, ids[i], i == 0, unit_where);
    if (!unit) return unit.error();
    form.units.push_back(std::move(*unit));
  }
  if (!body.at_end()) {
    return caused_by(where, forms_error("%zu bytes after the last unit record",
                                        "最后一个控件记录之后还有 %zu 字节", body.remaining()));
  }
  return Ok{};
}

}  // namespace

Result<FormSection> read_form_section(std::span<const std::uint8_t> data) {
  ByteReader r(data);
  const Error directory = make_error("form directory", "窗口目录");
  std::uint32_t d = 0;
  if (!r.u32(d)) {
    return caused_by(directory, forms_error("size word: the section has only %zu bytes",
                                            "大小字：该段只有 %zu 字节", data.size()));
  }
  if (d % 8 != 0) {
    return caused_by(directory,
                     forms_error("size %u is not a multiple of 8", "大小 %u 不是 8 的倍数", d));
  }
  if (d > r.remaining()) {
    return caused_by(directory,
                     forms_error("size %u runs past the end of the section (%zu bytes left)",
                                 "大小 %u 超出段的末尾（剩余 %zu 字节）", d, r.remaining()));
  }
  FormSection section;
  section.forms.resize(d / 8);
  for (auto& f : section.forms) (void)r.u32(f.id);  // in bounds: checked above
  for (auto& f : section.forms) (void)r.u32(f.directory_word);

  for (auto& f : section.forms) {
    const Error where = detail::form_place(f.id);
    std::uint32_t unit_count = 0, body_size = 0;
    if (!r.u32(f.word_a) || !r.u32(f.word_b) || !r.u32(f.reserved_a) || !r.u32(f.reserved_b) ||
        !r.u32(unit_count) || !r.u32(body_size)) {
      return caused_by(where, make_error("record header runs past the end of the section",
                                         "记录头超出段的末尾"));
    }
    ByteReader body;
    if (!r.sub(body_size, body)) {
      return caused_by(
          where,
          forms_error("body size %u runs past the end of the section (%zu bytes left)",
                      "主体大小 %u 超出段的末尾（剩余 %zu 字节）", body_size, r.remaining()));
    }
    if (auto st = read_units(body, unit_count, f, where); !st) return st.error();
  }
  if (!r.at_end()) {
    return caused_by(make_error("form section", "窗口数据"),
                     forms_error("%zu bytes after the last form record",
                                 "最后一个窗口记录之后还有 %zu 字节", r.remaining()));
  }
  return section;
}

}  // namespace kv::forms
