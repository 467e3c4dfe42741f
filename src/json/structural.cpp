#include "json/structural.h"

namespace ostrelle::json::detail {
namespace {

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
    case Classifier::kAvx2:
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("pclmul");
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
