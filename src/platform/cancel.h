// The cancel guard of a save: what a cancelling signal (SIGTERM, SIGINT,
// SIGHUP) or console event (Ctrl+C, Ctrl+Break, the console closed) does
// while a save runs, and the calls by which each system's save tells it
// about its new file and its overwrite in place (cancel_posix.cpp,
// cancel_windows.cpp).
#pragma once

#include <functional>
#include <string>

#if !defined(_WIN32)
#include <signal.h>
#endif

#include "base/error.h"

namespace ostrelle::platform::detail {

// Runs `save` while a cancelling signal or console event removes the new
// file that the save has made and ends the process as that signal or event
// would have ended it (STATUS_CONTROL_C_EXIT on Windows); one that comes while
// a file is overwritten in place waits until the file is whole. A signal that
// the process was started to ignore, or that another handler takes, stays so.
// Gives what `save` gives.
Error Guarded(const std::function<Error()>& save);

namespace cancel {

// A file name as the system takes it.
#if defined(_WIN32)
using FileName = std::wstring;
#else
using FileName = std::string;
#endif

// The new file `name` now exists: a cancelled save removes it.
void Named(const FileName& name);
// The new file has taken the saved file's place, or is gone.
void Unnamed();

// A cancelling signal or event that comes while the file is overwritten in
// place waits until the file is whole again, old or new, and ends the process
// then; on Windows, once an event has come, no overwrite begins (the process
// is about to end).
class Waiting {
 public:
  Waiting();
  Waiting(const Waiting&) = delete;
  Waiting& operator=(const Waiting&) = delete;
  ~Waiting();
};

#if !defined(_WIN32)
// Blocks the cancelling signals on this thread while a new file is given its
// name and the name is noted, so that no signal comes between the two.
class Naming {
 public:
  Naming();
  Naming(const Naming&) = delete;
  Naming& operator=(const Naming&) = delete;
  ~Naming();

 private:
  sigset_t old_;
};
#endif

}  // namespace cancel
}  // namespace ostrelle::platform::detail
