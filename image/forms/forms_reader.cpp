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

// Reads the fields of one unit record; on failure `problem` says which
// field and why.
class FieldReader {
 public:
  explicit FieldReader(ByteReader r) : r_(r) {}

  std::string problem;
  std::size_t remaining() const { return r_.remaining(); }

  bool u8(std::uint8_t& v, std::string_view f) { return r_.u8(v) || runs_out(f, 1); }
  bool u16(std::uint16_t& v, std::string_view f) { return r_.u16(v) || runs_out(f, 2); }
  bool u32(std::uint32_t& v, std::string_view f) { return r_.u32(v) || runs_out(f, 4); }
  bool i32(std::int32_t& v, std::string_view f) { return r_.i32(v) || runs_out(f, 4); }

  template <class A>
  bool words(A& words, std::string_view f) {
    for (auto& w : words) {
      if (!u32(w, f)) return false;
    }
    return true;
  }
  template <std::size_t N>
  bool raw(std::array<std::uint8_t, N>& out, std::string_view f) {
    std::span<const std::uint8_t> s;
    if (!r_.bytes(N, s)) return runs_out(f, N);
    std::copy(s.begin(), s.end(), out.begin());
    return true;
  }
  bool cstring(Text& t, std::string_view f) {
    return r_.cstring(t) || fail(f, "has no NUL before the end of the record");
  }
  bool counted(Text& t, std::string_view f) {
    std::span<const std::uint8_t> s;
    if (!counted_bytes(s, f)) return false;
    t.assign(s.begin(), s.end());
    return true;
  }
  bool blob(Bytes& b, std::string_view f) {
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
      return fail("font block", "length " + std::to_string(length) + ", expected 0 or 60");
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
      if (!counted(items[i], "list item " + std::to_string(i))) return false;
    }
    return true;
  }
  bool events(std::vector<EventBinding>& events) {
    std::uint32_t n = 0;
    if (!u32(n, "event binding count")) return false;
    if (n > r_.remaining() / 8) {
      return fail("event binding count",
                  std::to_string(n) + " bindings run past the end of the record");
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
    if (length != 4)
      return fail("cursor block", "length " + std::to_string(length) + ", expected 4");
    return u32(cursor, "cursor");
  }

 private:
  bool counted_bytes(std::span<const std::uint8_t>& s, std::string_view f) {
    std::uint32_t n = 0;
    if (!u32(n, f)) return false;
    if (!r_.bytes(n, s)) {
      return fail(f, "count " + std::to_string(n) + " runs past the end of the record (" +
                         std::to_string(r_.remaining()) + " bytes left)");
    }
    return true;
  }
  bool runs_out(std::string_view f, std::size_t need) {
    return fail(f, "needs " + std::to_string(need) + " bytes, the record has " +
                       std::to_string(r_.remaining()) + " left");
  }
  bool fail(std::string_view f, std::string_view what) {
    problem = std::string(f) + ": " + std::string(what);
    return false;
  }

  ByteReader r_;
};

template <std::size_t... I>
PropertyBlock make_block(std::size_t index, std::index_sequence<I...>) {
  using Make = PropertyBlock (*)();
  static constexpr Make kMake[] = {
      []() -> PropertyBlock { return std::variant_alternative_t<I, PropertyBlock>{}; }...};
  return kMake[index]();
}

// One unit record, given its bytes after the size word.
Result<Unit> read_unit(ByteReader record, std::uint32_t id, bool first, const std::string& where) {
  Unit u;
  u.id = id;
  FieldReader io(record);
  if (!detail::head_fields(io, u)) return make_error(where + ": " + io.problem);
  const auto index = block_index_of(u.type);
  if (!index)
    return make_error(where + ": unit type " + hex8_text(u.type) + " is not a known kind");
  if (const char* p = detail::position_problem(u.type, first)) return make_error(where + ": " + p);
  const std::string block = std::string(kind_name(u.type)) + " block";
  u.block = make_block(*index, std::make_index_sequence<std::variant_size_v<PropertyBlock>>{});
  const bool ok = std::visit([&](auto& b) { return detail::fields(io, b); }, u.block);
  if (!ok) return make_error(where + ": " + block + ": " + io.problem);
  if (io.remaining() != 0) {
    return make_error(where + ": " + block + " ends " + std::to_string(io.remaining()) +
                      " bytes before the end of the record");
  }
  return u;
}

// One form record; `body` holds the S bytes after the record's first 24.
Status read_units(ByteReader body, std::uint32_t unit_count, Form& form, const std::string& where) {
  if (unit_count == 0)
    return make_error(where + ": unit count 0, a form has at least its window unit");
  if (unit_count > body.size() / 8) {
    return make_error(where + ": unit count " + std::to_string(unit_count) +
                      " does not fit in body size " + std::to_string(body.size()));
  }
  std::vector<std::uint32_t> ids(unit_count), offsets(unit_count);
  for (auto& id : ids) (void)body.u32(id);  // in bounds: checked above
  for (auto& off : offsets) (void)body.u32(off);
  const std::size_t records_start = body.offset();
  form.units.reserve(unit_count);
  for (std::size_t i = 0; i < unit_count; ++i) {
    const std::string unit_where =
        where + ", unit " + std::to_string(i) + " (" + hex8_text(ids[i]) + ")";
    const std::size_t expected = body.offset() - records_start;
    if (offsets[i] != expected) {
      return make_error(unit_where + ": record offset " + std::to_string(offsets[i]) +
                        ", expected " + std::to_string(expected) + " (records stand back to back)");
    }
    std::uint32_t size = 0;
    if (!body.u32(size))
      return make_error(unit_where + ": record size word runs past the end of the form");
    ByteReader record;
    if (!body.sub(size, record)) {
      return make_error(unit_where + ": record size " + std::to_string(size) +
                        " runs past the end of the form (" + std::to_string(body.remaining()) +
                        " bytes left)");
    }
    auto unit = read_unit(record, ids[i], i == 0, unit_where);
    if (!unit) return unit.error();
    form.units.push_back(std::move(*unit));
  }
  if (!body.at_end()) {
    return make_error(where + ": " + std::to_string(body.remaining()) +
                      " bytes after the last unit record");
  }
  return Ok{};
}

}  // namespace

Result<FormSection> read_form_section(std::span<const std::uint8_t> data) {
  ByteReader r(data);
  std::uint32_t d = 0;
  if (!r.u32(d))
    return make_error("form directory: size word: the section has only " +
                      std::to_string(data.size()) + " bytes");
  if (d % 8 != 0)
    return make_error("form directory: size " + std::to_string(d) + " is not a multiple of 8");
  if (d > r.remaining()) {
    return make_error("form directory: size " + std::to_string(d) +
                      " runs past the end of the section (" + std::to_string(r.remaining()) +
                      " bytes left)");
  }
  FormSection section;
  section.forms.resize(d / 8);
  for (auto& f : section.forms) (void)r.u32(f.id);  // in bounds: checked above
  for (auto& f : section.forms) (void)r.u32(f.directory_word);

  for (auto& f : section.forms) {
    const std::string where = "form " + hex8_text(f.id);
    std::uint32_t unit_count = 0, body_size = 0;
    if (!r.u32(f.word_a) || !r.u32(f.word_b) || !r.u32(f.reserved_a) || !r.u32(f.reserved_b) ||
        !r.u32(unit_count) || !r.u32(body_size)) {
      return make_error(where + ": record header runs past the end of the section");
    }
    ByteReader body;
    if (!r.sub(body_size, body)) {
      return make_error(where + ": body size " + std::to_string(body_size) +
                        " runs past the end of the section (" + std::to_string(r.remaining()) +
                        " bytes left)");
    }
    if (auto st = read_units(body, unit_count, f, where); !st) return st.error();
  }
  if (!r.at_end()) {
    return make_error("form section: " + std::to_string(r.remaining()) +
                      " bytes after the last form record");
  }
  return section;
}

}  // namespace kv::forms
