#include "json/structural.h"

#if defined(OSTRELLE_JSON_X86)
#include <cpuid.h>
#endif

namespace ostrelle::json::detail {
namespace {

#if defined(OSTRELLE_JSON_X86)
// Asks the processor itself, when a check first wants to know: three
// questions. The compiler's own feature test would have every run, however
// small its file, ask some twenty at start, and in a virtual machine each
// question costs microseconds.
bool avx2KernelRuns() {
  if (__get_cpuid_max(0, nullptr) < 7) return false;
  unsigned a = 0, b = 0, c = 0, d = 0;
  __cpuid(1, a, b, c, d);
  constexpr unsigned kPclmul = 1u << 1, kOsXsave = 1u << 27, kAvx = 1u << 28;
  if ((c & (kPclmul | kOsXsave | kAvx)) != (kPclmul | kOsXsave | kAvx)) return false;
  // The system must save the vector registers the kernel uses: the SSE and AVX states.
  unsigned lo = 0, hi = 0;
  __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  if ((lo & 0x6u) != 0x6u) return false;
  __cpuid_count(7, 0, a, b, c, d);
  constexpr unsigned kBmi1 = 1u << 3, kAvx2 = 1u << 5;
  return (b & (kBmi1 | kAvx2)) == (kBmi1 | kAvx2);
}
#endif

template <class Kernel>
void classifyWith(const char* p, std::size_t blocks, RawMasks* out) {
  for (std::size_t k = 0; k < blocks; ++k) out[k] = Kernel::Classify(p + k * kBlock);
}

#if defined(OSTRELLE_JSON_X86)
OSTRELLE_JSON_AVX2_TARGET void classifyAvx2(const char* p, std::size_t blocks, RawMasks* out) {
  for (std::size_t k = 0; k < blocks; ++k) out[k] = Avx2Kernel::Classify(p + k * kBlock);
}
#endif

}  // namespace

bool Runs(Classifier c) {
  switch (c) {
    case Classifier::kPlain: return true;
#if defined(OSTRELLE_JSON_X86)
    case Classifier::kSse2: return true;
    case Classifier::kAvx2: {
      static const bool runs = avx2KernelRuns();
      return runs;
    }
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
    case Classifier::kSse2: classifyWith<Sse2Kernel>(p, blocks, out); return;
#endif
    default: classifyWith<PlainKernel>(p, blocks, out); return;
  }
}

}  // namespace ostrelle::json::detail
