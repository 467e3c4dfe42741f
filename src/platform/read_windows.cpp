// Reading files on Windows: a whole file into the process's own memory, a
// file piece by piece, and the status of a path.
#include <windows.h>

#include <cstdint>
#include <memory>
#include <utility>

#include "platform/handles_windows.h"
#include "platform/platform.h"
#include "platform/read.h"
#include "platform/save.h"

namespace ostrelle::platform {

using detail::HandleCloser;
using detail::kMaxFileSize;
using detail::pathError;
using detail::TooLarge;
using detail::widen;

namespace {

// Opens `path` for reading, as ReadFile and ReadFilePieces do.
HANDLE openForReading(const std::string& path) {
  return ::CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The size of the regular file `h`, or -1 for a pipe or a device.
LONGLONG regularSize(HANDLE h) {
  LARGE_INTEGER size{};
  if (::GetFileType(h) != FILE_TYPE_DISK || !::GetFileSizeEx(h, &size)) return -1;
  return size.QuadPart;
}

// Reads `h` (open on `path`) to its end in pieces of at most `pieceSize`
// bytes, handing each to `each`; more than kMaxFileSize in all is an error.
template <class Each>
Error readPieces(HANDLE h, const std::string& path, DWORD pieceSize, Each each) {
  std::unique_ptr<char[]> buf(new char[pieceSize]);
  std::size_t total = 0;
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(h, buf.get(), pieceSize, &n, nullptr)) {
      DWORD err = ::GetLastError();
      if (err == ERROR_BROKEN_PIPE) return {};  // the writing end of a pipe has closed: its end
      return pathError("read", path, err);
    }
    if (n == 0) return {};
    total += n;
    if (total > kMaxFileSize) return TooLarge(path);
    each(std::string_view(buf.get(), n));
  }
}

// The whole content of the file at `path`, as ReadFileText gives it.
Result<std::string> readWhole(const std::string& path, bool* regular) {
  if (detail::HasNul(path)) return pathError("open", path, ERROR_INVALID_NAME);
  HANDLE h = openForReading(path);
  if (h == INVALID_HANDLE_VALUE) return pathError("open", path, ::GetLastError());
  HandleCloser closer{h};
  const LONGLONG size = regularSize(h);
  if (regular != nullptr) *regular = size >= 0;
  std::string data;
  if (size > 0) {
    if (static_cast<std::uint64_t>(size) > kMaxFileSize) return TooLarge(path);
    data.reserve(static_cast<std::size_t>(size) + 1);
  }
  if (Error e = readPieces(h, path, 1 << 16, [&](std::string_view piece) { data.append(piece); }); e) return e;
  return data;
}

}  // namespace

// The Windows program holds every file's bytes in a string.
FileText& FileText::operator=(FileText&& other) noexcept {
  held_ = std::move(other.held_);
  return *this;
}
void FileText::release() noexcept {}

Result<FileText> ReadFileText(const std::string& path, bool* regular) {
  Result<std::string> read = readWhole(path, regular);
  if (!read.ok()) return read.error();
  return FileText(std::move(*read));
}

Error ReadFilePieces(const std::string& path, const std::function<void(std::string_view)>& each) {
  if (detail::HasNul(path)) return pathError("open", path, ERROR_INVALID_NAME);
  HANDLE h = openForReading(path);
  if (h == INVALID_HANDLE_VALUE) return pathError("open", path, ::GetLastError());
  HandleCloser closer{h};  // also when `each` runs out of memory
  // A file smaller than a piece needs one of its size and a byte more, which shows its end.
  DWORD pieceSize = 1 << 16;
  if (const LONGLONG size = regularSize(h); size >= 0 && size < pieceSize) pieceSize = static_cast<DWORD>(size) + 1;
  return readPieces(h, path, pieceSize, each);
}

PathQuery StatPath(const std::string& path) {
  if (detail::HasNul(path)) return {PathStatus::kFailed, pathError("stat", path, ERROR_INVALID_NAME)};
  // Opening the path (not GetFileAttributes) follows links, as stat does.
  HANDLE h = ::CreateFileW(widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    ::CloseHandle(h);
    return {PathStatus::kExists, {}};
  }
  DWORD err = ::GetLastError();
  if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return {PathStatus::kNotExist, {}};
  if (err == ERROR_ACCESS_DENIED || err == ERROR_SHARING_VIOLATION) {
    // Access to the object is refused, but it is there.
    if (::GetFileAttributesW(widen(path).c_str()) != INVALID_FILE_ATTRIBUTES) return {PathStatus::kExists, {}};
  }
  return {PathStatus::kFailed, pathError("CreateFile", path, err)};
}

}  // namespace ostrelle::platform
