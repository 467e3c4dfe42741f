// Every operating-system call of the program: files, environment, command
// line, console and local time (helper threads: platform/helpers.h). Each
// system implements it in a file per concern (*_posix.cpp, *_windows.cpp);
// the save is decided once for both (save.cpp).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/writer.h"

namespace ostrelle::platform {

// The bytes of a file read whole, this process's own copy, with a byte 0
// after the last one: in a string, or for a large file in pages of memory
// taken for it whole (see ReadFileText).
class FileText {
 public:
  FileText() = default;
  explicit FileText(std::string held) : held_(std::move(held)) {}
  FileText(FileText&& other) noexcept { *this = std::move(other); }
  FileText& operator=(FileText&& other) noexcept;
  FileText(const FileText&) = delete;
  FileText& operator=(const FileText&) = delete;
  ~FileText() { release(); }

  std::string_view View() const { return own_ != nullptr ? std::string_view(own_, size_) : held_; }

 private:
  friend Result<FileText> ReadFileText(const std::string& path, bool* regular);
  void release() noexcept;
  std::string held_;
  char* own_ = nullptr;  // pages of their own, `room_` bytes, or none
  std::size_t size_ = 0;
  std::size_t room_ = 0;
};

// The whole content of the file at `path` (UTF-8). Errors read like
// "open PATH: no such file or directory". A file larger than 1 GiB is refused
// before any memory is set aside for it: "read PATH: file is larger than 1 GiB".
// With `regular`, also tells whether it is a regular file, which can be read
// again, unlike a pipe or a device. The bytes are always this process's own
// copy: whatever happens to the file later, what was read stays as it was
// read. A large regular file is read into memory that is taken from the
// system for it in one step, backed by huge pages where the system offers
// them (Linux), which is faster than memory that the read brings in page by
// page.
Result<FileText> ReadFileText(const std::string& path, bool* regular);

// Reads the file at `path` from its start to its end like ReadFileText, but hands
// its content to `each` piece by piece, in order (no piece is empty), instead
// of holding it whole. Fails as ReadFileText does, also part way.
Error ReadFilePieces(const std::string& path, const std::function<void(std::string_view)>& each);

// A content written piece by piece: it calls `put` with each piece in order
// (a piece is valid only during its call) and gives its own error when it
// cannot be made. It may be called more than once, and it makes the same
// content each time.
using PutPiece = std::function<void(std::string_view)>;
using Content = std::function<Error(const PutPiece& put)>;

// Opens `path` for reading and writing, created with permissions 0666 (before
// the umask) if missing, makes `content` its whole content and closes it. The
// open error is the system's, e.g. "open PATH: permission denied". A regular
// file ends with its old bytes or its new bytes, whatever happens: the new
// content goes to a new file beside it as it is made, which takes its place in
// one rename (detail::ReplaceWhole); only where that cannot be done is the file
// overwritten in place, once the content is made whole and the space it needs
// is reserved (detail::OverwriteInPlace). Devices and pipes get the content
// once it is made whole. A failure names the path, e.g. "write PATH: no space
// left on device". A content that cannot be made leaves the file as it was,
// and its own error is the one given, before any error of the file.
Error WriteFile(const std::string& path, const Content& content);
// The parts one after the other, as one content; they must outlive it.
inline Content PartsContent(std::span<const std::string_view> parts) {
  return [parts](const PutPiece& put) -> Error {
    for (std::string_view part : parts) put(part);
    return {};
  };
}
inline Error WriteFile(const std::string& path, std::span<const std::string_view> parts) {
  return WriteFile(path, PartsContent(parts));
}
inline Error WriteFile(const std::string& path, std::string_view data) {
  return WriteFile(path, std::span<const std::string_view>(&data, 1));
}

// The status of a path, links followed. A path that holds a NUL byte is no
// file's name: kFailed.
enum class PathStatus { kExists, kNotExist, kFailed };
struct PathQuery {
  PathStatus status;
  Error error;  // set for kFailed
};
PathQuery StatPath(const std::string& path);

// The value of an environment variable; an unset one gives the empty string.
std::string Getenv(const std::string& name);

// The command line as UTF-8 texts, argument zero (the program path as typed)
// first. On Windows it is taken from the wide command line, not from argv.
std::vector<std::string> Args(int argc, char** argv);

// The process's argument vector, captured once at start by InitArgs (from the
// wide command line on Windows). SetProcessArgs replaces it (tests).
void InitArgs(int argc, char** argv);
const std::vector<std::string>& ProcessArgs();
void SetProcessArgs(std::vector<std::string> args);

// Writes all bytes to standard output / standard error at once, unbuffered.
// Returns the error of the write, if any.
Error WriteStdout(std::string_view bytes);
Error WriteStderr(std::string_view bytes);

// Writers over standard output and standard error (process-wide, unbuffered).
Writer& Stdout();
Writer& Stderr();

// True when standard output is a terminal (a console on Windows, tested with
// GetConsoleMode, so NUL and pipes are not terminals).
bool StdoutIsTerminal();

// Switches on the interpretation of colour escapes on the standard-output
// console where that needs switching on (Windows); a no-op elsewhere.
void EnableTerminalColours();

// Local wall-clock time broken down, with the zone's abbreviation, or its
// offset as a sign and four digits (+0530) where the zone has none.
struct LocalTime {
  int year, month, day, hour, minute, second;
  std::int64_t nanosecond;
  std::string zone;
  friend bool operator==(const LocalTime&, const LocalTime&) = default;
};
LocalTime ToLocalTime(std::chrono::system_clock::time_point t);

// Process set-up before anything else runs: standard streams in binary mode
// (Windows), and a write to a closed pipe or past the file-size limit failing
// instead of killing the process (POSIX).
void InitProcess();

// Ends the process with `code` after everything written has reached the
// operating system.
[[noreturn]] void Exit(int code);

}  // namespace ostrelle::platform
