// The written form of the state file, stated once for the writer: the indent,
// the separators and the characters that every string holds as escapes. The
// layout of raw values and the test whether a raw text already stands in the
// written form are one and the same code here, run with two kinds of output.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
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

// What ends a run that a text written as a string copies as it stands: what
// JSON escapes, every non-ASCII byte (checked as UTF-8) and the always-escaped characters.
inline constexpr ByteSet kEscapeStops = withAlwaysEscaped(ByteSet{.control = true, .high = true}.With('"').With('\\'));

// At `p`, the first byte of a character of kAlwaysEscaped (or of another
// character that starts with the same byte): the escape of the character that starts there, with its length in `len`,
// or an empty text when the byte stands for itself.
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
  const std::size_t first = n < kIndentRun.size() ? n : kIndentRun.size();
  out.Put(kIndentRun.substr(0, first));
  for (n -= first; n != 0;) {
    const std::size_t more = n < kIndentRun.size() - 1 ? n : kIndentRun.size() - 1;
    out.Put(kIndentRun.substr(1, more));
    n -= more;
  }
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

// JSON's structural bytes: each has a gap between tokens on either side.
inline constexpr ByteSet kStructuralSet = ByteSet{}.With('{').With('}').With('[').With(']').With(',').With(':');
inline constexpr ByteSet kQuoteSet = ByteSet{}.With('"');
inline constexpr ByteSet kBackslashSet = ByteSet{}.With('\\');
// The first byte of each always-escaped character.
inline constexpr ByteSet kAlwaysEscapedStarts = withAlwaysEscaped(ByteSet{});

// Of 64 bytes, one bit each (byte i in bit i): the bytes the layout looks at.
struct BlockBits {
  std::uint64_t space = 0, structural = 0, quote = 0, backslash = 0, escapes = 0;
};

// Classifies the 64 bytes at `p`, all readable.
inline BlockBits ClassifyBlock(const char* p) {
  BlockBits b;
#if defined(__SSE2__)
  for (unsigned k = 0; k < 64; k += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
    b.space |= static_cast<std::uint64_t>(MaskOf<kWhitespaceSet>(v)) << k;
    b.structural |= static_cast<std::uint64_t>(MaskOf<kStructuralSet>(v)) << k;
    b.quote |= static_cast<std::uint64_t>(MaskOf<kQuoteSet>(v)) << k;
    b.backslash |= static_cast<std::uint64_t>(MaskOf<kBackslashSet>(v)) << k;
    b.escapes |= static_cast<std::uint64_t>(MaskOf<kAlwaysEscapedStarts>(v)) << k;
  }
#else
  for (unsigned k = 0; k < 64; ++k) {
    const auto c = static_cast<unsigned char>(p[k]);
    const std::uint64_t bit = std::uint64_t{1} << k;
    if (kTableOf<kWhitespaceSet>[c]) b.space |= bit;
    if (kTableOf<kStructuralSet>[c]) b.structural |= bit;
    if (kTableOf<kQuoteSet>[c]) b.quote |= bit;
    if (kTableOf<kBackslashSet>[c]) b.backslash |= bit;
    if (kTableOf<kAlwaysEscapedStarts>[c]) b.escapes |= bit;
  }
#endif
  return b;
}

// The same for the last `n` (< 64) bytes of a text, at `p`: bits from n on are clear.
inline BlockBits ClassifyTail(const char* p, std::size_t n) {
  char block[64] = {};
  std::memcpy(block, p, n);
  BlockBits b = ClassifyBlock(block);
  const std::uint64_t keep = (std::uint64_t{1} << n) - 1;
  b.space &= keep;
  b.structural &= keep;
  b.quote &= keep;
  b.backslash &= keep;
  b.escapes &= keep;
  return b;
}

// The bytes that follow a backslash which is not itself escaped. `carry` is
// 1 when the block's first byte is so escaped, and is set for the next block.
inline std::uint64_t EscapedBits(std::uint64_t backslash, std::uint64_t& carry) {
  std::uint64_t escaped = carry;
  std::uint64_t starts = backslash & ~escaped;
  carry = 0;
  while (starts != 0) {
    const unsigned i = static_cast<unsigned>(__builtin_ctzll(starts));
    if (i == 63) {
      carry = 1;
      break;
    }
    escaped |= std::uint64_t{2} << i;
    starts &= ~((std::uint64_t{4} << i) - 1);  // the escaped byte starts nothing
  }
  return escaped;
}

// Bit i set when an odd number of the bits 0..i are set.
inline std::uint64_t PrefixXor(std::uint64_t x) {
  for (unsigned shift = 1; shift < 64; shift *= 2) x ^= x << shift;
  return x;
}

// The layout of one raw text. The text goes to `out` in spans: a run of bytes
// that stand as written is put whole, broken only where the text differs from
// its layout (a gap between tokens other than the written one, an
// always-escaped character). Text already in the written form is one run.
template <class Out>
class RawLayout {
 public:
  RawLayout(Out& out, std::string_view raw, std::size_t depth)
      : out_(out), run_(raw.data()), end_(raw.data() + raw.size()), depth_(depth) {}

  void Run() {
    const char* block = run_;
    const char* next = run_;     // the first byte that no step has passed yet
    std::uint64_t inString = 0;  // all ones when a string goes on across the start of the block
    std::uint64_t escapedCarry = 0;
    while (block < end_ && !out_.Failed()) {
      const auto left = static_cast<std::size_t>(end_ - block);
      const BlockBits b = left >= 64 ? ClassifyBlock(block) : ClassifyTail(block, left);
      const std::uint64_t quotes = b.quote & ~EscapedBits(b.backslash, escapedCarry);
      // Inside a string: from its opening quote up to, not with, its closing one.
      const std::uint64_t in = PrefixXor(quotes) ^ inString;
      inString = std::uint64_t{0} - (in >> 63);
      std::uint64_t steps = ((b.space | b.structural) & ~in) | (b.escapes & in);
      for (;;) {
        if (next > block) {
          const auto done = static_cast<std::size_t>(next - block);
          if (done >= 64) break;
          steps &= ~std::uint64_t{0} << done;
        }
        if (steps == 0) break;
        next = step(block + __builtin_ctzll(steps));
      }
      // A step passes only gaps and closing brackets, never into a string.
      if (next - block > 64) {
        block = next;
        inString = 0;
        escapedCarry = 0;
      } else {
        block += 64;
      }
    }
    flush(end_);
  }

 private:
  // Lays out what starts at `x` (a white space or structural byte outside
  // strings, or the first byte of an always-escaped character inside one);
  // gives the first byte past what it laid out.
  const char* step(const char* x) {
    const auto c = static_cast<unsigned char>(*x);
    if (kTableOf<kWhitespaceSet>[c]) {
      // A gap after a string or a scalar: none is written, but before the
      // close of its container (which is not empty).
      const char* y = SkipWhitespace(x, end_);
      if (y != end_ && (*y == '}' || *y == ']')) {
        --depth_;
        newlineGap(x, y);
        return y + 1;
      }
      flush(x);
      run_ = y;
      return y;
    }
    switch (c) {
      case '{':
      case '[': {
        const char* y = SkipWhitespace(x + 1, end_);
        if (*y == '}' || *y == ']') {  // an empty container stays on its line
          if (y != x + 1) {
            flush(x + 1);
            run_ = y;
          }
          return y + 1;
        }
        ++depth_;
        newlineGap(x + 1, y);
        return y;
      }
      case '}':
      case ']':  // right after a value
        --depth_;
        newlineGap(x, x);
        return x + 1;
      case ',': {
        const char* y = SkipWhitespace(x + 1, end_);
        if (*x != kValueSeparator) {
          flush(x);
          out_.Put(kValueSeparator);
          run_ = x + 1;
        }
        newlineGap(x + 1, y);
        return y;
      }
      case ':': {
        const char* y = SkipWhitespace(x + 1, end_);
        if (static_cast<std::size_t>(y - x) != kNameSeparator.size() ||
            std::memcmp(x, kNameSeparator.data(), kNameSeparator.size()) != 0) {
          flush(x);
          out_.Put(kNameSeparator);
          run_ = y;
        }
        return y;
      }
      default: {  // in a string
        std::size_t len;
        if (std::string_view esc = AlwaysEscapedAt(x, end_, len); !esc.empty()) {
          flush(x);
          out_.Put(esc);
          run_ = x + len;
        }
        return x + 1;  // the rest of the character holds no byte looked at, and the block goes on
      }
    }
  }

  // The gap [x, y) is laid out as a line break and the indent at the current depth.
  void newlineGap(const char* x, const char* y) {
    if (IsNewline(x, y, depth_)) return;
    flush(x);
    PutNewline(out_, depth_);
    run_ = y;
  }

  // Puts the run of bytes that stand as written up to `x`.
  void flush(const char* x) {
    if (x != run_) out_.Put(std::string_view(run_, static_cast<std::size_t>(x - run_)));
  }

  Out& out_;
  const char* run_;  // the start of the bytes that stand as written and are not put yet
  const char* end_;
  std::size_t depth_;
};

// Writes the valid JSON text `raw` compacted and laid out at `depth`: white
// space between tokens dropped, members and elements on lines of their own,
// strings as written but for the always-escaped characters. Stops early once
// `out` has failed.
template <class Out>
void LayOutRaw(Out& out, std::string_view raw, std::size_t depth) {
  RawLayout<Out>(out, raw, depth).Run();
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

// Whether the valid JSON text `raw` is exactly what LayOutRaw writes for it at `depth`.
inline bool StandsInForm(std::string_view raw, std::size_t depth) {
  std::string differs;
  return LayOutRawInto(differs, raw, depth);
}

}  // namespace ostrelle::json::detail
