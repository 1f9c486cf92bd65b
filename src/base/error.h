// Errors travel as values. A coded error carries a status code and a message
// (the daemon's status codes and the tool's own error kinds share one
// numbering); an uncoded error (file, process or argument failures) counts as
// code 2 when it is reported.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace base {

// Error kinds and their codes (the codes are the exit status). 1, 2, 3, 5 and
// 9 are gRPC's; 1001 lies outside gRPC's range.
inline constexpr uint32_t kCodeOK = 0;
inline constexpr uint32_t kCodeCanceled = 1;
inline constexpr uint32_t kCodeUnknown = 2;
inline constexpr uint32_t kCodeInvalidArgument = 3;
inline constexpr uint32_t kCodeNotFound = 5;
inline constexpr uint32_t kCodeFailedPrecondition = 9;
inline constexpr uint32_t kCodePartialFailure = 1001;

class [[nodiscard]] Error {
 public:
  Error() = default;  // no error

  static Error Coded(uint32_t code, std::string message) {
    Error e;
    e.failed_ = true;
    e.code_ = code;
    e.message_ = std::move(message);
    return e;
  }
  static Error Plain(std::string message) {
    Error e;
    e.failed_ = true;
    e.message_ = std::move(message);
    return e;
  }

  explicit operator bool() const { return failed_; }
  bool Failed() const { return failed_; }
  bool HasCode() const { return code_.has_value(); }
  // 0 for no error, the status code, or 2 for an uncoded error.
  uint32_t Code() const { return !failed_ ? 0 : code_.value_or(kCodeUnknown); }
  const std::string& Message() const { return message_; }

 private:
  bool failed_ = false;
  std::optional<uint32_t> code_;
  std::string message_;
};

inline Error SyntaxError(std::string message) {  // 3
  return Error::Coded(kCodeInvalidArgument, std::move(message));
}
inline Error GeneralError(std::string message) {  // 9
  return Error::Coded(kCodeFailedPrecondition, std::move(message));
}
inline Error CommandPartialError(std::string message) {  // 1001
  return Error::Coded(kCodePartialFailure, std::move(message));
}
inline Error NonExistError(std::string message) {  // 5
  return Error::Coded(kCodeNotFound, std::move(message));
}
inline Error CanceledError(std::string message) {  // 1
  return Error::Coded(kCodeCanceled, std::move(message));
}

// Reading the value of a failed result is a programming error: it stops the
// process with the error's message rather than reading an empty optional.
[[noreturn]] void DieOnValueOfError(const Error& err);

// A value or the error that prevented it.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}      // NOLINT: implicit by design
  Result(Error error) : error_(std::move(error)) {}  // NOLINT

  bool Ok() const { return !error_; }
  const Error& Err() const { return error_; }
  T& Value() { return Checked(); }
  const T& Value() const { return Checked(); }
  T& operator*() { return Checked(); }
  const T& operator*() const { return Checked(); }
  T* operator->() { return &Checked(); }
  const T* operator->() const { return &Checked(); }

 private:
  T& Checked() {
    if (!value_) DieOnValueOfError(error_);
    return *value_;
  }
  const T& Checked() const {
    if (!value_) DieOnValueOfError(error_);
    return *value_;
  }

  std::optional<T> value_;
  Error error_;
};

}  // namespace base
