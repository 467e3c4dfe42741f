// Windows implementation of the platform layer: wide API calls with UTF-8
// conversion at the edges.
#include <windows.h>
#include <aclapi.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>

#include "platform/blocks.h"
#include "platform/platform.h"
#include "platform/save.h"
#include "platform/windows_zones.h"

namespace ostrelle::platform {
namespace {

constexpr std::size_t kMaxFileSize = std::size_t{1} << 30;

std::wstring widen(std::string_view s) {
  if (s.empty()) return {};
  int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

std::string narrow(const wchar_t* w, std::size_t len) {
  if (len == 0) return {};
  int n = ::WideCharToMultiByte(CP_UTF8, 0, w, static_cast<int>(len), nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, w, static_cast<int>(len), s.data(), n, nullptr, nullptr);
  return s;
}

std::string systemMessage(DWORD code) {
  wchar_t* buf = nullptr;
  DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
      MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string s;
  if (n != 0 && buf != nullptr) {
    s = narrow(buf, n);
    ::LocalFree(buf);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  }
  if (s.empty()) s = "Windows error " + std::to_string(code);
  return s;
}

Error pathError(const char* op, const std::string& path, DWORD code) {
  return Error::New(std::string(op) + " " + path + ": " + systemMessage(code));
}

// No state file is larger than kMaxFileSize; a device may never end.
Error tooLarge(const std::string& path) { return Error::New("read " + path + ": file is larger than 1 GiB"); }

// Closes a handle when it goes out of scope, also when an exception (out of
// memory) leaves the scope; set `h` to INVALID_HANDLE_VALUE to close it yourself.
struct HandleCloser {
  HANDLE h;
  ~HandleCloser() {
    if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  }
};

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
    if (total > kMaxFileSize) return tooLarge(path);
    each(std::string_view(buf.get(), n));
  }
}

Error writeHandle(HANDLE h, std::string_view bytes) {
  DWORD mode = 0;
  if (::GetConsoleMode(h, &mode)) {
    // A console takes UTF-16: UTF-8 bytes written raw would show in the code page.
    std::wstring w = widen(bytes);
    const wchar_t* p = w.data();
    std::size_t left = w.size();
    while (left > 0) {
      DWORD done = 0;
      if (!::WriteConsoleW(h, p, static_cast<DWORD>(left), &done, nullptr)) {
        return Error::New(systemMessage(::GetLastError()));
      }
      p += done;
      left -= done;
    }
    return {};
  }
  while (!bytes.empty()) {
    DWORD chunk = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
    DWORD done = 0;
    if (!::WriteFile(h, bytes.data(), chunk, &done, nullptr)) return Error::New(systemMessage(::GetLastError()));
    bytes.remove_prefix(done);
  }
  return {};
}

}  // namespace

Result<std::string> ReadFile(const std::string& path, bool* regular) {
  if (detail::HasNul(path)) return pathError("open", path, ERROR_INVALID_NAME);
  HANDLE h = openForReading(path);
  if (h == INVALID_HANDLE_VALUE) return pathError("open", path, ::GetLastError());
  HandleCloser closer{h};
  const LONGLONG size = regularSize(h);
  if (regular != nullptr) *regular = size >= 0;
  std::string data;
  if (size > 0) {
    if (static_cast<std::uint64_t>(size) > kMaxFileSize) return tooLarge(path);
    data.reserve(static_cast<std::size_t>(size) + 1);
  }
  if (Error e = readPieces(h, path, 1 << 16, [&](std::string_view piece) { data.append(piece); }); e) return e;
  return data;
}

// The Windows program holds every file's bytes in a string.
FileText& FileText::operator=(FileText&& other) noexcept {
  held_ = std::move(other.held_);
  return *this;
}
void FileText::release() noexcept {}

Result<FileText> ReadFileText(const std::string& path, bool* regular) {
  Result<std::string> read = ReadFile(path, regular);
  if (!read.ok()) return read.error();
  return FileText(std::move(*read));
}

namespace {

// Writes all of `bytes` at the file position of `h`; the error, or 0.
DWORD writeAll(HANDLE h, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD done = 0;
    const DWORD n = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), std::size_t{1} << 20));
    if (!::WriteFile(h, bytes.data(), n, &done, nullptr)) return ::GetLastError();
    bytes.remove_prefix(done);
  }
  return 0;
}

// Writes `content` as it is made at the file position, with room for
// `reserve` bytes made up front (see detail::BlockWriter). The content's own
// error comes first; a write error names the path.
Error writeContent(HANDLE h, const std::string& path, const Content& content, std::size_t reserve = 0) {
  detail::BlockWriter blocks(
      [&](std::string_view block) -> Error {
        if (DWORD err = writeAll(h, block); err != 0) return pathError("write", path, err);
        return {};
      },
      reserve);
  if (Error made = content([&blocks](std::string_view piece) { blocks.Put(piece); }); made) return made;
  return blocks.Finish();
}

// What Ctrl+C, Ctrl+Break and the closing of the console do while a save
// runs: the new file is deleted, and the process ends with
// STATUS_CONTROL_C_EXIT, as Windows' default handler ends it; during an
// overwrite in place the event waits until the file is whole. The handler runs
// on a thread of its own.
namespace cancel {

constexpr std::size_t kNameRoom = 32768;  // the longest path Windows takes

wchar_t newName[kNameRoom];
std::atomic<bool> named{false};
std::atomic<bool> cancelled{false};
std::atomic<bool> inPlace{false};

// The process is ended here rather than by the default handler, which wine
// gives exit status 0: a step cut short by the event must fail.
BOOL WINAPI onEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  cancelled = true;
  while (inPlace) ::Sleep(1);
  if (named) ::DeleteFileW(newName);
  ::TerminateProcess(::GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
  return TRUE;
}

// Installs the handler for the time of one save.
class Guard {
 public:
  Guard() : installed_(::SetConsoleCtrlHandler(onEvent, TRUE) != 0) {}
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;
  ~Guard() {
    if (installed_) ::SetConsoleCtrlHandler(onEvent, FALSE);
  }

 private:
  bool installed_;
};

// The new file `name` now exists: a cancelled save deletes it.
void Named(const std::wstring& name) {
  if (name.size() >= kNameRoom) return;
  std::copy(name.begin(), name.end(), newName);
  newName[name.size()] = L'\0';
  named = true;
}
// The new file has taken the saved file's place, or is gone.
void Unnamed() { named = false; }

// An event that comes while the file is overwritten in place waits until the
// file is whole again; once an event has come, no overwrite begins (the
// process is about to end).
class Waiting {
 public:
  Waiting() {
    inPlace = true;
    if (cancelled) {
      inPlace = false;
      for (;;) ::Sleep(INFINITE);
    }
  }
  Waiting(const Waiting&) = delete;
  Waiting& operator=(const Waiting&) = delete;
  ~Waiting() { inPlace = false; }
};

}  // namespace cancel

// A new file, named after the saved file, that is deleted again unless it has
// taken the saved file's place, also when an exception (out of memory) leaves
// the save part way. Others may delete it while it is open, as a cancelled
// save does.
class NewFile {
 public:
  NewFile(std::wstring path, HANDLE h) : path_(std::move(path)), h_(h) { cancel::Named(path_); }
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  ~NewFile() {
    if (h_ != INVALID_HANDLE_VALUE) ::CloseHandle(h_);
    if (!kept_) ::DeleteFileW(path_.c_str());
    cancel::Unnamed();
  }
  HANDLE Handle() const { return h_; }
  const std::wstring& Path() const { return path_; }
  // Closes the file; gives the error of a failed close, or 0.
  DWORD Close() {
    BOOL ok = ::CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
    return ok ? 0 : ::GetLastError();
  }
  void Keep() {
    kept_ = true;
    cancel::Unnamed();
  }

 private:
  std::wstring path_;
  HANDLE h_;
  bool kept_ = false;
};

// The path of the file that `h` is open on, links followed, or empty.
std::wstring finalPath(HANDLE h) {
  std::wstring out(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = ::GetFinalPathNameByHandleW(h, out.data(), static_cast<DWORD>(out.size()),
                                          FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return {};
    if (n < out.size()) {
      out.resize(n);
      return out;
    }
    out.resize(n + 1);
  }
}

// Makes sure that writing `size` bytes over the file `h` of `oldSize` bytes
// cannot run out of space, leaving its content and size as they were, and the
// file position at its start. Gives the error, or 0.
DWORD reserve(HANDLE h, LONGLONG oldSize, std::size_t size) {
  FILE_ALLOCATION_INFO space{};
  space.AllocationSize.QuadPart = static_cast<LONGLONG>(size);
  if (::SetFileInformationByHandle(h, FileAllocationInfo, &space, sizeof space)) return 0;
  DWORD err = ::GetLastError();
  if (err != ERROR_CALL_NOT_IMPLEMENTED && err != ERROR_NOT_SUPPORTED && err != ERROR_INVALID_PARAMETER) return err;
  // No reservation by the file system: zeros written after the old end take
  // the space, and what grew is cut off again on failure.
  static const char kZeros[1 << 16] = {};
  LARGE_INTEGER at{};
  at.QuadPart = oldSize;
  err = ::SetFilePointerEx(h, at, nullptr, FILE_BEGIN) ? 0 : ::GetLastError();
  for (std::size_t left = size - static_cast<std::size_t>(oldSize); err == 0 && left > 0;) {
    DWORD done = 0;
    const DWORD n = static_cast<DWORD>(std::min(left, sizeof kZeros));
    if (!::WriteFile(h, kZeros, n, &done, nullptr)) err = ::GetLastError();
    left -= done;
  }
  if (err != 0) {
    ::SetFilePointerEx(h, at, nullptr, FILE_BEGIN);
    ::SetEndOfFile(h);
    return err;
  }
  at.QuadPart = 0;
  return ::SetFilePointerEx(h, at, nullptr, FILE_BEGIN) ? 0 : ::GetLastError();
}

}  // namespace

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

namespace detail {

namespace {

// The saved file's attributes and security descriptor, to be given to the new file.
class Looks {
 public:
  explicit Looks(HANDLE old) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileInformationByHandle(old, &info)) attributes_ = info.dwFileAttributes & kCarried;
    // A file system without security descriptors (FAT) gives none.
    if (::GetSecurityInfo(old, SE_FILE_OBJECT,
                          OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner_,
                          &group_, &dacl_, nullptr, &descriptor_) != ERROR_SUCCESS) {
      descriptor_ = nullptr;
    }
  }
  Looks(const Looks&) = delete;
  Looks& operator=(const Looks&) = delete;
  ~Looks() {
    if (descriptor_ != nullptr) ::LocalFree(descriptor_);
  }

  // Gives them to the new file `h`; false where its access list cannot be
  // the old one's, so that the new file would be open to others than the
  // old one was.
  bool GiveTo(HANDLE h) const {
    if (attributes_ != 0) {
      FILE_BASIC_INFO basic{};
      basic.FileAttributes = attributes_;
      ::SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic);  // only how the file is shown
    }
    if (descriptor_ == nullptr) return true;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ::GetSecurityDescriptorControl(descriptor_, &control, &revision);
    const SECURITY_INFORMATION inherit = (control & SE_DACL_PROTECTED) != 0 ? PROTECTED_DACL_SECURITY_INFORMATION
                                                                            : UNPROTECTED_DACL_SECURITY_INFORMATION;
    if (dacl_ != nullptr && ::SetSecurityInfo(h, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | inherit, nullptr, nullptr,
                                              dacl_, nullptr) != ERROR_SUCCESS) {
      return false;
    }
    // Only a process with the privilege may give a file away; the new file stays its own.
    ::SetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION, owner_, group_,
                      nullptr, nullptr);
    return true;
  }

 private:
  static constexpr DWORD kCarried =
      FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  DWORD attributes_ = 0;
  PSID owner_ = nullptr;
  PSID group_ = nullptr;
  PACL dacl_ = nullptr;
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
};

// Reads the regular file `h` from its start to its end into `into`; the error, or 0.
DWORD readFromStart(HANDLE h, std::string& into) {
  LARGE_INTEGER size{}, start{};
  if (!::GetFileSizeEx(h, &size) || !::SetFilePointerEx(h, start, nullptr, FILE_BEGIN)) return ::GetLastError();
  into.resize(static_cast<std::size_t>(size.QuadPart));
  for (std::size_t done = 0; done < into.size();) {
    DWORD n = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(into.size() - done, std::size_t{1} << 20));
    if (!::ReadFile(h, into.data() + done, want, &n, nullptr)) return ::GetLastError();
    if (n == 0) return ERROR_HANDLE_EOF;
    done += n;
  }
  return 0;
}

// The content of the complete new file `name`, to be written in place after
// all; `error` set where it cannot be read back.
std::optional<std::string> readBack(const std::wstring& name, const std::string& path, Error& error) {
  HANDLE h = ::CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    error = pathError("write", path, ::GetLastError());
    return std::nullopt;
  }
  HandleCloser closer{h};
  std::string bytes;
  if (DWORD err = readFromStart(h, bytes); err != 0) {
    error = pathError("write", path, err);
    return std::nullopt;
  }
  return bytes;
}

}  // namespace

SaveAttempt ReplaceWhole(const std::string& path, const Content& content) {
  const std::wstring wpath = widen(path);
  HANDLE old = ::CreateFileW(wpath.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  if (old == INVALID_HANDLE_VALUE) {
    const DWORD err = ::GetLastError();
    // Its security descriptor may not be read, so a new file could not be
    // given it: the file is written into instead, and keeps its own.
    if (err == ERROR_ACCESS_DENIED) return {false, {}, {}};
    return {true, pathError("open", path, err), {}};
  }
  std::wstring target = finalPath(old);
  const Looks looks(old);
  ::CloseHandle(old);
  if (target.empty()) target = wpath;
  // A name of its own for each try: the process id and a count.
  static unsigned count = 0;
  HANDLE t = INVALID_HANDLE_VALUE;
  std::wstring tmp;
  for (int tries = 0; t == INVALID_HANDLE_VALUE; ++tries) {
    tmp = target + std::wstring(kSaveInfix.begin(), kSaveInfix.end()) + std::to_wstring(::GetCurrentProcessId()) +
          L"-" + std::to_wstring(count++);
    t = ::CreateFileW(tmp.c_str(), GENERIC_WRITE | WRITE_DAC | WRITE_OWNER, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (t != INVALID_HANDLE_VALUE) break;
    const DWORD err = ::GetLastError();
    if (err == ERROR_FILE_EXISTS && tries < 100) continue;
    // No new file may be made in this folder: the file is one the process may only write into.
    if (err == ERROR_ACCESS_DENIED || err == ERROR_WRITE_PROTECT) return {false, {}, {}};
    return {true, pathError("write", path, err), {}};
  }
  NewFile file(tmp, t);
  // A new file that cannot be given the old one's access list is not put in
  // its place: the file is written into instead, and keeps its own.
  if (!looks.GiveTo(file.Handle())) return {false, {}, {}};
  if (Error e = writeContent(file.Handle(), path, content); e) return {true, e, {}};
  if (DWORD err = file.Close(); err != 0) return {true, pathError("write", path, err), {}};
  // One rename that replaces the old file: at every moment one of the two is
  // the file at that path.
  if (!::MoveFileExW(tmp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    const DWORD err = ::GetLastError();
    // The old file may be written into but not replaced.
    if (err == ERROR_ACCESS_DENIED || err == ERROR_SHARING_VIOLATION) {
      SaveAttempt refused{false, {}, {}};
      refused.made = readBack(tmp, path, refused.error);
      refused.taken = !refused.made;
      return refused;
    }
    return {true, pathError("rename", path, err), {}};
  }
  file.Keep();
  return {};
}

namespace {

// Puts the `old` bytes back into the file `h`, with their length, after
// `failure` (an error naming the path) stopped the overwrite; the error to give.
Error putBack(HANDLE h, std::string_view old, Error failure) {
  LARGE_INTEGER at{};
  DWORD err = ::SetFilePointerEx(h, at, nullptr, FILE_BEGIN) ? writeAll(h, old) : ::GetLastError();
  if (err == 0 && !::SetEndOfFile(h)) err = ::GetLastError();
  if (err == 0) return failure;
  return Error::New(failure.Message() + "; the old content could not be put back: " + systemMessage(err));
}

}  // namespace

Error OverwriteInPlace(const std::string& path, std::span<const std::string_view> parts) {
  // Shared for reading only: another run saving the same file this way cannot
  // open it meanwhile, so the bytes of two runs never mix.
  HANDLE h = ::CreateFileW(widen(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return pathError("open", path, ::GetLastError());
  HandleCloser closer{h};
  // Kept to be put back should the overwrite fail part way.
  std::string old;
  if (DWORD err = readFromStart(h, old); err != 0) return pathError("read", path, err);
  const std::size_t size = detail::TotalSize(parts);
  if (old.size() < size) {
    if (DWORD err = reserve(h, static_cast<LONGLONG>(old.size()), size); err != 0) {
      return pathError("write", path, err);
    }
  }
  LARGE_INTEGER start{};
  if (!::SetFilePointerEx(h, start, nullptr, FILE_BEGIN)) return pathError("write", path, ::GetLastError());
  {
    const cancel::Waiting whole;
    for (std::string_view part : parts) {
      if (DWORD err = writeAll(h, part); err != 0) return putBack(h, old, pathError("write", path, err));
    }
    if (old.size() > size && !::SetEndOfFile(h)) return putBack(h, old, pathError("truncate", path, ::GetLastError()));
  }
  closer.h = INVALID_HANDLE_VALUE;
  if (!::CloseHandle(h)) return pathError("close", path, ::GetLastError());
  return {};
}

}  // namespace detail

namespace {

// WriteFile, but for which error comes first.
Error writeFile(const std::string& path, const Content& content) {
  if (detail::HasNul(path)) return pathError("open", path, ERROR_INVALID_NAME);
  // Opened first as the orchestrator expects (created if missing), which also
  // proves that the file may be written.
  HANDLE h = ::CreateFileW(widen(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return pathError("open", path, ::GetLastError());
  const bool regular = ::GetFileType(h) == FILE_TYPE_DISK;
  std::optional<std::string> made;
  if (regular) {
    ::CloseHandle(h);
    detail::SaveAttempt replaced = detail::ReplaceWhole(path, content);
    if (replaced.taken) return replaced.error;
    made = std::move(replaced.made);
  }
  HandleCloser closer{regular ? INVALID_HANDLE_VALUE : h};
  if (!made) {
    Result<std::string> whole = detail::MadeWhole(content);
    if (!whole.ok()) return whole.error();
    made = std::move(*whole);
  }
  const std::string_view text = *made;
  if (regular) return detail::OverwriteInPlace(path, std::span<const std::string_view>(&text, 1));
  // A device or a pipe takes the bytes as they come.
  if (Error e = writeContent(h, path, PartsContent({&text, 1}), text.size()); e) return e;
  closer.h = INVALID_HANDLE_VALUE;
  if (!::CloseHandle(h)) return pathError("close", path, ::GetLastError());
  return {};
}

}  // namespace

Error WriteFile(const std::string& path, const Content& content) {
  const cancel::Guard cancelled;
  return detail::ContentErrorFirst(content, [&path](const Content& tracked) { return writeFile(path, tracked); });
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

std::string Getenv(const std::string& name) {
  std::wstring wname = widen(name);
  DWORD n = ::GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
  if (n == 0) return {};
  std::wstring value(n, L'\0');
  n = ::GetEnvironmentVariableW(wname.c_str(), value.data(), n);
  return narrow(value.data(), n);
}

std::vector<std::string> Args(int, char**) {
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  std::vector<std::string> args;
  if (argv == nullptr) return args;
  args.reserve(static_cast<std::size_t>(argc));
  for (int i = 0; i < argc; ++i) args.push_back(narrow(argv[i], wcslen(argv[i])));
  ::LocalFree(argv);
  return args;
}

Error WriteStdout(std::string_view bytes) { return writeHandle(::GetStdHandle(STD_OUTPUT_HANDLE), bytes); }
Error WriteStderr(std::string_view bytes) { return writeHandle(::GetStdHandle(STD_ERROR_HANDLE), bytes); }

bool StdoutIsTerminal() {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

void EnableTerminalColours() {
  HANDLE h = ::GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (::GetConsoleMode(h, &mode)) ::SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

namespace {

// Seconds from 1601-01-01 (the FILETIME epoch) to 1970-01-01.
constexpr std::int64_t kFileTimeEpochSeconds = 11'644'473'600;
constexpr std::int64_t kFileTimeTicksPerSecond = 10'000'000;

// The offset east of UTC, in minutes, that Windows zone `tz` has at `secs`
// seconds after 1970 (by its rules for that year); 0 where Windows cannot tell.
long zoneOffsetAt(const DYNAMIC_TIME_ZONE_INFORMATION& tz, std::int64_t secs) {
  if (secs < -kFileTimeEpochSeconds) return 0;
  std::uint64_t ticks = static_cast<std::uint64_t>(secs + kFileTimeEpochSeconds) * kFileTimeTicksPerSecond;
  FILETIME utcFile{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  SYSTEMTIME utc{}, local{};
  FILETIME localFile{};
  if (!::FileTimeToSystemTime(&utcFile, &utc)) return 0;
  // The zone's rules for the year (what SystemTimeToTzSpecificLocalTimeEx
  // does, which wine lacks). The call takes a non-const pointer but only reads.
  TIME_ZONE_INFORMATION rules{};
  if (!::GetTimeZoneInformationForYear(utc.wYear, const_cast<DYNAMIC_TIME_ZONE_INFORMATION*>(&tz), &rules) ||
      !::SystemTimeToTzSpecificLocalTime(&rules, &utc, &local) || !::SystemTimeToFileTime(&local, &localFile)) {
    return 0;
  }
  std::uint64_t localTicks = (static_cast<std::uint64_t>(localFile.dwHighDateTime) << 32) | localFile.dwLowDateTime;
  return static_cast<long>((static_cast<std::int64_t>(localTicks) - static_cast<std::int64_t>(ticks)) /
                           (60 * kFileTimeTicksPerSecond));
}

}  // namespace

LocalTime ToLocalTime(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  auto ns = duration_cast<nanoseconds>(t.time_since_epoch()).count();
  std::int64_t secs = ns / 1'000'000'000;
  std::int64_t frac = ns % 1'000'000'000;
  if (frac < 0) frac += 1'000'000'000, secs -= 1;
  // The clock and the zone both come from the system's Windows zone, whatever
  // TZ says: the C runtime's localtime reads TZ in a way of its own.
  DYNAMIC_TIME_ZONE_INFORMATION tz{};
  DWORD which = ::GetDynamicTimeZoneInformation(&tz);
  long off = which == TIME_ZONE_ID_INVALID ? 0 : zoneOffsetAt(tz, secs);  // minutes east of UTC
  sys_seconds local{seconds(secs + std::int64_t{off} * 60)};
  sys_days day = floor<days>(local);
  year_month_day ymd{day};
  hh_mm_ss<seconds> hms{local - day};
  LocalTime lt{};
  lt.year = static_cast<int>(ymd.year());
  lt.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
  lt.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
  lt.hour = static_cast<int>(hms.hours().count());
  lt.minute = static_cast<int>(hms.minutes().count());
  lt.second = static_cast<int>(hms.seconds().count());
  lt.nanosecond = frac;
  // Windows zones have long names and no abbreviations: the abbreviation is
  // that of the IANA zone the Windows zone stands for, at this offset.
  std::string key = narrow(tz.TimeZoneKeyName, wcsnlen(tz.TimeZoneKeyName, std::size(tz.TimeZoneKeyName)));
  std::string_view abbreviation = detail::WindowsZoneAbbreviation(key, static_cast<int>(off));
  if (!abbreviation.empty()) {
    lt.zone = abbreviation;
  } else if (off == 0 && (which == TIME_ZONE_ID_UNKNOWN || wcsstr(tz.StandardName, L"UTC") != nullptr ||
                          wcsstr(tz.StandardName, L"Coordinated Universal") != nullptr)) {
    lt.zone = "UTC";
  } else {
    char buf[32];
    long mag = (off < 0 ? -off : off) % (100 * 60);
    std::snprintf(buf, sizeof buf, "%c%02ld%02ld", off < 0 ? '-' : '+', mag / 60, mag % 60);
    lt.zone = buf;
  }
  return lt;
}

void InitProcess() {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

void Exit(int code) {
  std::fflush(nullptr);
  std::exit(code);
}

}  // namespace ostrelle::platform
