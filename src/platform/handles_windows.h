// Handles and errors of the Windows platform layer: UTF-8 converted at the
// edges of the wide API, the system's messages, and writes that take every
// byte.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.h"

namespace ostrelle::platform::detail {

// `s` (UTF-8) as UTF-16, and the `len` UTF-16 units at `w` as UTF-8.
std::wstring widen(std::string_view s);
std::string narrow(const wchar_t* w, std::size_t len);

// The system's message for `code`, in English where the system has it.
std::string systemMessage(DWORD code);

// "OP PATH: MESSAGE", the message that of `code`.
Error pathError(const char* op, const std::string& path, DWORD code);

// Closes a handle when it goes out of scope, also when an exception (out of
// memory) leaves the scope; set `h` to INVALID_HANDLE_VALUE to close it yourself.
struct HandleCloser {
  HANDLE h;
  ~HandleCloser() {
    if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  }
};

// Writes all of `bytes` at the file position of `h`; the error, or 0.
DWORD writeAll(HANDLE h, std::string_view bytes);

}  // namespace ostrelle::platform::detail
