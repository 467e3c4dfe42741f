// The written file as a whole: one value in the indented written form
// (json/written_form.h) and the line feed that ends the file after it.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "json/json.h"

namespace ostrelle::json {

// What follows the value's last byte: the end of the file's last line.
inline constexpr std::string_view kFileEnd = "\n";

// Encodes `value` as EncodeIndentedTo does and then hands over kFileEnd: the
// whole file, piece by piece. Fails as EncodeIndentedTo does, before kFileEnd.
template <class T>
Error EncodeFileTo(const T& value, const PutText& put) {
  if (Error e = EncodeIndentedTo(value, put); e) return e;
  put(kFileEnd);
  return {};
}

// The same as one text, every raw value laid out anew (EncodeIndented).
template <class T>
Result<std::string> EncodeFile(const T& value) {
  Result<std::string> text = EncodeIndented(value);
  if (text.ok()) text->append(kFileEnd);
  return text;
}

}  // namespace ostrelle::json
