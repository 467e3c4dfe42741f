#include "json/structural.h"

#include <array>

#if defined(__x86_64__) || defined(_M_X64)
#define OSTRELLE_JSON_X86 1
#include <immintrin.h>
#endif

namespace ostrelle::json::detail {
namespace {

// One byte's classes, as bits of a table entry.
enum : std::uint8_t { kQuote = 1, kBackslash = 2, kSpace = 4, kOp = 8, kControl = 16 };

constexpr std::array<std::uint8_t, 256> kClasses = [] {
  std::array<std::uint8_t, 256> t{};
  for (int b = 0; b < 0x20; ++b) t[static_cast<std::size_t>(b)] |= kControl;
  t['"'] |= kQuote;
  t['\\'] |= kBackslash;
  for (unsigned char c : {' ', '\t', '\n', '\r'}) t[c] |= kSpace;
  for (unsigned char c : {'{', '}', '[', ']', ':', ','}) t[c] |= kOp;
  return t;
}();

void classifyPlain(const char* p, std::size_t blocks, RawMasks* out) {
  for (std::size_t k = 0; k < blocks; ++k, p += kBlock) {
    RawMasks m;
    for (std::size_t i = 0; i < kBlock; ++i) {
      const std::uint8_t c = kClasses[static_cast<unsigned char>(p[i])];
      const std::uint64_t bit = std::uint64_t{1} << i;
      if (c & kQuote) m.quote |= bit;
      if (c & kBackslash) m.backslash |= bit;
      if (c & kSpace) m.space |= bit;
      if (c & kOp) m.op |= bit;
      if (c & kControl) m.control |= bit;
    }
    out[k] = m;
  }
}

#if defined(OSTRELLE_JSON_X86)

// '[' and ']' differ from '{' and '}' only in bit 0x20, so that one comparison
// of the byte with 0x20 set finds both brackets of a kind.

void classifySse2(const char* p, std::size_t blocks, RawMasks* out) {
  const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\');
  const __m128i space = _mm_set1_epi8(' '), tab = _mm_set1_epi8('\t'), lf = _mm_set1_epi8('\n'),
                cr = _mm_set1_epi8('\r');
  const __m128i bit5 = _mm_set1_epi8(0x20), open = _mm_set1_epi8('{'), close = _mm_set1_epi8('}'),
                colon = _mm_set1_epi8(':'), comma = _mm_set1_epi8(',');
  const __m128i below = _mm_set1_epi8(0x1F);
  for (std::size_t k = 0; k < blocks; ++k, p += kBlock) {
    RawMasks m;
    for (unsigned i = 0; i < kBlock; i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      auto bits = [i](__m128i lanes) {
        return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(lanes))) << i;
      };
      m.quote |= bits(_mm_cmpeq_epi8(v, quote));
      m.backslash |= bits(_mm_cmpeq_epi8(v, backslash));
      m.space |= bits(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, space), _mm_cmpeq_epi8(v, tab)),
                                   _mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr))));
      const __m128i folded = _mm_or_si128(v, bit5);
      m.op |= bits(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(folded, open), _mm_cmpeq_epi8(folded, close)),
                                _mm_or_si128(_mm_cmpeq_epi8(v, colon), _mm_cmpeq_epi8(v, comma))));
      m.control |= bits(_mm_cmpeq_epi8(_mm_min_epu8(v, below), v));
    }
    out[k] = m;
  }
}

__attribute__((target("avx2"))) void classifyAvx2(const char* p, std::size_t blocks, RawMasks* out) {
  const __m256i quote = _mm256_set1_epi8('"'), backslash = _mm256_set1_epi8('\\');
  const __m256i space = _mm256_set1_epi8(' '), tab = _mm256_set1_epi8('\t'), lf = _mm256_set1_epi8('\n'),
                cr = _mm256_set1_epi8('\r');
  const __m256i bit5 = _mm256_set1_epi8(0x20), open = _mm256_set1_epi8('{'), close = _mm256_set1_epi8('}'),
                colon = _mm256_set1_epi8(':'), comma = _mm256_set1_epi8(',');
  const __m256i below = _mm256_set1_epi8(0x1F);
  for (std::size_t k = 0; k < blocks; ++k, p += kBlock) {
    RawMasks m;
    for (unsigned i = 0; i < kBlock; i += 32) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
      auto bits = [i](__m256i lanes) __attribute__((target("avx2"))) {
        return static_cast<std::uint64_t>(static_cast<unsigned>(_mm256_movemask_epi8(lanes))) << i;
      };
      m.quote |= bits(_mm256_cmpeq_epi8(v, quote));
      m.backslash |= bits(_mm256_cmpeq_epi8(v, backslash));
      m.space |= bits(_mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(v, space), _mm256_cmpeq_epi8(v, tab)),
                                      _mm256_or_si256(_mm256_cmpeq_epi8(v, lf), _mm256_cmpeq_epi8(v, cr))));
      const __m256i folded = _mm256_or_si256(v, bit5);
      m.op |= bits(_mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(folded, open), _mm256_cmpeq_epi8(folded, close)),
                                   _mm256_or_si256(_mm256_cmpeq_epi8(v, colon), _mm256_cmpeq_epi8(v, comma))));
      m.control |= bits(_mm256_cmpeq_epi8(_mm256_min_epu8(v, below), v));
    }
    out[k] = m;
  }
}

#endif

}  // namespace

bool Runs(Classifier c) {
  switch (c) {
    case Classifier::kPlain: return true;
#if defined(OSTRELLE_JSON_X86)
    case Classifier::kSse2: return true;
    case Classifier::kAvx2: __builtin_cpu_init(); return __builtin_cpu_supports("avx2");
#else
    case Classifier::kSse2:
    case Classifier::kAvx2: return false;
#endif
  }
  return false;
}

Classifier BestClassifier() {
  static const Classifier best = Runs(Classifier::kAvx2)   ? Classifier::kAvx2
                                 : Runs(Classifier::kSse2) ? Classifier::kSse2
                                                           : Classifier::kPlain;
  return best;
}

void ClassifyBlocks(Classifier c, const char* p, std::size_t blocks, RawMasks* out) {
  switch (c) {
#if defined(OSTRELLE_JSON_X86)
    case Classifier::kAvx2: classifyAvx2(p, blocks, out); return;
    case Classifier::kSse2: classifySse2(p, blocks, out); return;
#endif
    default: classifyPlain(p, blocks, out); return;
  }
}

}  // namespace ostrelle::json::detail
