// The cancel guard of a POSIX save: what SIGTERM, SIGINT and SIGHUP do while
// a save runs (see detail::Guarded), and the calls by which the save tells
// it about its new file and its overwrite in place.
#pragma once

#include <signal.h>

#include <string>

namespace ostrelle::platform::detail::cancel {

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

// The new file `name` now exists: a cancelled save removes it.
void Named(const std::string& name);
// The new file has taken the saved file's place, or is gone.
void Unnamed();

// A cancelling signal that comes while the file is overwritten in place waits
// until the file is whole again, old or new, and ends the process then.
class Waiting {
 public:
  Waiting();
  Waiting(const Waiting&) = delete;
  Waiting& operator=(const Waiting&) = delete;
  ~Waiting();
};

}  // namespace ostrelle::platform::detail::cancel
