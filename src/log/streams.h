// The output streams of the logging package: standard output and standard
// error (for the logger's failure notes).
#pragma once

#include <memory>

#include "base/writer.h"

namespace ostrelle::log {

// A writer that passes each write on to standard output (or to
// detail::stdoutOverride when a test has set one).
std::shared_ptr<Writer> StandardOutput();

namespace detail {

// Test seams: when set, standard output / standard error of this package go here.
extern Writer* stdoutOverride;
extern Writer* stderrOverride;

// Where the failure notes ("Failed to fire hook: ...") are written.
Writer& errorOutput();

}  // namespace detail
}  // namespace ostrelle::log
