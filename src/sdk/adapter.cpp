#include "sdk/adapter.h"

namespace ostrelle::sdk {

ostrelle::Error simpleWriter::Fire(const log::Entry& entry) {
  WriteResult r = w->Write(entry.message);
  if (entry.message.empty() || entry.message.back() != '\n') r = w->Write("\n");
  return r.error;
}

}  // namespace ostrelle::sdk
