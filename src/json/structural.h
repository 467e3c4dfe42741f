// Classifies a document 64 bytes at a time into bit masks (bit i for byte i of
// a block): its quotes, backslashes, white space, structural bytes and control
// bytes, then which bytes are escaped and which lie inside strings.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) || defined(_M_X64)
#define OSTRELLE_JSON_X86 1
#include <immintrin.h>
#endif

#include "json/scan.h"

namespace ostrelle::json::detail {

inline constexpr std::size_t kBlock = 64;

// The bytes of each mask, stated once for every classifier (white space is
// scan.h's kWhitespaceSet).
inline constexpr ByteSet kQuoteSet = ByteSet{}.With('"');
inline constexpr ByteSet kBackslashSet = ByteSet{}.With('\\');
inline constexpr ByteSet kStructuralSet = ByteSet{}.With('{').With('}').With('[').With(']').With(':').With(',');
inline constexpr ByteSet kControlSet = ByteSet{.control = true};

// The bytes of one block as they stand, before strings are known.
struct RawMasks {
  std::uint64_t quote = 0;      // '"'
  std::uint64_t backslash = 0;  // '\\'
  std::uint64_t space = 0;      // JSON white space: ' ', '\t', '\n', '\r'
  std::uint64_t op = 0;         // '{', '}', '[', ']', ':', ','
  std::uint64_t control = 0;    // below 0x20
};

// The ways of classifying bytes: one byte at a time (every CPU, and the only
// one on processors other than x86-64, such as aarch64), 16 bytes at a time
// (SSE2, every x86-64 CPU) and 32 at a time (AVX2, which comes with BMI1 and
// PCLMULQDQ; all three are asked for).
enum class Classifier { kPlain, kSse2, kAvx2 };

// Whether this CPU runs classifier `c`.
bool Runs(Classifier c);
// The fastest classifier this CPU runs (the CPU is asked once).
Classifier BestClassifier();

// Fills out[0, blocks) from the kBlock * blocks bytes at p with classifier `c`,
// which this CPU must run (Runs(c)).
void ClassifyBlocks(Classifier c, const char* p, std::size_t blocks, RawMasks* out);

// Each classifier on one block, and the bit operations the string tracking
// needs, as the instruction set of each gives them; code that is compiled for
// that instruction set (the same target attribute) takes them in.
// Classify<false> gives only the masks that strings are followed by: quotes
// and backslashes.
struct PlainKernel {
  template <bool kAll = true>
  static RawMasks Classify(const char* p) {
    RawMasks m;
    for (std::size_t i = 0; i < kBlock; ++i) {
      const auto c = static_cast<unsigned char>(p[i]);
      const std::uint64_t bit = std::uint64_t{1} << i;
      if (kTableOf<kQuoteSet>[c]) m.quote |= bit;
      if (kTableOf<kBackslashSet>[c]) m.backslash |= bit;
      if constexpr (kAll) {
        if (kTableOf<kWhitespaceSet>[c]) m.space |= bit;
        if (kTableOf<kStructuralSet>[c]) m.op |= bit;
        if (kTableOf<kControlSet>[c]) m.control |= bit;
      }
    }
    return m;
  }
  // Bit i set when an odd number of the bits up to i are set.
  static constexpr std::uint64_t PrefixXor(std::uint64_t x) {
    x ^= x << 1;
    x ^= x << 2;
    x ^= x << 4;
    x ^= x << 8;
    x ^= x << 16;
    x ^= x << 32;
    return x;
  }
};

#if defined(OSTRELLE_JSON_X86)

struct Sse2Kernel : PlainKernel {
  template <bool kAll = true>
  static RawMasks Classify(const char* p) {
    RawMasks m;
    for (unsigned i = 0; i < kBlock; i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      m.quote |= static_cast<std::uint64_t>(MaskOf<kQuoteSet>(v)) << i;
      m.backslash |= static_cast<std::uint64_t>(MaskOf<kBackslashSet>(v)) << i;
      if constexpr (kAll) {
        m.space |= static_cast<std::uint64_t>(MaskOf<kWhitespaceSet>(v)) << i;
        m.op |= static_cast<std::uint64_t>(MaskOf<kStructuralSet>(v)) << i;
        m.control |= static_cast<std::uint64_t>(MaskOf<kControlSet>(v)) << i;
      }
    }
    return m;
  }
};

#define OSTRELLE_JSON_AVX2_TARGET __attribute__((target("avx2,bmi,pclmul")))

// The lanes of `v` whose byte is in kSet, as a 32-bit mask: MaskOf, 32 bytes at a time.
template <ByteSet kSet>
OSTRELLE_JSON_AVX2_TARGET inline std::uint32_t maskOf32(__m256i v) {
  __m256i m = _mm256_setzero_si256();
  for (std::size_t i = 0; i < kSet.count; ++i) {
    m = _mm256_or_si256(m, _mm256_cmpeq_epi8(v, _mm256_set1_epi8(kSet.singles[i])));
  }
  if constexpr (kSet.control) m = _mm256_or_si256(m, _mm256_cmpeq_epi8(_mm256_min_epu8(v, _mm256_set1_epi8(0x1F)), v));
  auto bits = static_cast<std::uint32_t>(_mm256_movemask_epi8(m));
  if constexpr (kSet.high) bits |= static_cast<std::uint32_t>(_mm256_movemask_epi8(v));
  return bits;
}

struct Avx2Kernel {
  template <bool kAll = true>
  OSTRELLE_JSON_AVX2_TARGET static RawMasks Classify(const char* p) {
    RawMasks m;
    for (unsigned i = 0; i < kBlock; i += 32) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
      m.quote |= static_cast<std::uint64_t>(maskOf32<kQuoteSet>(v)) << i;
      m.backslash |= static_cast<std::uint64_t>(maskOf32<kBackslashSet>(v)) << i;
      if constexpr (kAll) {
        m.space |= static_cast<std::uint64_t>(maskOf32<kWhitespaceSet>(v)) << i;
        m.op |= static_cast<std::uint64_t>(maskOf32<kStructuralSet>(v)) << i;
        m.control |= static_cast<std::uint64_t>(maskOf32<kControlSet>(v)) << i;
      }
    }
    return m;
  }
  // A carry-less multiplication by all ones.
  OSTRELLE_JSON_AVX2_TARGET static std::uint64_t PrefixXor(std::uint64_t x) {
    const __m128i product = _mm_clmulepi64_si128(_mm_set_epi64x(0, static_cast<long long>(x)), _mm_set1_epi8(-1), 0);
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(product));
  }
};

#endif

// Follows strings from block to block: feed it every block's raw masks in order.
class StringTracker {
 public:
  // The masks of one block once strings are known.
  struct Masks {
    std::uint64_t escapers = 0;  // backslashes that escape the byte after them
    std::uint64_t quote = 0;     // quotes that open or close a string (not escaped)
    std::uint64_t inString = 0;  // an opening quote and the bytes up to its closing quote (exclusive)
  };

  template <class Kernel>
  __attribute__((always_inline)) Masks Next(const RawMasks& raw) {
    Masks m;
    // A backslash escapes the next byte unless it is escaped itself: a run of
    // them escapes at its 1st, 3rd, ... byte, that is at the bits of the
    // parity of its first. Adding its first bit to a run clears it, so the
    // runs that start at an even bit are the bits the sum clears.
    constexpr std::uint64_t kEven = 0x5555555555555555u;
    const std::uint64_t backslashes = raw.backslash & ~escapedCarry_;
    const std::uint64_t firsts = backslashes & ~(backslashes << 1);
    const std::uint64_t evenRuns = backslashes & ~(backslashes + (firsts & kEven));
    m.escapers = (evenRuns & kEven) | (backslashes & ~evenRuns & ~kEven);
    const std::uint64_t escaped = (m.escapers << 1) | escapedCarry_;
    escapedCarry_ = m.escapers >> 63;
    m.quote = raw.quote & ~escaped;
    m.inString = Kernel::PrefixXor(m.quote) ^ inStringCarry_;
    inStringCarry_ = 0 - (m.inString >> 63);
    return m;
  }
  // Whether the bytes fed so far end inside a string.
  bool InString() const { return inStringCarry_ != 0; }

 private:
  std::uint64_t escapedCarry_ = 0;   // 1 when the next block's first byte is escaped
  std::uint64_t inStringCarry_ = 0;  // all ones when the next block starts inside a string
};

}  // namespace ostrelle::json::detail
