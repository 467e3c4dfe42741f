// The layout of raw values on its own: the `adapters` entries of each of the
// four forms of the generated document (see state_file_bench), laid out at
// their depth into a text, and tested whether they already stand in the
// written form there (as the streaming writer does), and laid out on worker
// threads (as the streaming writer does with a long list), in MB/s of the
// entries' raw text.
// Usage: layout_bench FORMS_DIR [--benchmark_...]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "forms.h"
#include "json/json.h"
#include "json/large_layout.h"
#include "json/written_form.h"

namespace {

// Where the entries stand in the written document: elements of a list in a member of the top object.
constexpr std::size_t kEntryDepth = 2;

struct Entries {
  std::vector<ostrelle::json::Raw> Adapters;
  static constexpr std::string_view TypeText = "Entries";
  static constexpr auto Fields() {
    return std::tuple{ostrelle::json::Field("Adapters", &Entries::Adapters, "adapters")};
  }
};

struct Loaded {
  std::vector<std::string_view> texts;
  Entries entries;
  double bytes = 0;
};

void setCounters(benchmark::State& st, const Loaded& in) {
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(in.bytes));
  st.counters["entries"] = static_cast<double>(in.texts.size());
  st.counters["MB_per_s"] = benchmark::Counter(in.bytes / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_LayOutRaw(benchmark::State& st, const Loaded* in) {
  std::string out;
  for (auto _ : st) {
    out.clear();
    ostrelle::json::detail::StringOut o{out};
    for (std::string_view t : in->texts) ostrelle::json::detail::LayOutRaw(o, t, kEntryDepth);
    benchmark::DoNotOptimize(out.data());
  }
  setCounters(st, *in);
  st.counters["out_MB"] = static_cast<double>(out.size()) / 1e6;
}

void BM_LayOutRawInto(benchmark::State& st, const Loaded* in) {
  std::string out;
  std::size_t inForm = 0;
  for (auto _ : st) {
    out.clear();
    inForm = 0;
    for (std::string_view t : in->texts) inForm += ostrelle::json::detail::LayOutRawInto(out, t, kEntryDepth);
    benchmark::DoNotOptimize(out.data());
  }
  setCounters(st, *in);
  st.counters["in_form"] = static_cast<double>(inForm);
}

// The same entries laid out by a LayoutPipeline on its most workers, the
// batches taken in order as the encoder takes them (without handing them over).
void BM_LayoutPipeline(benchmark::State& st, const Loaded* in) {
  using ostrelle::json::detail::LayoutPipeline;
  std::size_t made = 0;
  for (auto _ : st) {
    LayoutPipeline pipeline(in->entries.Adapters, kEntryDepth, ostrelle::json::ParallelLayout{}.batchBytes);
    if (pipeline.Start() == 0) {
      st.SkipWithError("no worker thread");
      return;
    }
    made = 0;
    while (const ostrelle::json::detail::LaidBatch* batch = pipeline.Next()) made += batch->text.size();
    benchmark::DoNotOptimize(made);
  }
  setCounters(st, *in);
  st.counters["out_MB"] = static_cast<double>(made) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: layout_bench FORMS_DIR [--benchmark_...]   (tools/bench writes build/bench/forms)\n");
    return 2;
  }
  using bench::kForms;
  std::vector<Loaded> loaded(std::size(kForms));
  for (std::size_t i = 0; i < std::size(kForms); ++i) {
    const std::optional<std::string> doc = bench::ReadForm("layout_bench", argv[1], kForms[i]);
    if (!doc) return 2;
    if (ostrelle::Error e = ostrelle::json::Decode(*doc, loaded[i].entries); e) {
      std::fprintf(stderr, "layout_bench: %s: %s\n", kForms[i], e.Message().c_str());
      return 2;
    }
    for (const ostrelle::json::Raw& r : loaded[i].entries.Adapters) {
      loaded[i].texts.push_back(r.Text());
      loaded[i].bytes += static_cast<double>(r.Text().size());
    }
  }
  for (std::size_t i = 0; i < std::size(kForms); ++i) {
    const std::string form = kForms[i];
    benchmark::RegisterBenchmark(("BM_LayOutRaw/" + form).c_str(), BM_LayOutRaw, &loaded[i])
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_LayOutRawInto/" + form).c_str(), BM_LayOutRawInto, &loaded[i])
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_LayoutPipeline/" + form).c_str(), BM_LayoutPipeline, &loaded[i])
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
