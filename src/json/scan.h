// Skips over runs of ordinary bytes for the JSON syntax check, decoder and
// encoder. Each set of bytes that stops a run is stated once, as a ByteSet;
// its 256-entry table and its 16-byte SSE2 mask (all x86-64) both derive from
// that statement. The last bytes before the end are looked at one by one.
#pragma once

#include <array>
#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "json/scan_tables.h"

namespace ostrelle::json::detail {

// A set of bytes: up to eight single bytes, and optionally every control byte
// (below 0x20) and every byte of 0x80 and above.
struct ByteSet {
  std::array<char, 8> singles{};
  std::size_t count = 0;
  bool control = false;
  bool high = false;

  constexpr ByteSet With(char c) const {
    ByteSet s = *this;
    for (std::size_t i = 0; i < s.count; ++i) {
      if (s.singles[i] == c) return s;
    }
    s.singles[s.count++] = c;  // a ninth byte does not compile in a constant
    return s;
  }
  constexpr bool Has(unsigned char b) const {
    if ((control && b < 0x20) || (high && b >= 0x80)) return true;
    for (std::size_t i = 0; i < count; ++i) {
      if (static_cast<unsigned char>(singles[i]) == b) return true;
    }
    return false;
  }
  constexpr std::array<bool, 256> Table() const {
    std::array<bool, 256> t{};
    for (int b = 0; b < 256; ++b) t[static_cast<std::size_t>(b)] = Has(static_cast<unsigned char>(b));
    return t;
  }
};

template <ByteSet kSet>
inline constexpr std::array<bool, 256> kTableOf = kSet.Table();

#if defined(__SSE2__)
// The lanes of `v` whose byte is in kSet, as a 16-bit mask.
template <ByteSet kSet>
inline unsigned MaskOf(__m128i v) {
  __m128i m = _mm_setzero_si128();
  for (std::size_t i = 0; i < kSet.count; ++i) m = _mm_or_si128(m, _mm_cmpeq_epi8(v, _mm_set1_epi8(kSet.singles[i])));
  // Control lanes: min(v, 0x1F) == v, unsigned.
  if constexpr (kSet.control) m = _mm_or_si128(m, _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v));
  unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(m));
  if constexpr (kSet.high) bits |= static_cast<unsigned>(_mm_movemask_epi8(v));
  return bits;
}
#endif

// The first byte in [p, end) that is in kSet (kStopIn) or not in it (!kStopIn), or end.
template <ByteSet kSet, bool kStopIn = true>
inline const char* SkipUntil(const char* p, const char* end) {
#if defined(__SSE2__)
  for (; end - p >= 16; p += 16) {
    unsigned m = MaskOf<kSet>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    if constexpr (!kStopIn) m = ~m & 0xFFFFu;
    if (m != 0) return p + __builtin_ctz(m);
  }
#endif
  while (p != end && kTableOf<kSet>[static_cast<unsigned char>(*p)] != kStopIn) ++p;
  return p;
}

// JSON's white space.
inline constexpr ByteSet kWhitespaceSet = ByteSet{}.With(' ').With('\t').With('\n').With('\r');
inline constexpr const std::array<bool, 256>& kWhitespace = kTableOf<kWhitespaceSet>;
// What ends a run of a string's plain content: its end, an escape, a control byte.
inline constexpr ByteSet kStringStops = ByteSet{.control = true}.With('"').With('\\');
// The same, and every byte of 0x80 and above (text the decoder copies as it stands).
inline constexpr ByteSet kAsciiStringStops = ByteSet{.control = true, .high = true}.With('"').With('\\');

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
  return SkipUntil<kWhitespaceSet, false>(p + 1, end);
}

// Inside a string: to the first '"', '\\' or control byte.
inline const char* SkipStringPlain(const char* p, const char* end) { return SkipUntil<kStringStops>(p, end); }

// Inside a string: to the first '"', '\\', control byte or non-ASCII byte.
inline const char* SkipAsciiPlain(const char* p, const char* end) { return SkipUntil<kAsciiStringStops>(p, end); }

}  // namespace ostrelle::json::detail
