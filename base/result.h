// A value or an error that names what went wrong. Every module makes its
// errors through make_error, so a breakpoint there finds them all.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace kv {

// The kinds of error; each tool maps a kind to one exit code, and the
// runtime to one kind of message.
enum class ErrorCode {
  kUsage,        // the command line or the call asks for something impossible
  kInvalidData,  // a file or a record does not read as what it should be
  kIo,           // a file is missing, unreadable or cannot be written
  kRefused,      // well formed, but a rule forbids acting on it
  kInternal,     // a limit or an invariant of our own was broken
};

// An error says what went wrong twice: in English for the host tools and
// the traces, and in Chinese for the boxes the runtime shows the user, so
// that a box is in one language. Errors that only the host tools see leave
// the Chinese text empty.
struct Error {
  ErrorCode code = ErrorCode::kInvalidData;
  std::string message;
  std::string message_zh;
};

inline Error make_error(ErrorCode code, std::string message, std::string message_zh = {}) {
  return Error{code, std::move(message), std::move(message_zh)};
}
// Most errors are found while reading a format.
inline Error make_error(std::string message, std::string message_zh = {}) {
  return make_error(ErrorCode::kInvalidData, std::move(message), std::move(message_zh));
}

// What a box shows of an error: its Chinese text, or for an error that has
// none (one meant for the host tools only) a Chinese sentence for its kind,
// never the English text.
inline std::string user_text(const Error& e) {
  if (!e.message_zh.empty()) return e.message_zh;
  switch (e.code) {
    case ErrorCode::kUsage:
      return "调用的要求无法满足";
    case ErrorCode::kInvalidData:
      return "数据无效";
    case ErrorCode::kIo:
      return "文件无法读写";
    case ErrorCode::kRefused:
      return "规则不允许这样做";
    case ErrorCode::kInternal:
      return "内部错误";
  }
  return "未知错误";
}

// `outer`, then what caused it: "outer: inner" and "外层：内层".
inline Error caused_by(Error outer, const Error& inner) {
  outer.message += ": " + inner.message;
  outer.message_zh += "：" + user_text(inner);
  return outer;
}

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}
  Result(Error error) : v_(std::move(error)) {}

  bool ok() const { return std::holds_alternative<T>(v_); }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<T>(v_); }
  const T& value() const& { return std::get<T>(v_); }
  T&& value() && { return std::get<T>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  const Error& error() const { return std::get<Error>(v_); }

 private:
  std::variant<T, Error> v_;
};

// For operations that give nothing back but may fail.
struct Ok {};
using Status = Result<Ok>;

}  // namespace kv
