// The steps of a save on Windows (save_steps.h), and the overwrite in place
// (save.h).
#include <windows.h>
#include <aclapi.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "platform/blocks.h"
#include "platform/cancel.h"
#include "platform/handles_windows.h"
#include "platform/save.h"
#include "platform/save_steps.h"

namespace ostrelle::platform::detail {
namespace {

// Those of the saved file's attributes that the new file is given.
constexpr DWORD kCarried =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

HANDLE asHandle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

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
  const std::size_t size = TotalSize(parts);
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

SaveTarget::~SaveTarget() {
  if (asHandle(handle_) != INVALID_HANDLE_VALUE) ::CloseHandle(asHandle(handle_));
}

Error SaveTarget::Open(const std::string& path) {
  if (HasNul(path)) return pathError("open", path, ERROR_INVALID_NAME);
  HANDLE h = ::CreateFileW(widen(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return pathError("open", path, ::GetLastError());
  handle_ = reinterpret_cast<std::intptr_t>(h);
  regular_ = ::GetFileType(h) == FILE_TYPE_DISK;
  return {};
}

void SaveTarget::Drop() {
  ::CloseHandle(asHandle(handle_));
  handle_ = reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);
}

Error SaveTarget::WriteBlock(std::string_view block) {
  if (DWORD err = writeAll(asHandle(handle_), block); err != 0) return Error::New(systemMessage(err));
  return {};
}

Error SaveTarget::Close(const std::string& path) {
  HANDLE h = asHandle(handle_);
  handle_ = reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);
  if (!::CloseHandle(h)) return pathError("close", path, ::GetLastError());
  return {};
}

// Others may delete the new file while it is open, as a cancelled save does.
NewFile::~NewFile() {
  if (!path_.empty()) {
    if (asHandle(handle_) != INVALID_HANDLE_VALUE) ::CloseHandle(asHandle(handle_));
    if (!kept_) ::DeleteFileW(path_.c_str());
    cancel::Unnamed();
  }
  if (descriptor_ != nullptr) ::LocalFree(descriptor_);
}

Step NewFile::Make(const std::string& path) {
  const std::wstring wpath = widen(path);
  HANDLE old = ::CreateFileW(wpath.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  if (old == INVALID_HANDLE_VALUE) {
    const DWORD err = ::GetLastError();
    // Its security descriptor may not be read, so a new file could not be
    // given it: the file is written into instead, and keeps its own.
    if (err == ERROR_ACCESS_DENIED) return {true, {}};
    return {false, pathError("open", path, err)};
  }
  target_ = finalPath(old);
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileInformationByHandle(old, &info)) attributes_ = info.dwFileAttributes & kCarried;
  // A file system without security descriptors (FAT) gives none.
  PACL dacl = nullptr;
  if (::GetSecurityInfo(old, SE_FILE_OBJECT,
                        OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner_,
                        &group_, &dacl, nullptr, &descriptor_) != ERROR_SUCCESS) {
    descriptor_ = nullptr;
  }
  dacl_ = dacl;
  ::CloseHandle(old);
  if (target_.empty()) target_ = wpath;
  // A name of its own for each try: the process id and a count.
  static unsigned count = 0;
  for (int tries = 0;; ++tries) {
    std::wstring tmp = target_ + std::wstring(kSaveInfix.begin(), kSaveInfix.end()) +
                       std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(count++);
    HANDLE t = ::CreateFileW(tmp.c_str(), GENERIC_WRITE | WRITE_DAC | WRITE_OWNER, FILE_SHARE_DELETE, nullptr,
                             CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (t != INVALID_HANDLE_VALUE) {
      path_ = std::move(tmp);
      handle_ = reinterpret_cast<std::intptr_t>(t);
      cancel::Named(path_);
      return {};
    }
    const DWORD err = ::GetLastError();
    if (err == ERROR_FILE_EXISTS && tries < 100) continue;
    // No new file may be made in this folder: the file is one the process may only write into.
    if (err == ERROR_ACCESS_DENIED || err == ERROR_WRITE_PROTECT) return {true, {}};
    return {false, pathError("write", path, err)};
  }
}

// Gives the saved file's attributes and security descriptor to the new file;
// false where its access list cannot be the old one's, so that the new file
// would be open to others than the old one was.
bool NewFile::CarryRights() {
  HANDLE h = asHandle(handle_);
  if (attributes_ != 0) {
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = attributes_;
    ::SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic);  // only how the file is shown
  }
  if (descriptor_ == nullptr) return true;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ::GetSecurityDescriptorControl(descriptor_, &control, &revision);
  const SECURITY_INFORMATION inherit =
      (control & SE_DACL_PROTECTED) != 0 ? PROTECTED_DACL_SECURITY_INFORMATION : UNPROTECTED_DACL_SECURITY_INFORMATION;
  if (dacl_ != nullptr && ::SetSecurityInfo(h, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | inherit, nullptr, nullptr,
                                            static_cast<PACL>(dacl_), nullptr) != ERROR_SUCCESS) {
    return false;
  }
  // Only a process with the privilege may give a file away; the new file stays its own.
  ::SetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION, owner_, group_, nullptr,
                    nullptr);
  return true;
}

Error NewFile::WriteBlock(std::string_view block) {
  if (DWORD err = writeAll(asHandle(handle_), block); err != 0) return Error::New(systemMessage(err));
  return {};
}

Error NewFile::Complete(const std::string& path) {
  const BOOL ok = ::CloseHandle(asHandle(handle_));
  handle_ = reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);
  if (!ok) return pathError("write", path, ::GetLastError());
  return {};
}

Step NewFile::RenameOver(const std::string& path) {
  if (::MoveFileExW(path_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING)) return {};
  const DWORD err = ::GetLastError();
  // The old file may be written into but not replaced.
  if (err == ERROR_ACCESS_DENIED || err == ERROR_SHARING_VIOLATION) return {true, {}};
  return {false, pathError("rename", path, err)};
}

std::optional<std::string> NewFile::ReadBack(const std::string& path, Error& error) {
  return readBack(path_, path, error);
}

void NewFile::Keep() {
  kept_ = true;
  cancel::Unnamed();
}

}  // namespace ostrelle::platform::detail
