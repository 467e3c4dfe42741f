// The four forms of the generated document that tools/bench writes to
// build/bench/forms, in the order of its results table, and reading one.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace bench {

inline constexpr const char* kForms[] = {"indent2", "compact", "indent4-crlf-tab", "own"};

// Where form `name` is in the folder `dir`.
inline std::filesystem::path FormPath(const char* dir, const char* name) {
  return std::filesystem::path(dir) / (std::string(name) + ".json");
}

// The bytes of form `name` in the folder `dir`; nothing, with a message on
// standard error that `tool` writes, when it cannot be read.
inline std::optional<std::string> ReadForm(const char* tool, const char* dir, const char* name) {
  const std::filesystem::path path = FormPath(dir, name);
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "%s: %s not found\n", tool, path.string().c_str());
    return std::nullopt;
  }
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    std::fprintf(stderr, "%s: cannot read %s\n", tool, path.string().c_str());
    return std::nullopt;
  }
  return bytes;
}

}  // namespace bench
