// The written form of the state file, stated once for the writer: the indent,
// the separators and the characters that every string holds as escapes. The
// layout of raw values and the test whether a raw text already stands in the
// written form are one and the same code here, run with two kinds of output.
#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "json/scan.h"

namespace ostrelle::json::detail {

// ---- The statement ----------------------------------------------------------

inline constexpr std::size_t kIndentWidth = 2;            // spaces per level of nesting
inline constexpr char kLineBreak = '\n';                  // before each member and element
inline constexpr std::string_view kNameSeparator = ": ";  // between a key and its value
inline constexpr char kValueSeparator = ',';              // after each member or element but the last

// Characters written as escapes in every string, also inside raw values
// (where every other escape stays as it was written): the HTML-sensitive
// characters and the line and paragraph separators.
struct AlwaysEscaped {
  char32_t cp;
  std::string_view as;
};
inline constexpr std::array<AlwaysEscaped, 5> kAlwaysEscaped = {
    {{U'<', "\\u003c"}, {U'>', "\\u003e"}, {U'&', "\\u0026"}, {U'\u2028', "\\u2028"}, {U'\u2029', "\\u2029"}}};

// ---- Derived from the statement ---------------------------------------------

// The UTF-8 bytes of one of the characters above (at most three).
struct Utf8 {
  std::array<char, 3> bytes{};
  std::size_t len = 0;
};
constexpr Utf8 utf8Of(char32_t cp) {
  if (cp < 0x80) return {{static_cast<char>(cp)}, 1};
  if (cp < 0x800) return {{static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))}, 2};
  return {{static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
           static_cast<char>(0x80 | (cp & 0x3F))},
          3};
}

// `base` and the first byte of each character of kAlwaysEscaped.
constexpr ByteSet withAlwaysEscaped(ByteSet base) {
  for (const AlwaysEscaped& e : kAlwaysEscaped) base = base.With(utf8Of(e.cp).bytes[0]);
  return base;
}

// What ends a run that a raw string copies as it stands: its end, an escape
// (kept as written) and the first byte of an always-escaped character.
inline constexpr ByteSet kRawStringStops = withAlwaysEscaped(ByteSet{}.With('"').With('\\'));
// What ends a run that a text written as a string copies as it stands: what
// JSON escapes, every non-ASCII byte (checked as UTF-8) and the always-escaped characters.
inline constexpr ByteSet kEscapeStops = withAlwaysEscaped(ByteSet{.control = true, .high = true}.With('"').With('\\'));

// At `p`, a byte of kRawStringStops other than a quote or a backslash: the
// escape of the character that starts there, with its length in `len`, or an
// empty text when the byte stands for itself.
inline std::string_view AlwaysEscapedAt(const char* p, const char* end, std::size_t& len) {
  for (const AlwaysEscaped& e : kAlwaysEscaped) {
    const Utf8 u = utf8Of(e.cp);
    if (static_cast<std::size_t>(end - p) >= u.len && std::memcmp(p, u.bytes.data(), u.len) == 0) {
      len = u.len;
      return e.as;
    }
  }
  len = 1;
  return {};
}

// ---- Layout ------------------------------------------------------------------

// The outputs of the layout: StringOut appends to a text; FormOut compares
// what would be written with a given text, from its start, and appends only
// from where the two first differ (see LayOutRawInto).
struct StringOut {
  std::string& out;
  void Put(char c) { out.push_back(c); }
  void Put(std::string_view s) { out.append(s); }
  static constexpr bool Failed() { return false; }
};

struct FormOut {
  std::string& out;
  const char* begin;
  const char* at;  // while same: how far what was written equals the text
  const char* end;
  bool same = true;
  [[gnu::always_inline]] void Put(char c) {
    if (same) {
      if (at != end && *at == c) {
        ++at;
        return;
      }
      diverge();
    }
    out.push_back(c);
  }
  [[gnu::always_inline]] void Put(std::string_view s) {
    if (same) {
      if (s.data() == at || equalAhead(s)) {
        at += s.size();
        return;
      }
      diverge();
    }
    out.append(s);
  }
  // Whether the text goes on with `s` at `at`. What is compared here is
  // mostly a line break and an indent, or a separator: too short for memcmp.
  bool equalAhead(std::string_view s) const {
    if (static_cast<std::size_t>(end - at) < s.size()) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (at[i] != s[i]) return false;
    }
    return true;
  }
  // What was written so far is the text up to `at`.
  void diverge() {
    same = false;
    out.append(begin, static_cast<std::size_t>(at - begin));
  }
  static constexpr bool Failed() { return false; }
};

// The run of a line break and the longest indent put in one piece.
inline constexpr std::string_view kIndentRun = "\n                                                                ";
static_assert(kIndentRun[0] == kLineBreak);

// A line break and the indent of a line at `depth`, in one put for most depths.
template <class Out>
void PutNewline(Out& out, std::size_t depth) {
  std::size_t n = 1 + depth * kIndentWidth;
  if (n <= kIndentRun.size()) {
    out.Put(kIndentRun.substr(0, n));
    return;
  }
  out.Put(kIndentRun);
  for (n -= kIndentRun.size(); n != 0;) {
    const std::size_t more = n < kIndentRun.size() - 1 ? n : kIndentRun.size() - 1;
    out.Put(kIndentRun.substr(1, more));
    n -= more;
  }
}

// Starts an element or member of an open container whose items stand at
// `depth`: the separator after the first, then a line of its own.
template <class Out>
void PutItemStart(Out& out, bool first, std::size_t depth) {
  if (!first) out.Put(kValueSeparator);
  PutNewline(out, depth);
}

// Whether [p, end) is exactly a line break and the indent of a line at `depth`.
inline bool IsNewline(const char* p, const char* end, std::size_t depth) {
  std::size_t n = 1 + depth * kIndentWidth;
  if (static_cast<std::size_t>(end - p) != n) return false;
  const std::size_t first = n < kIndentRun.size() ? n : kIndentRun.size();
  if (std::memcmp(p, kIndentRun.data(), first) != 0) return false;
  for (p += first, n -= first; n != 0;) {
    const std::size_t more = n < kIndentRun.size() - 1 ? n : kIndentRun.size() - 1;
    if (std::memcmp(p, kIndentRun.data() + 1, more) != 0) return false;
    p += more;
    n -= more;
  }
  return true;
}

// Writes the valid JSON text `raw` compacted and laid out at `depth`: white
// space between tokens dropped, members and elements on lines of their own,
// strings as written but for the always-escaped characters. Stops early once
// `out` has failed.
//
// The text goes to `out` in spans: a run of bytes that stand as written is
// put whole, broken only where the text differs from its layout (a gap
// between tokens other than the written one, an always-escaped character), so
// that text already in the written form is one run.
template <class Out>
void LayOutRaw(Out& out, std::string_view raw, std::size_t depth) {
  const char* p = raw.data();
  const char* const end = p + raw.size();
  const char* run = p;  // the start of the bytes that stand as written and are not put yet

  // Puts the run of bytes that stand as written up to `x`.
  auto flush = [&](const char* x) {
    if (x != run) out.Put(std::string_view(run, static_cast<std::size_t>(x - run)));
  };
  // The gap [x, y), all white space, is written as nothing.
  auto dropGap = [&](const char* x, const char* y) {
    if (x == y) return;
    flush(x);
    run = y;
  };
  // The gap [x, y), all white space, is written as a line break and the indent at the current depth.
  auto newlineGap = [&](const char* x, const char* y) {
    if (IsNewline(x, y, depth)) return;
    flush(x);
    PutNewline(out, depth);
    run = y;
  };
  // The bytes before the value are white space, written as nothing.
  p = SkipWhitespace(p, end);
  dropGap(run, p);
  while (p != end && !out.Failed()) {
    switch (*p) {
      case '{':
      case '[': {
        const char* y = SkipWhitespace(p + 1, end);
        if (*y == '}' || *y == ']') {  // an empty container stays on its line
          dropGap(p + 1, y);
          p = y + 1;
          break;
        }
        ++depth;
        newlineGap(p + 1, y);
        p = y;
        continue;
      }
      case ',': {
        const char* y = SkipWhitespace(p + 1, end);
        if (*p != kValueSeparator) {
          flush(p);
          out.Put(kValueSeparator);
          run = p + 1;
        }
        newlineGap(p + 1, y);
        p = y;
        continue;
      }
      case ':': {
        const char* y = SkipWhitespace(p + 1, end);
        if (static_cast<std::size_t>(y - p) != kNameSeparator.size() ||
            std::memcmp(p, kNameSeparator.data(), kNameSeparator.size()) != 0) {
          flush(p);
          out.Put(kNameSeparator);
          run = y;
        }
        p = y;
        continue;
      }
      case '"': {
        const char* q = p + 1;
        for (;;) {
          q = SkipUntil<kRawStringStops>(q, end);
          if (*q == '"') break;
          if (*q == '\\') {
            q += 2;  // kept as written; the digits of \u are plain bytes
            continue;
          }
          std::size_t len;
          if (std::string_view esc = AlwaysEscapedAt(q, end, len); !esc.empty()) {
            flush(q);
            out.Put(esc);
            run = q + len;
          }
          q += len;
        }
        p = q + 1;
        break;
      }
      default:  // a number or a literal; a close comes only after a value, which takes it
        p = SkipScalar(p, end);
    }
    // After a value: the gap, and the closes of containers that follow it, each on a line of its own.
    for (;;) {
      const char* y = SkipWhitespace(p, end);
      if (y == end || (*y != '}' && *y != ']')) {
        dropGap(p, y);
        p = y;
        break;
      }
      --depth;
      newlineGap(p, y);
      p = y + 1;
    }
  }
  flush(end);
}

// Lays out `raw` at `depth` as LayOutRaw does, in one pass: gives true, having
// written nothing, when that gives `raw` itself; otherwise appends the layout to `out`.
inline bool LayOutRawInto(std::string& out, std::string_view raw, std::size_t depth) {
  FormOut form{out, raw.data(), raw.data(), raw.data() + raw.size()};
  LayOutRaw(form, raw, depth);
  if (!form.same) return false;
  if (form.at == form.end) return true;
  form.diverge();  // the text goes on past its layout (white space after the value)
  return false;
}

}  // namespace ostrelle::json::detail
