// Load plus Save of the generated document in each of the four forms that
// tools/bench writes to build/bench/forms: throughput in MB/s of the input and
// the peak memory of the process relative to input plus output.
// Usage: state_file_bench FORMS_DIR [--benchmark_...]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "forms.h"
#include "sdk/state_file.h"
#include "state.h"

namespace {

namespace fs = std::filesystem;

// Sets the peak resident memory of the process back to what is resident now
// (Linux since 4.0), so that each benchmark reports its own peak.
void resetPeakRss() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The peak resident memory of the process in KiB since the last reset (0 when unknown).
long peakRssKiB() {
  std::ifstream status("/proc/self/status");
  std::string word;
  while (status >> word) {
    if (word == "VmHWM:") {
      long kib = 0;
      status >> kib;
      return kib;
    }
  }
  return 0;
}

void BM_LoadSave(benchmark::State& st, const fs::path& input) {
  using namespace ostrelle;
  const fs::path path = fs::temp_directory_path() / ("ostrelle-bench-" + input.filename().string());
  const auto inSize = static_cast<double>(fs::file_size(input));
  platform::SetProcessArgs({"ostrelle", path.string()});
  resetPeakRss();
  for (auto _ : st) {
    // Save replaces the file with the program's own form: each round starts
    // from the input again, outside the timing.
    st.PauseTiming();
    std::error_code ec;
    fs::copy_file(input, path, fs::copy_options::overwrite_existing, ec);
    if (ec) {
      st.SkipWithError(("cannot copy " + input.string() + ": " + ec.message()).c_str());
      break;
    }
    st.ResumeTiming();
    sdk::stateFile<State> doc;
    if (Error e = sdk::Load(doc); e) {
      st.SkipWithError(e.Message().c_str());
      break;
    }
    if (Error e = sdk::Save(doc); e) {
      st.SkipWithError(e.Message().c_str());
      break;
    }
  }
  std::error_code ec;
  const auto outSize = static_cast<double>(fs::file_size(path, ec));
  const auto peak = static_cast<double>(peakRssKiB()) * 1024.0;
  const double mb = inSize / 1e6;
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(inSize));
  st.counters["input_MB"] = mb;
  st.counters["output_MB"] = ec ? 0 : outSize / 1e6;
  st.counters["MB_per_s"] = benchmark::Counter(mb, benchmark::Counter::kIsIterationInvariantRate);
  st.counters["peak_rss_MB"] = peak / 1e6;
  st.counters["peak_over_in_out"] = ec ? 0 : peak / (inSize + outSize);
  fs::remove(path, ec);
}

}  // namespace

int main(int argc, char** argv) {
  ostrelle::platform::InitProcess();  // the program's own start-up settings
  benchmark::Initialize(&argc, argv);
  if (argc != 2) {
    std::fprintf(stderr,
                 "usage: state_file_bench FORMS_DIR [--benchmark_...]   (tools/bench writes build/bench/forms)\n");
    return 2;
  }
  for (const char* form : bench::kForms) {
    const fs::path input = bench::FormPath(argv[1], form);
    if (!fs::is_regular_file(input)) {
      std::fprintf(stderr, "state_file_bench: %s not found\n", input.string().c_str());
      return 2;
    }
    benchmark::RegisterBenchmark(("BM_LoadSave/" + std::string(form)).c_str(), BM_LoadSave, input)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(2.0);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
