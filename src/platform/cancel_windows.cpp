// The cancel guard of a Windows save. What Ctrl+C, Ctrl+Break and the closing
// of the console do while a save runs: the new file is deleted, and the
// process ends with STATUS_CONTROL_C_EXIT, as Windows' default handler ends
// it; during an overwrite in place the event waits until the file is whole.
// The handler runs on a thread of its own.
#include "platform/cancel.h"

#include <windows.h>

#include <algorithm>
#include <atomic>

namespace ostrelle::platform::detail {
namespace cancel {
namespace {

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

}  // namespace

void Named(const std::wstring& name) {
  if (name.size() >= kNameRoom) return;
  std::copy(name.begin(), name.end(), newName);
  newName[name.size()] = L'\0';
  named = true;
}

void Unnamed() { named = false; }

Waiting::Waiting() {
  inPlace = true;
  if (cancelled) {
    inPlace = false;
    for (;;) ::Sleep(INFINITE);
  }
}

Waiting::~Waiting() { inPlace = false; }

}  // namespace cancel

Error Guarded(const std::function<Error()>& save) {
  const cancel::Guard cancelled;
  return save();
}

}  // namespace ostrelle::platform::detail
