// The process-wide command-line flag set. From start-up its output is an
// appendDashWriter over standard error.
#pragma once

#include "cliopt/append_dash_writer.h"
#include "cliopt/flag_set.h"

namespace ostrelle::cliopt {

// The one flag set of the process.
FlagSet& CommandLine();

// The usage writer installed as the output of CommandLine() at start-up.
appendDashWriter& UsageWriter();

// Makes CommandLine() a fresh set again: no flags, no name, not parsed, output
// the usage writer.
void ResetCommandLine();

// Keeps a copy of CommandLine() and puts it back when destroyed, so each test
// can define the flags anew. Bound variables are not restored.
class FlagSaver {
 public:
  FlagSaver() : saved_(CommandLine()) {}
  ~FlagSaver() { CommandLine() = saved_; }
  FlagSaver(const FlagSaver&) = delete;
  FlagSaver& operator=(const FlagSaver&) = delete;

 private:
  FlagSet saved_;
};

}  // namespace ostrelle::cliopt
