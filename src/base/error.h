// Errors as values: an Error carries a complete message and, optionally, the
// error it wraps. A default-constructed Error means "no error".
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace ostrelle {

class Error {
 public:
  Error() = default;

  // An error with this message; `cause` (may be empty) is kept as the wrapped error.
  static Error New(std::string message, Error cause = {});

  explicit operator bool() const { return impl_ != nullptr; }
  bool ok() const { return impl_ == nullptr; }

  // The complete message; empty for "no error".
  const std::string& Message() const;
  // The wrapped error, or "no error".
  Error Cause() const;

 private:
  struct Impl;
  std::shared_ptr<const Impl> impl_;
};

struct Error::Impl {
  std::string message;
  Error cause;
};

inline Error Error::New(std::string message, Error cause) {
  Error e;
  e.impl_ = std::make_shared<const Impl>(Impl{std::move(message), std::move(cause)});
  return e;
}

inline const std::string& Error::Message() const {
  static const std::string kEmpty;
  return impl_ ? impl_->message : kEmpty;
}

inline Error Error::Cause() const { return impl_ ? impl_->cause : Error{}; }

// A value or an error.
template <class T>
class Result {
 public:
  Result(T value) : value_(std::move(value)) {}      // NOLINT: implicit by design
  Result(Error error) : error_(std::move(error)) {}  // NOLINT: implicit by design

  bool ok() const { return !error_; }
  const Error& error() const { return error_; }
  T& value() { return *value_; }
  const T& value() const { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }

 private:
  std::optional<T> value_;
  Error error_;
};

}  // namespace ostrelle
