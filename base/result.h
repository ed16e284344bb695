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

struct Error {
  ErrorCode code = ErrorCode::kInvalidData;
  std::string message;
};

inline Error make_error(ErrorCode code, std::string message) {
  return Error{code, std::move(message)};
}
// Most errors are found while reading a format.
inline Error make_error(std::string message) {
  return make_error(ErrorCode::kInvalidData, std::move(message));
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
