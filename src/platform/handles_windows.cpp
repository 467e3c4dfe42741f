// Handles and errors of the Windows platform layer.
#include "platform/handles_windows.h"

#include <algorithm>

namespace ostrelle::platform::detail {

std::wstring widen(std::string_view s) {
  // The conversion call fails on a length of 0, so empty text is answered before it.
  if (s.empty()) return {};
  // This first call only measures. As the length is given, no terminator is counted: the two bytes
  // of "é" give n = 1.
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
  // With ALLOCATE_BUFFER the system sets `buf` to memory of its own, hence the cast of its
  // address; LocalFree must release it once the text is copied.
  DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
      MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string s;
  if (n != 0 && buf != nullptr) {
    s = narrow(buf, n);
    ::LocalFree(buf);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  }
  // Also reached when trimming the line end and spaces left nothing.
  if (s.empty()) s = "Windows error " + std::to_string(code);
  return s;
}

Error pathError(const char* op, const std::string& path, DWORD code) {
  return Error::New(std::string(op) + " " + path + ": " + systemMessage(code));
}

DWORD writeAll(HANDLE h, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD done = 0;
    // The cap keeps the count within a DWORD: 2.5 MiB is asked for as 1, 1 and 0.5 MiB if each
    // write is taken whole.
    const DWORD n = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), std::size_t{1} << 20));
    if (!::WriteFile(h, bytes.data(), n, &done, nullptr)) return ::GetLastError();
    // Moves on by what was taken, not by `n`, so a short write resumes at the first unwritten
    // byte.
    bytes.remove_prefix(done);
  }
  return 0;
}

}  // namespace ostrelle::platform::detail
