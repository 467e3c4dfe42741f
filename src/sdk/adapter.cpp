#include "sdk/adapter.h"

namespace ostrelle::sdk {

ostrelle::Error simpleWriter::Fire(const log::Entry& entry) {
  if (!entry.message.empty() && entry.message.back() == '\n') return w->Write(entry.message).error;
  // The line and its line feed in one write: a reader gets the line whole,
  // and a failed part can never be hidden by a later write that succeeds.
  std::string line;
  line.reserve(entry.message.size() + 1);
  line.append(entry.message).push_back('\n');
  return w->Write(line).error;
}

}  // namespace ostrelle::sdk
