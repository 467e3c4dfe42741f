// A Writer for tests that keeps every write apart, and can be made to fail.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/writer.h"

namespace ostrelle::cliopt::testing {

class RecordingWriter final : public Writer {
 public:
  WriteResult Write(std::string_view bytes) override {
    writes.emplace_back(bytes);
    if (fail) return {0, Error::New("write failed")};
    return {bytes.size(), {}};
  }
  std::string Joined() const {
    std::string all;
    for (const auto& w : writes) all += w;
    return all;
  }

  std::vector<std::string> writes;
  bool fail = false;
};

}  // namespace ostrelle::cliopt::testing
