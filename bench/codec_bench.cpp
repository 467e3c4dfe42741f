// The syntax check of the state file (json::Validate, and the same with the
// container index a read document keeps) on each of the four forms of the
// generated document that tools/bench writes to build/bench/forms, in MB/s of
// the input; and its structural pass alone with each classifier this CPU runs.
// Usage: codec_bench FORMS_DIR [--benchmark_...]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "forms.h"
#include "json/json.h"
#include "json/validate.h"

namespace {

void BM_Validate(benchmark::State& st, const std::string& doc) {
  for (auto _ : st) {
    ostrelle::Error e = ostrelle::json::Validate(doc);
    if (e) {
      st.SkipWithError(e.Message().c_str());
      break;
    }
  }
  const double mb = static_cast<double>(doc.size()) / 1e6;
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(doc.size()));
  st.counters["MB_per_s"] = benchmark::Counter(mb, benchmark::Counter::kIsIterationInvariantRate);
}

// The same check as a document read from a file takes it, noting where the
// containers near the top begin and end.
void BM_ValidateAndIndex(benchmark::State& st, const std::string& doc) {
  ostrelle::json::detail::ContainerIndex index;
  for (auto _ : st) {
    ostrelle::Error e = ostrelle::json::detail::ValidateAndIndex(doc, index);
    if (e) {
      st.SkipWithError(e.Message().c_str());
      break;
    }
    benchmark::DoNotOptimize(index.containers.data());
  }
  const double mb = static_cast<double>(doc.size()) / 1e6;
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(doc.size()));
  st.counters["MB_per_s"] = benchmark::Counter(mb, benchmark::Counter::kIsIterationInvariantRate);
}

// The structural pass alone with one classifier, for the CPUs without AVX2.
void BM_StructuralPass(benchmark::State& st, const std::string& doc, ostrelle::json::detail::Classifier c) {
  for (auto _ : st) {
    if (!ostrelle::json::detail::CheckStructural(doc, nullptr, c)) {
      st.SkipWithError("the structural pass finds the document invalid");
      break;
    }
  }
  const double mb = static_cast<double>(doc.size()) / 1e6;
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(doc.size()));
  st.counters["MB_per_s"] = benchmark::Counter(mb, benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: codec_bench FORMS_DIR [--benchmark_...]   (tools/bench writes build/bench/forms)\n");
    return 2;
  }
  using bench::kForms;
  static std::string docs[std::size(kForms)];
  for (std::size_t i = 0; i < std::size(kForms); ++i) {
    std::optional<std::string> doc = bench::ReadForm("codec_bench", argv[1], kForms[i]);
    if (!doc) return 2;
    docs[i] = std::move(*doc);
    benchmark::RegisterBenchmark(("BM_Validate/" + std::string(kForms[i])).c_str(), BM_Validate, docs[i])
        ->Unit(benchmark::kMillisecond)
        ->MinTime(1.0);
    benchmark::RegisterBenchmark(("BM_ValidateAndIndex/" + std::string(kForms[i])).c_str(), BM_ValidateAndIndex,
                                 docs[i])
        ->Unit(benchmark::kMillisecond)
        ->MinTime(1.0);
    using ostrelle::json::detail::Classifier;
    for (auto [name, c] : {std::pair{"sse2", Classifier::kSse2}, std::pair{"avx2", Classifier::kAvx2}}) {
      if (!ostrelle::json::detail::Runs(c)) continue;
      benchmark::RegisterBenchmark(("BM_StructuralPass/" + std::string(kForms[i]) + "/" + name).c_str(),
                                   BM_StructuralPass, docs[i], c)
          ->Unit(benchmark::kMillisecond)
          ->MinTime(1.0);
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
