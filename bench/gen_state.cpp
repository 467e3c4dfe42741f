// Writes a generated state file for the whole-program benchmarks.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/generate.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: gen_state PATH [SCALE_DIVISOR]\n");
    return 2;
  }
  ostrelle::bench::GenerateOptions o;
  if (argc > 2) {
    std::size_t div = std::strtoul(argv[2], nullptr, 10);
    // strtoul gives 0 for text that is not a number, and division by 0 is undefined, so such a
    // divisor means full scale. A divisor of 100 leaves 2,000 adapters, 200 schema entries and 40
    // types.
    if (div == 0) div = 1;
    o.adapters /= div;
    o.schemaEntries /= div;
    o.types /= div;
  }
  std::size_t size = ostrelle::bench::GenerateStateFile(argv[1], o);
  if (size == 0) return 1;
  std::printf("%zu\n", size);
  return 0;
}
