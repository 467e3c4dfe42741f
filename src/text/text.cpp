/*
 * Handles UTF-8 text one code point at a time. DecodeRune turns bytes into a code point and its
 * length, AppendRune turns a code point back into bytes, and the string functions step through
 * their input by the length returned, so malformed input still moves them forward. Case mapping
 * and the printable test settle ASCII by plain comparison and binary-search the sorted Unicode
 * tables for the rest.
 */
#include "text/text.h"

#include <algorithm>

#include "text/unicode_tables.h"

namespace ostrelle::text {
namespace {

// The table must be sorted by `from`, or the binary search misses entries. A code point without an
// entry comes back unchanged.
char32_t lookup(const detail::CasePair* table, std::size_t size, char32_t cp) {
  const detail::CasePair* end = table + size;
  const detail::CasePair* it =
      std::lower_bound(table, end, cp, [](const detail::CasePair& p, char32_t c) { return p.from < c; });
  return (it != end && it->from == cp) ? it->to : cp;
}

template <class Map>
std::string mapString(std::string_view s, Map map) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The ASCII path pushes one byte, so `map` must keep ASCII within ASCII, as ToLower and
    // ToUpper do.
    if (c < 0x80) {
      out.push_back(static_cast<char>(map(c)));
      ++i;
      continue;
    }
    Rune r = DecodeRune(s, i);
    // The result can outgrow the reserved size: an invalid byte takes one byte of input but three
    // as U+FFFD.
    AppendRune(out, map(r.cp));
    i += r.len;
  }
  return out;
}

}  // namespace

// Needs i < s.size(), since the first byte is read unchecked. For example E2 82 AC gives (2 << 12)
// | (2 << 6) | 0x2C = U+20AC with length 3.
Rune DecodeRune(std::string_view s, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const Rune bad{kReplacementChar, 1, false};
  unsigned char c0 = byte(i);
  if (c0 < 0x80) return {c0, 1, true};
  std::size_t n = s.size() - i;
  // The bound is tested before the byte is read, so a sequence cut off by the end of the text is
  // invalid instead of read past it.
  const auto cont = [&](std::size_t k) { return k < n && (byte(i + k) & 0xC0) == 0x80; };
  if (c0 >= 0xC2 && c0 <= 0xDF) {
    if (!cont(1)) return bad;
    return {static_cast<char32_t>(((c0 & 0x1F) << 6) | (byte(i + 1) & 0x3F)), 2, true};
  }
  if (c0 >= 0xE0 && c0 <= 0xEF) {
    if (!cont(1) || !cont(2)) return bad;
    unsigned char c1 = byte(i + 1);
    if ((c0 == 0xE0 && c1 < 0xA0) || (c0 == 0xED && c1 > 0x9F)) return bad;  // overlong, surrogate
    return {static_cast<char32_t>(((c0 & 0x0F) << 12) | ((c1 & 0x3F) << 6) | (byte(i + 2) & 0x3F)), 3, true};
  }
  if (c0 >= 0xF0 && c0 <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return bad;
    unsigned char c1 = byte(i + 1);
    if ((c0 == 0xF0 && c1 < 0x90) || (c0 == 0xF4 && c1 > 0x8F)) return bad;  // overlong, > U+10FFFF
    return {static_cast<char32_t>(((c0 & 0x07) << 18) | ((c1 & 0x3F) << 12) | ((byte(i + 2) & 0x3F) << 6) |
                                  (byte(i + 3) & 0x3F)),
            4, true};
  }
  // Left over are stray continuation bytes, C0 and C1, which could only start overlong forms, and
  // F5 to FF, which would lie beyond U+10FFFF.
  return bad;
}

void AppendRune(std::string& out, char32_t cp) {
  // Replaced before the length is chosen, so the branches below see only encodable values.
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = kReplacementChar;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

char32_t ToLower(char32_t cp) {
  if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
  return lookup(detail::kLower, detail::kLowerSize, cp);
}

char32_t ToUpper(char32_t cp) {
  if (cp < 0x80) return (cp >= 'a' && cp <= 'z') ? cp - 32 : cp;
  return lookup(detail::kUpper, detail::kUpperSize, cp);
}

char32_t FoldCase(char32_t cp) {
  if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
  return lookup(detail::kFold, detail::kFoldSize, cp);
}

std::string ToLowerString(std::string_view s) { return mapString(s, ToLower); }
std::string ToUpperString(std::string_view s) { return mapString(s, ToUpper); }

// Each text has its own index because characters that fold alike can differ in length: "k" is one
// byte, the Kelvin sign U+212A three. Invalid bytes compare as U+FFFD.
bool EqualFold(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    unsigned char ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[j]);
    if (ca < 0x80 && cb < 0x80) {
      if (FoldCase(ca) != FoldCase(cb)) return false;
      ++i, ++j;
      continue;
    }
    Rune ra = DecodeRune(a, i), rb = DecodeRune(b, j);
    if (FoldCase(ra.cp) != FoldCase(rb.cp)) return false;
    i += ra.len, j += rb.len;
  }
  // Both must be used up, otherwise a mere prefix would count as equal.
  return i == a.size() && j == b.size();
}

bool IsSpace(char32_t cp) {
  if (cp < 0x80) return cp == ' ' || (cp >= 0x09 && cp <= 0x0D);
  switch (cp) {
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000: return true;
    default: return cp >= 0x2000 && cp <= 0x200A;
  }
}

// The result is a view into the bytes of `s`, so it must not outlive them. An invalid byte counts
// as text and ends the trimming.
std::string_view TrimSpace(std::string_view s) {
  std::size_t start = 0;
  while (start < s.size()) {
    Rune r = DecodeRune(s, start);
    if (!r.valid || !IsSpace(r.cp)) break;
    start += r.len;
  }
  std::size_t end = s.size();
  // White-space characters are at most three bytes long.
  bool trimmed = true;
  while (trimmed && end > start) {
    trimmed = false;
    for (std::size_t len = 1; len <= 3 && len <= end - start; ++len) {
      Rune r = DecodeRune(s, end - len);
      // The sequence must fill exactly the last `len` bytes. In " x" the two-byte try decodes the
      // space with length 1, so the space before the x is kept.
      if (r.valid && r.len == len && IsSpace(r.cp)) {
        end -= len;
        trimmed = true;
        break;
      }
    }
  }
  return s.substr(start, end - start);
}

bool IsPrint(char32_t cp) {
  if (cp < 0x80) return cp >= 0x20 && cp < 0x7F;
  const detail::CodeRange* end = detail::kPrintable + detail::kPrintableSize;
  // Finds the first range that starts after `cp`; only the range before it can contain `cp`, given
  // sorted ranges that do not overlap.
  const detail::CodeRange* it =
      std::upper_bound(detail::kPrintable, end, cp, [](char32_t c, const detail::CodeRange& r) { return c < r.first; });
  if (it == detail::kPrintable) return false;
  --it;
  return cp <= it->last;
}

// `out` is written only on kOk. The first problem met decides the result, so a number that
// overflows before a stray letter gives kRange.
IntParse ParseInt64(std::string_view s, std::int64_t& out) {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return IntParse::kSyntax;
  // The magnitude may reach 2^63 for the most negative value.
  const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
  std::uint64_t magnitude = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return IntParse::kSyntax;
    auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so the magnitude never passes the limit. With limit
    // 9223372036854775807 and magnitude 922337203685477580, digit 7 passes, while digit 8 lowers
    // the bound to 922337203685477579 and fails.
    if (magnitude > (limit - digit) / 10) return IntParse::kRange;
    magnitude = magnitude * 10 + digit;
  }
  // Negating while unsigned avoids signed overflow for 2^63, which becomes the smallest int64.
  out = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
  return IntParse::kOk;
}

std::string Quote(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('"');
  for (std::size_t i = 0; i < s.size();) {
    Rune r = DecodeRune(s, i);
    // The raw byte is written, not the decoded U+FFFD, so FF shows as \xff and stays distinct from
    // a real U+FFFD.
    if (!r.valid) {
      unsigned char b = static_cast<unsigned char>(s[i]);
      out += "\\x";
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 15]);
      i += 1;
      continue;
    }
    i += r.len;
    char32_t c = r.cp;
    // Both are printable, so they must be caught before the IsPrint branch.
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (IsPrint(c)) {
      AppendRune(out, c);
    } else {
      switch (c) {
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        default:
          if (c < 0x20 || c == 0x7F) {
            out += "\\x";
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
          } else {
            int digits = c < 0x10000 ? 4 : 8;
            out += digits == 4 ? "\\u" : "\\U";
            for (int k = digits - 1; k >= 0; --k) out.push_back(kHex[(c >> (4 * k)) & 15]);
          }
      }
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace ostrelle::text
