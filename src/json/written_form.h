// The rules by which a raw JSON text is found to stand in the written form
// already (see Raw::writtenDepth), shared by the decoder's scan of a raw value
// and the validator, which notes the same facts for the containers near the top.
#pragma once

#include <cstddef>
#include <string_view>

#include "json/describe.h"
#include "json/scan.h"

namespace ostrelle::json::detail {

// The white space between two tokens as the written form sees it: none, one
// space, a line break and `spaces` spaces, or anything else.
struct Gap {
  enum class Kind { kNone, kSpace, kLineBreak, kOther };
  Kind kind = Kind::kNone;
  std::size_t spaces = 0;  // after the line break
};

// Past the white space at `p`, telling its shape in `gap`. The shapes of the
// written form are looked for first, so that their bytes are looked at once.
inline const char* ScanGap(const char* p, const char* end, Gap& gap) {
  gap = {};
  if (p != end && *p == '\n') {
    const char* spaces = p + 1;
    p = SkipSpaces(spaces, end);
    gap = {Gap::Kind::kLineBreak, static_cast<std::size_t>(p - spaces)};
  } else if (p != end && *p == ' ') {
    ++p;
    gap = {Gap::Kind::kSpace};
  }
  if (p != end && kWhitespace[static_cast<unsigned char>(*p)]) {
    p = SkipWhitespace(p, end);
    gap = {Gap::Kind::kOther};
  }
  return p;
}

// Whether `gap` is the white space that the written form puts between two
// tokens. `prev` is '{', '[', ',' or ':' for those tokens and any other byte
// after a value (a string, number, literal or closed container); `next` is the
// first byte of the following token. `open` counts the brackets open within
// the raw value after `prev`; `base` is the value's own depth, learnt from its
// first line break while still Raw::kAnyDepth.
inline bool LaidOut(char prev, char next, Gap gap, int open, int& base) {
  if (prev == ':') return gap.kind == Gap::Kind::kSpace;
  const bool opens = prev == '{' || prev == '[';
  const bool closes = next == '}' || next == ']';
  // No white space in an empty object or list, nor between a key or value and the ',' or ':' after it.
  if (opens ? closes : (prev != ',' && !closes)) return gap.kind == Gap::Kind::kNone;
  const int level = opens || prev == ',' ? open : open - 1;  // the depth of the next line within the value
  if (gap.kind != Gap::Kind::kLineBreak) return false;
  if (base == Raw::kAnyDepth) {
    if (gap.spaces % 2 != 0 || gap.spaces / 2 < static_cast<std::size_t>(level)) return false;
    base = static_cast<int>(gap.spaces / 2) - level;
    return true;
  }
  return gap.spaces == 2 * static_cast<std::size_t>(base + level);
}

// `p` inside a string at '<', '>', '&' or the byte 0xE2: whether the encoder
// escapes what stands there (the HTML-sensitive characters and U+2028/U+2029),
// so that a text holding it is not in the written form.
inline bool EscapedByEncoder(const char* p, const char* end) {
  return *p != '\xE2' || (end - p >= 3 && p[1] == '\x80' && (p[2] == '\xA8' || p[2] == '\xA9'));
}

}  // namespace ostrelle::json::detail
