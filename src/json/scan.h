// Skips over runs of ordinary bytes for the JSON validator, decoder and
// encoder: 16 bytes at a time with SSE2 where the target has it (all x86-64),
// byte by byte otherwise and for the last bytes before the end.
#pragma once

#include <array>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "json/scan_tables.h"

namespace ostrelle::json::detail {

// Bytes of a raw string that the encoder copies without a look: all but its
// end, escapes, HTML-sensitive characters and the first byte of U+2028/U+2029.
constexpr std::array<bool, 256> makeRawPlain() {
  std::array<bool, 256> t{};
  t.fill(true);
  t['"'] = t['\\'] = t['<'] = t['>'] = t['&'] = t[0xE2] = false;
  return t;
}
inline constexpr std::array<bool, 256> kRawPlain = makeRawPlain();

// Bytes that AppendString copies without a look: printable ASCII but '"', '\\', '<', '>' and '&'.
constexpr std::array<bool, 256> makeEscapePlain() {
  std::array<bool, 256> t{};
  for (int c = 0x20; c < 0x80; ++c) t[c] = true;
  t['"'] = t['\\'] = t['<'] = t['>'] = t['&'] = false;
  return t;
}
inline constexpr std::array<bool, 256> kEscapePlain = makeEscapePlain();

// Plain ASCII bytes of a string: everything but '"', '\\', control bytes and non-ASCII.
constexpr std::array<bool, 256> makeAsciiPlain() {
  std::array<bool, 256> t{};
  for (int c = 0x20; c < 0x80; ++c) t[c] = true;
  t['"'] = t['\\'] = false;
  return t;
}
inline constexpr std::array<bool, 256> kAsciiPlain = makeAsciiPlain();

// Bytes of a string that the validator passes without a look while it follows
// a text against the written form: those of kStringPlain but the HTML-sensitive
// characters and the first byte of U+2028/U+2029.
constexpr std::array<bool, 256> makeFormStringPlain() {
  std::array<bool, 256> t = kStringPlain;
  t['<'] = t['>'] = t['&'] = t[0xE2] = false;
  return t;
}
inline constexpr std::array<bool, 256> kFormStringPlain = makeFormStringPlain();

constexpr std::array<bool, 256> makeSpaceOnly() {
  std::array<bool, 256> t{};
  t[' '] = true;
  return t;
}
inline constexpr std::array<bool, 256> kSpaceOnly = makeSpaceOnly();

#if defined(__SSE2__)
namespace simd {
inline __m128i load(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline __m128i eq(__m128i v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); }
// Lanes below 0x20 (unsigned): min(v, 0x1F) == v.
inline __m128i control(__m128i v) { return _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v); }
inline unsigned bits(__m128i v) { return static_cast<unsigned>(_mm_movemask_epi8(v)); }
}  // namespace simd
#endif

// The first byte in [p, end) that is not plain by `table`, or end. `stops`
// maps 16 loaded bytes to a bit mask of those that are not plain.
template <class Stops>
inline const char* skipPlain(const char* p, const char* end, const std::array<bool, 256>& table,
                             [[maybe_unused]] Stops stops) {
#if defined(__SSE2__)
  for (; end - p >= 16; p += 16) {
    if (unsigned m = stops(simd::load(p)); m != 0) return p + __builtin_ctz(m);
  }
#endif
  while (p != end && table[static_cast<unsigned char>(*p)]) ++p;
  return p;
}

#if defined(__SSE2__)
#define OSTRELLE_JSON_STOPS(body) [](__m128i v) -> unsigned { return body; }
#else
#define OSTRELLE_JSON_STOPS(body) 0
#endif

// The end of a number or a literal token that starts at p (valid JSON).
inline const char* SkipScalar(const char* p, const char* end) {
  while (p != end && !kWhitespace[static_cast<unsigned char>(*p)] && *p != ',' && *p != '}' && *p != ']' && *p != ':') {
    ++p;
  }
  return p;
}

// Past JSON white space. Most runs are empty or a line break and a short
// indent, so the first byte is looked at alone.
inline const char* SkipWhitespace(const char* p, const char* end) {
  if (p == end || !kWhitespace[static_cast<unsigned char>(*p)]) return p;
  return skipPlain(p + 1, end, kWhitespace,
                   OSTRELLE_JSON_STOPS(~simd::bits(_mm_or_si128(_mm_or_si128(simd::eq(v, ' '), simd::eq(v, '\n')),
                                                                _mm_or_si128(simd::eq(v, '\r'), simd::eq(v, '\t')))) &
                                       0xFFFFu));
}

// Past a run of spaces, such as an indent.
inline const char* SkipSpaces(const char* p, const char* end) {
  return skipPlain(p, end, kSpaceOnly, OSTRELLE_JSON_STOPS(~simd::bits(simd::eq(v, ' ')) & 0xFFFFu));
}

// Inside a string: to the first '"', '\\' or control byte.
inline const char* SkipStringPlain(const char* p, const char* end) {
  return skipPlain(p, end, kStringPlain,
                   OSTRELLE_JSON_STOPS(
                       simd::bits(_mm_or_si128(_mm_or_si128(simd::eq(v, '"'), simd::eq(v, '\\')), simd::control(v)))));
}

// Inside a string: to the first byte that kFormStringPlain does not pass.
inline const char* SkipFormStringPlain(const char* p, const char* end) {
  return skipPlain(p, end, kFormStringPlain,
                   OSTRELLE_JSON_STOPS(simd::bits(_mm_or_si128(
                       _mm_or_si128(_mm_or_si128(simd::eq(v, '"'), simd::eq(v, '\\')),
                                    _mm_or_si128(simd::eq(v, '<'), simd::eq(v, '>'))),
                       _mm_or_si128(_mm_or_si128(simd::eq(v, '&'), simd::eq(v, '\xE2')), simd::control(v))))));
}

// Inside a string: to the first '"', '\\', control byte or non-ASCII byte.
inline const char* SkipAsciiPlain(const char* p, const char* end) {
  return skipPlain(p, end, kAsciiPlain,
                   OSTRELLE_JSON_STOPS(
                       simd::bits(_mm_or_si128(_mm_or_si128(simd::eq(v, '"'), simd::eq(v, '\\')), simd::control(v))) |
                       simd::bits(v)));
}

// Inside a raw string: to the first byte that kRawPlain does not pass.
inline const char* SkipRawPlain(const char* p, const char* end) {
  return skipPlain(
      p, end, kRawPlain,
      OSTRELLE_JSON_STOPS(simd::bits(_mm_or_si128(_mm_or_si128(_mm_or_si128(simd::eq(v, '"'), simd::eq(v, '\\')),
                                                               _mm_or_si128(simd::eq(v, '<'), simd::eq(v, '>'))),
                                                  _mm_or_si128(simd::eq(v, '&'), simd::eq(v, '\xE2'))))));
}

// A text to be escaped: to the first byte that kEscapePlain does not pass.
inline const char* SkipEscapePlain(const char* p, const char* end) {
  return skipPlain(
      p, end, kEscapePlain,
      OSTRELLE_JSON_STOPS(simd::bits(_mm_or_si128(_mm_or_si128(_mm_or_si128(simd::eq(v, '"'), simd::eq(v, '\\')),
                                                               _mm_or_si128(simd::eq(v, '<'), simd::eq(v, '>'))),
                                                  _mm_or_si128(simd::eq(v, '&'), simd::control(v)))) |
                          simd::bits(v)));
}

#undef OSTRELLE_JSON_STOPS

}  // namespace ostrelle::json::detail
