// GBK <-> UTF-8 through the C library's iconv.
#include "image/forms/forms_gbk.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>

namespace kv::forms {

namespace {

// Converts text between UTF-8 and GBK with an iconv descriptor that Converter opens and closes for
// a single call. run() appends what it can convert and leaves the rest in the caller's view. The
// two functions differ in how they treat that rest: one refuses the whole text, the other escapes
// a byte and carries on.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  // iconv_open reports failure as (iconv_t)-1, not as null.
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts as much of `in` as it can; `in` keeps what is left (from the
  // first byte that could not be converted).
  void run(std::string_view& in, std::string& out) {
    char buf[256];
    while (!in.empty()) {
      char* src = const_cast<char*>(in.data());
      std::size_t src_left = in.size();
      char* dst = buf;
      std::size_t dst_left = sizeof buf;
      const std::size_t rc = iconv(cd_, &src, &src_left, &dst, &dst_left);
      out.append(buf, static_cast<std::size_t>(dst - buf));
      in.remove_prefix(in.size() - src_left);
      // E2BIG only means that the 256-byte buffer is full, so the loop goes on with the remaining
      // input. Other errors stop at the offending byte, after the output before it has been kept.
      if (rc == static_cast<std::size_t>(-1) && errno != E2BIG) return;
    }
  }

 private:
  iconv_t cd_;
};

}  // namespace

Result<std::string> utf8_to_gbk(std::string_view utf8) {
  Converter c("GBK", "UTF-8");
  if (!c.ok())
    return make_error("text conversion: the C library offers no UTF-8 to GBK conversion",
                      "文字转换：C 库不提供 UTF-8 到 GBK 的转换");
  std::string out;
  std::string_view rest = utf8;
  c.run(rest, out);
  if (!rest.empty()) {
    const std::string text(utf8), at = std::to_string(utf8.size() - rest.size());
    return make_error(
        "text conversion: \"" + text + "\" cannot be written in GBK (at byte " + at + ")",
        "文字转换：“" + text + "”无法用 GBK 写出（在第 " + at + " 字节）");
  }
  return out;
}

std::string gbk_to_utf8(std::string_view gbk) {
  Converter c("UTF-8", "GBK");
  std::string out;
  std::string_view rest = gbk;
  while (!rest.empty()) {
    // With no converter, each byte ends up escaped, ASCII included.
    if (c.ok()) c.run(rest, out);
    if (rest.empty()) break;
    char esc[8];
    std::snprintf(esc, sizeof esc, "\\x%02X", static_cast<unsigned char>(rest.front()));
    out += esc;
    // Dropping a single byte lets conversion resume right after it: 41 FF 42 becomes A\xFFB.
    rest.remove_prefix(1);
  }
  return out;
}

}  // namespace kv::forms
