// A value carried by a log field or handed to a log operation: a text, a
// signed 64-bit integer, a boolean, a list of texts, a list of values or an error.
#pragma once

#include <concepts>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"

namespace ostrelle::log {

// Integers of any width are held as std::int64_t (wider unsigned ones wrap). Note:
// `std::vector<Value>{list}` with a single list element may copy that list instead
// of nesting it; write `Value(list)` to nest it.
class Value {
 public:
  enum class Kind { kText, kInt, kBool, kTexts, kList, kError };

  Value() : v_(std::string()) {}
  Value(std::string s) : v_(std::move(s)) {}             // NOLINT: implicit by design
  Value(std::string_view s) : v_(std::string(s)) {}      // NOLINT
  Value(const char* s) : v_(std::string(s ? s : "")) {}  // NOLINT
  Value(bool b) : v_(b) {}                               // NOLINT
  template <std::integral T>
  requires(!std::same_as<T, bool>) Value(T n) : v_(static_cast<std::int64_t>(n)) {}  // NOLINT
  Value(std::vector<std::string> texts) : v_(std::move(texts)) {}                    // NOLINT
  Value(std::vector<Value> list) : v_(std::move(list)) {}                            // NOLINT
  Value(Error err) : v_(std::move(err)) {}                                           // NOLINT

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool IsText() const { return kind() == Kind::kText; }

  // The held value; each may be called only when kind() matches.
  const std::string& Text() const { return std::get<std::string>(v_); }
  std::int64_t Int() const { return std::get<std::int64_t>(v_); }
  bool Bool() const { return std::get<bool>(v_); }
  const std::vector<std::string>& Texts() const { return std::get<std::vector<std::string>>(v_); }
  const std::vector<Value>& List() const { return std::get<std::vector<Value>>(v_); }
  const Error& Err() const { return std::get<Error>(v_); }

 private:
  // The order of the alternatives is that of Kind.
  std::variant<std::string, std::int64_t, bool, std::vector<std::string>, std::vector<Value>, Error> v_;
};

// The fields of a log entry, by key.
using Fields = std::map<std::string, Value>;

}  // namespace ostrelle::log
