// The cancel guard of a Windows save: what Ctrl+C, Ctrl+Break and the
// closing of the console do while a save runs (see detail::Guarded), and the
// calls by which the save tells it about its new file and its overwrite in
// place.
#pragma once

#include <string>

namespace ostrelle::platform::detail::cancel {

// The new file `name` now exists: a cancelled save deletes it.
void Named(const std::wstring& name);
// The new file has taken the saved file's place, or is gone.
void Unnamed();

// An event that comes while the file is overwritten in place waits until the
// file is whole again; once an event has come, no overwrite begins (the
// process is about to end).
class Waiting {
 public:
  Waiting();
  Waiting(const Waiting&) = delete;
  Waiting& operator=(const Waiting&) = delete;
  ~Waiting();
};

}  // namespace ostrelle::platform::detail::cancel
