// The steps of a save that each system takes in its own way (save_posix.cpp,
// save_windows.cpp), which save.cpp puts together once for both systems.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace ostrelle::platform::detail {

// The outcome of a step that may be refused: `refused` when the way of saving
// that it belongs to cannot be taken here, and nothing was changed;
// otherwise `error` tells whether it failed.
struct Step {
  bool refused = false;
  Error error;
};

// The file at a save's path, opened first as the orchestrator expects. It is
// closed when it goes out of scope, also when an exception (out of memory)
// leaves the save part way.
class SaveTarget {
 public:
  SaveTarget() = default;
  SaveTarget(const SaveTarget&) = delete;
  SaveTarget& operator=(const SaveTarget&) = delete;
  ~SaveTarget();

  // Opens `path` for reading and writing, created if missing (with
  // permissions 0666 before the umask on POSIX), which also proves that the
  // file may be written. The open error is the system's, e.g. "open PATH:
  // permission denied"; a path that holds a NUL byte fails so too.
  Error Open(const std::string& path);
  // Whether it is a regular file, which a new file can replace, rather than
  // a device or a pipe.
  bool Regular() const { return regular_; }
  // Closes it, whatever comes of that: a regular file is saved by its path.
  void Drop();
  // Writes all of `block` at the file position; the system's message on
  // failure.
  Error WriteBlock(std::string_view block);
  // Closes it; "close PATH: ..." on failure.
  Error Close(const std::string& path);

 private:
  std::intptr_t handle_ = -1;  // a descriptor or a HANDLE; -1 (INVALID_HANDLE_VALUE) once closed
  bool regular_ = false;
};

// The new file of detail::ReplaceWhole, beside the saved one. It is removed
// again unless it has taken the saved file's place, also when an exception
// (out of memory) leaves the save part way, and a cancelled save removes it
// (see detail::Guarded, cancel.h).
class NewFile {
 public:
  NewFile() = default;
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  ~NewFile();

  // Finds the file that `path` leads to (links followed) and the rights it
  // gives, and makes the new file in its folder: on Linux without a name
  // (O_TMPFILE) where the file system offers that, or else named after the
  // saved file (kSaveInfix). Refused where no file may be made in that folder
  // for want of permission, or where the saved file's security descriptor may
  // not be read (Windows). A failure to find the saved file is "open PATH:
  // ...", one to make the new file "write PATH: ...".
  Step Make(const std::string& path);
  // Gives the new file every right of the saved file (see ReplaceWhole);
  // false where one of them cannot be carried.
  bool CarryRights();
  // Writes all of `block` after what was written before (on Linux, sent on
  // its way to the disk at once); the system's message on failure.
  Error WriteBlock(std::string_view block);
  // Once all is written: gives a file without a name its name and closes it
  // (on POSIX, kept open for ReadBack); "write PATH: ..." on failure.
  Error Complete(const std::string& path);
  // Puts the complete file in the saved file's place in one rename that
  // replaces it. Refused where the saved file may be written into but not
  // replaced (a mount point of its own, a folder that lets others' files only
  // be written into); otherwise a failure is "rename PATH: ...".
  Step RenameOver(const std::string& path);
  // After a refused rename, the content of the complete file, which is
  // removed (on POSIX its name goes first, so that a kill while the content is
  // read back leaves nothing beside the saved file); nothing, with `error` set
  // ("write PATH: ..."), where it cannot be read back.
  std::optional<std::string> ReadBack(const std::string& path, Error& error);
  // The new file has taken the saved file's place.
  void Keep();

 private:
#if defined(_WIN32)
  std::wstring target_;           // the saved file, links followed
  std::wstring path_;             // the new file, once made
  std::intptr_t handle_ = -1;     // its HANDLE; -1 (INVALID_HANDLE_VALUE) once closed
  unsigned long attributes_ = 0;  // those of the saved file's attributes that are carried
  void* owner_ = nullptr;         // the saved file's owner, group and access list,
  void* group_ = nullptr;         // within `descriptor_`
  void* dacl_ = nullptr;
  void* descriptor_ = nullptr;  // its security descriptor, or none (FAT)
#else
  std::string target_;  // the saved file, links followed
  struct stat st_ {};   // its status
  int fd_ = -1;
  int reader_ = -1;            // kept open for ReadBack once the file is complete
  long long sent_ = 0;         // what was written and sent on its way to the disk
  std::string stem_;           // what its name begins with
  std::string name_;           // empty while the file has no name
  bool byDescriptor_ = false;  // named by linkat(AT_EMPTY_PATH) where allowed, else through /proc
#endif
  bool kept_ = false;
};

}  // namespace ostrelle::platform::detail
