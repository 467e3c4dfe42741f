// The one way the program runs work beside the calling thread: helper
// threads taken from one budget for the whole process, whose faults reach
// the thread that started them.
#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace ostrelle::platform {

// The helpers that run work for one caller. Each helper is taken from the
// process's budget (HelperBudget) and given back when its work ends, so
// however the parts of the program nest, no more helpers run at once than
// the budget allows. Whatever a helper's work throws (std::bad_alloc
// included) is kept, `stop` is called, and Wait throws it on the caller's
// thread once every helper has ended. Start, Wait and the destructor are
// called on the thread that owns the helpers.
class Helpers {
 public:
  // `stop`, which may be empty, is called on any thread, at most once, when
  // a helper's work throws and when helpers are destroyed still running: it
  // must make the work of every helper, and every wait of the caller on
  // them, come to an end.
  explicit Helpers(std::function<void()> stop = {});
  // Calls `stop` where helpers still run and waits for them; what they
  // threw is dropped (Wait was not called: an exception is on its way).
  ~Helpers();
  Helpers(const Helpers&) = delete;
  Helpers& operator=(const Helpers&) = delete;

  // Starts up to `count` helpers, each running `work` once, as many as the
  // budget has left; gives how many started. A helper that cannot be started
  // (the system refuses a thread, or memory runs out) is not: its share of
  // the work is left to those that started, or to the caller.
  unsigned Start(unsigned count, const std::function<void()>& work);

  // Waits for every helper to end, and throws here the first exception that
  // left a helper's work.
  void Wait();

  // Whether a helper's work has thrown (`stop` was then called).
  bool Faulted() const { return faulted_.load(std::memory_order_acquire); }

 private:
  void fault(std::exception_ptr thrown);
  void stopOnce();

  std::function<void()> stop_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::exception_ptr thrown_;
  std::atomic<bool> faulted_{false};
  std::atomic<bool> stopped_{false};
};

// How many helpers the whole process may run at once: one fewer than the
// processors it may use, at most four; none where it may use only one
// processor's time (see detail::SpareFor). The system is asked once, by the
// first run large enough to want helpers.
unsigned HelperBudget();

namespace detail {

// Whether the calling thread is a helper.
bool OnHelper();

// Lets only the next `starts` helpers start, process-wide, and refuses any
// after them as the system would (a negative count: no limit). Tests.
void LimitHelperStarts(int starts);
// How many helpers have started in this process, and how many were refused
// by LimitHelperStarts. Tests.
unsigned long HelpersStarted();
unsigned long HelperStartsRefused();

}  // namespace detail

}  // namespace ostrelle::platform
