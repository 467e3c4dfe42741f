#include "cliopt/append_dash_writer.h"

#include <string>

namespace ostrelle::cliopt {

WriteResult appendDashWriter::Write(std::string_view bytes) {
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "  -") {
    // One write, so each entry of the listing reaches the stream whole.
    std::string out = "  --";
    out.append(bytes.substr(3));
    (void)w->Write(out);
  } else {
    (void)w->Write(bytes);
  }
  return {bytes.size(), {}};
}

}  // namespace ostrelle::cliopt
