// The cancel guard of a POSIX save. What SIGTERM, SIGINT and SIGHUP do while
// a save runs: the new file, once it has a name, is removed, and the process
// ends as the signal would have ended it; during an overwrite in place the
// signal waits until the file is whole. A signal that the process was started
// to ignore stays ignored. Only calls that are safe in a signal handler run in
// it.
#include "platform/cancel.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <iterator>

namespace ostrelle::platform::detail {
namespace cancel {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr std::size_t kNameRoom = 4096;

// The new file's name, valid while `named` is set.
char newName[kNameRoom];
volatile std::sig_atomic_t named = 0;
volatile std::sig_atomic_t waiting = 0;  // an overwrite in place is under way
volatile std::sig_atomic_t caught = 0;   // the signal that came meanwhile

// Ends the process by `sig`, its action back to the default.
void endBy(int sig) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  ::sigaction(sig, &dfl, nullptr);
  sigset_t set;
  ::sigemptyset(&set);
  ::sigaddset(&set, sig);
  ::raise(sig);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  ::_exit(128 + sig);  // not reached: the signal ends the process first
}

void onSignal(int sig) {
  if (waiting) {
    caught = sig;
    return;
  }
  if (named) ::unlink(newName);
  endBy(sig);
}

}  // namespace

Naming::Naming() {
  sigset_t set;
  ::sigemptyset(&set);
  for (int sig : kSignals) ::sigaddset(&set, sig);
  ::pthread_sigmask(SIG_BLOCK, &set, &old_);
}

Naming::~Naming() { ::pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

void Named(const std::string& name) {
  if (name.size() >= kNameRoom) return;  // longer than any path the system takes
  std::memcpy(newName, name.c_str(), name.size() + 1);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  named = 1;
}

void Unnamed() { named = 0; }

Waiting::Waiting() { waiting = 1; }

Waiting::~Waiting() {
  waiting = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (caught) endBy(caught);
}

namespace {

// Installs the handler for the time of one save.
class Guard {
 public:
  Guard() {
    struct sigaction on {};
    on.sa_handler = onSignal;
    on.sa_flags = SA_RESTART;
    ::sigfillset(&on.sa_mask);
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
      installed_[i] = ::sigaction(kSignals[i], &on, &old_[i]) == 0;
      if (installed_[i] && (old_[i].sa_handler != SIG_DFL || (old_[i].sa_flags & SA_SIGINFO) != 0)) {
        ::sigaction(kSignals[i], &old_[i], nullptr);  // ignored, or handled by someone else: left so
        installed_[i] = false;
      }
    }
  }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;
  ~Guard() {
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
      if (installed_[i]) ::sigaction(kSignals[i], &old_[i], nullptr);
    }
  }

 private:
  struct sigaction old_[std::size(kSignals)]{};
  bool installed_[std::size(kSignals)] = {};
};

}  // namespace
}  // namespace cancel

Error Guarded(const std::function<Error()>& save) {
  const cancel::Guard cancelled;
  return save();
}

}  // namespace ostrelle::platform::detail
