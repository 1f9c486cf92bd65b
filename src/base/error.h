// Errors travel as values. A coded error carries a status code and a message
// (the daemon's status codes and the tool's own error kinds share one
// numbering); an uncoded error (file, process or argument failures) counts as
// code 2 when it is reported.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace kv {

inline constexpr uint32_t kCodeUnknown = 2;

class Error {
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

// A value or the error that prevented it.
template <class T>
class Result {
 public:
  Result(T value) : value_(std::move(value)) {}      // NOLINT: implicit by design
  Result(Error error) : error_(std::move(error)) {}  // NOLINT

  bool Ok() const { return !error_; }
  const Error& Err() const { return error_; }
  T& Value() { return *value_; }
  const T& Value() const { return *value_; }
  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }

 private:
  std::optional<T> value_;
  Error error_;
};

}  // namespace kv
