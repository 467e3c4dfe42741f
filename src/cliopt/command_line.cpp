#include "cliopt/command_line.h"

#include "platform/platform.h"

namespace ostrelle::cliopt {
namespace {

// Installs the usage writer before the entry point runs.
struct UsageWriterInstaller {
  UsageWriterInstaller() { CommandLine().SetOutput(&UsageWriter()); }
};
[[maybe_unused]] const UsageWriterInstaller installer;

}  // namespace

FlagSet& CommandLine() {
  static FlagSet set;
  return set;
}

appendDashWriter& UsageWriter() {
  static appendDashWriter w(&platform::Stderr());
  return w;
}

void ResetCommandLine() {
  CommandLine() = FlagSet();
  CommandLine().SetOutput(&UsageWriter());
}

}  // namespace ostrelle::cliopt
