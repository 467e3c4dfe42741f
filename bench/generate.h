// Writes a large, realistic state file for the benchmarks: many adapter
// entries, large schema and types maps and long strings with escapes.
#pragma once

#include <cstddef>
#include <string>

namespace ostrelle::bench {

struct GenerateOptions {
  std::size_t adapters = 200'000;
  std::size_t schemaEntries = 20'000;
  std::size_t types = 4'000;
  std::size_t fieldsPerType = 5;
};

// Writes the document to `path`, streaming, and gives its size in bytes (0 on failure).
std::size_t GenerateStateFile(const std::string& path, const GenerateOptions& options = {});

}  // namespace ostrelle::bench
