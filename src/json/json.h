// Our JSON codec over declared records (json/describe.h): a syntax check of the
// whole document, a decoder that matches keys exactly and then without regard
// to letter case, and the indented writer of the state file's written form.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.h"
#include "json/decode.h"
#include "json/describe.h"
#include "json/encode.h"

namespace ostrelle::json {

inline constexpr std::size_t kMaxDepth = 10000;

// Checks that `doc` is exactly one JSON value with optional white space around
// it, nested at most kMaxDepth deep. An empty document is an error.
// With `index`, also notes where the large containers near the top begin and
// end, so that a decoder can step over one that it skips without scanning it.
Error Validate(std::string_view doc, SkipIndex* index = nullptr);

// Decodes `doc` into `value`. The whole document is validated first: on a
// syntax error nothing is decoded. A value of the wrong kind for its member is
// skipped and decoding goes on; the first such error is returned at the end.
// Members the document does not mention keep their values; unknown keys are
// skipped. null leaves a text, boolean or integer unchanged and empties a list,
// a map or a reference. Invalid UTF-8 and lone surrogate escapes in strings
// read as U+FFFD.
template <class T>
Error Decode(std::string_view doc, T& value) {
  if (Error e = Validate(doc); e) return e;
  detail::Reader r(doc);
  detail::DecodeValue(r, value);
  return r.KindError();
}

// Decode for a document that has already passed Validate (unchecked here).
// With `viewRaws`, raw values only view `doc`, which must outlive them.
template <class T>
Error DecodeValidated(std::string_view doc, T& value, const SkipIndex* index = nullptr, bool viewRaws = false) {
  detail::Reader r(doc, index);
  r.viewRaws = viewRaws;
  detail::DecodeValue(r, value);
  return r.KindError();
}

// Encodes `value` in the indented written form: two spaces per level, ": "
// after keys, map keys in byte order, HTML-sensitive characters escaped, raw
// values compacted and re-indented at their depth. No final line feed. Fails
// only when a raw value is not valid JSON.
// With `keepViews`, raw values that view the decoded document and stand in the
// written form are not copied: they are pieces of the rope, which is valid as
// long as that document's buffer is.
template <class T>
Result<Rope> EncodeIndentedRope(const T& value, std::size_t sizeHint = 0, bool keepViews = true) {
  detail::Encoder enc;
  enc.keepViews = keepViews;
  enc.out.reserve(sizeHint);
  detail::EncodeValue(enc, value);
  if (enc.error) return enc.error;
  return Rope{std::move(enc.out), std::move(enc.pieces)};
}

// The same as one text.
template <class T>
Result<std::string> EncodeIndented(const T& value, std::size_t sizeHint = 0) {
  Result<Rope> rope = EncodeIndentedRope(value, sizeHint, false);  // every text copied: no pieces
  if (!rope.ok()) return rope.error();
  return std::move(rope->text);
}

}  // namespace ostrelle::json
