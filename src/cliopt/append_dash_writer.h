// The usage writer of the command line: shows each flag of the usage listing
// with two leading dashes ("  --debug") by rewriting the start of each write.
#pragma once

#include <string_view>

#include "base/writer.h"

namespace ostrelle::cliopt {

// Passes every write on to `w`; a write that begins "  -" goes on as "  --"
// followed by the rest. Only the start of each write is examined. Always gives
// the full count and no error, whatever `w` gave.
struct appendDashWriter final : public Writer {
  explicit appendDashWriter(Writer* inner) : w(inner) {}
  WriteResult Write(std::string_view bytes) override;

  Writer* w;
};

}  // namespace ostrelle::cliopt
