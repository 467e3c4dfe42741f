// Our JSON codec over declared records (json/describe.h): a syntax check of the
// whole document, a decoder that matches keys exactly and then without regard
// to letter case, the indented writer of the state file's written form, and
// the document type (json/document.h) through which a file read whole is decoded.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.h"
#include "json/decode.h"
#include "json/describe.h"
#include "json/document.h"
#include "json/encode.h"
#include "json/validate.h"

namespace ostrelle::json {

// The syntax check of a whole document, Validate, is declared in json/validate.h.

// Decodes `doc` into `value`. The whole document is validated first: on a
// syntax error nothing is decoded. A value of the wrong kind for its member is
// skipped and decoding goes on; the first such error is returned at the end,
// naming the value's place as a path of keys and indexes from the top and its
// position, and the JSON kinds: "the value of data.items[2] at line 4,
// column 7 (offset 60) has the wrong type: expected a string, found an
// object" (Reader::KindMismatch).
// Members the document does not mention keep their values; unknown keys are
// skipped. null leaves a text, boolean or integer unchanged and empties a list,
// a map or a reference. Invalid UTF-8 and lone surrogate escapes in strings
// read as U+FFFD. Raw values hold copies of their text.
template <class T>
Error Decode(std::string_view doc, T& value) {
  if (Error e = Validate(doc); e) return e;
  detail::Reader r(doc);
  detail::DecodeValue(r, value);
  return r.KindError();
}

// Encodes `value` in the indented written form (json/written_form.h), map
// keys in byte order, raw values compacted and laid out at their depth, and
// hands the text to `put` piece by piece, in order, as it is made; a piece is
// valid only during its call. No final line feed. Fails only when a raw value
// is not valid JSON; the text before it may have been handed over by then.
// Raw values that view a json::Document and already stand in the written form
// are handed over as they stand in its bytes, without a copy. Long lists of
// raw values are laid out ahead on helper threads under `large` (json/large.h).
template <class T>
Error EncodeIndentedTo(const T& value, const PutText& put, const LargeSettings& large = {}) {
  detail::Encoder enc;
  enc.put = &put;
  enc.large = large;
  detail::EncodeValue(enc, value);
  if (enc.error) return enc.error;
  enc.Flush();
  return {};
}

// The same as one text, every raw value laid out anew.
template <class T>
Result<std::string> EncodeIndented(const T& value) {
  detail::Encoder enc;
  detail::EncodeValue(enc, value);
  if (enc.error) return enc.error;
  return std::move(enc.out);
}

}  // namespace ostrelle::json
