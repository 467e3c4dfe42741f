// Load plus Save of a generated state file of about 50 MB: throughput in MB/s
// and the peak memory of the process relative to the file size.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "bench/generate.h"
#include "sdk/state_file.h"
#include "state.h"

namespace {

long peakRssKiB() {
  struct rusage ru {};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

void BM_LoadSave(benchmark::State& st) {
  using namespace ostrelle;
  const std::string path = (std::filesystem::temp_directory_path() / "ostrelle-bench-state.json").string();
  const std::size_t size = bench::GenerateStateFile(path);
  if (size == 0) {
    st.SkipWithError("cannot write the generated state file");
    return;
  }
  platform::SetProcessArgs({"ostrelle", path});
  const long before = peakRssKiB();
  double firstMs = 0;
  bool first = true;
  for (auto _ : st) {
    // The first round runs on fresh memory, as a single run of the program does.
    auto start = std::chrono::steady_clock::now();
    sdk::stateFile<State> doc;
    if (Error e = sdk::Load(doc); e) {
      st.SkipWithError(e.Message().c_str());
      break;
    }
    if (Error e = sdk::Save(doc); e) {
      st.SkipWithError(e.Message().c_str());
      break;
    }
    if (first) {
      firstMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      first = false;
    }
  }
  const double mb = static_cast<double>(size) / 1e6;
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * size));
  st.counters["file_MB"] = mb;
  st.counters["MB_per_s"] = benchmark::Counter(mb, benchmark::Counter::kIsIterationInvariantRate);
  st.counters["peak_rss_MB"] = static_cast<double>(peakRssKiB()) / 1024.0;
  st.counters["peak_over_file"] = (static_cast<double>(peakRssKiB()) * 1024.0) / static_cast<double>(size);
  st.counters["rss_before_MB"] = static_cast<double>(before) / 1024.0;
  st.counters["first_round_MB_per_s"] = firstMs > 0 ? mb / (firstMs / 1000.0) : 0;
  std::filesystem::remove(path);
}
BENCHMARK(BM_LoadSave)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  ostrelle::platform::InitProcess();  // the program's own start-up settings
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
