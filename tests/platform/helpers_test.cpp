// Tests of the helper threads: what a helper throws reaches the caller once
// all have ended, a helper refused leaves its work to the others or to the
// caller, and the budget holds however the helpers nest.
#include "platform/helpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>

namespace ostrelle::platform {
namespace {

// Runs `work` on the calling thread and at once on up to `helpers` helpers
// beside it, and waits for all of them; throws what the first of them threw
// once all have ended.
void OnThreads(unsigned helpers, const std::function<void()>& work) {
  Helpers others;
  others.Start(helpers, work);
  std::exception_ptr own;
  try {
    work();
  } catch (...) {
    own = std::current_exception();
  }
  others.Wait();
  if (own) std::rethrow_exception(own);
}

// Restores the process's own start limit after each test.
class HelpersTest : public ::testing::Test {
 protected:
  void TearDown() override { detail::LimitHelperStarts(-1); }
};

// Counts the helper threads that run work at once, each once however deep
// its work nests, and the most there ever were.
thread_local bool counted = false;  // this thread is counted in a Running
struct Running {
  std::atomic<unsigned> now{0}, most{0};
  // Runs `work`, counted where this is a helper not yet counted.
  template <class Work>
  void Run(const Work& work) {
    const bool count = detail::OnHelper() && !counted;
    if (count) {
      counted = true;
      const unsigned n = ++now;
      unsigned m = most.load();
      while (n > m && !most.compare_exchange_weak(m, n)) {
      }
    }
    work();
    if (count) {
      --now;
      counted = false;
    }
  }
};

TEST_F(HelpersTest, OnThreadsShareTheWorkWithTheCaller) {
  for (int limit : {-1, 0, 1}) {
    SCOPED_TRACE(limit);
    detail::LimitHelperStarts(limit);
    std::atomic<int> next{0};
    std::atomic<int> done{0};
    std::atomic<bool> onCaller{false}, onHelper{false};
    const std::thread::id caller = std::this_thread::get_id();
    OnThreads(4, [&] {
      while (next.fetch_add(1) < 2000) {
        ++done;
        (std::this_thread::get_id() == caller ? onCaller : onHelper) = true;
        if (detail::OnHelper() != (std::this_thread::get_id() != caller)) ADD_FAILURE();
      }
    });
    EXPECT_EQ(done.load(), 2000);
    if (limit == 0) {  // no helper: all on the caller
      EXPECT_TRUE(onCaller.load());
      EXPECT_FALSE(onHelper.load());
    }
  }
}

// Whatever a helper throws is thrown on the caller's thread, only once every
// helper has ended: those that did not throw still run to their end.
TEST_F(HelpersTest, WhatAHelperThrowsReachesTheCallerOnceAllHaveEnded) {
  if (HelperBudget() == 0) GTEST_SKIP() << "this process may use only one processor's time";
  for (bool badAlloc : {true, false}) {
    SCOPED_TRACE(badAlloc ? "out of memory" : "another exception");
    std::atomic<int> started{0}, ended{0};
    bool caught = false;
    try {
      OnThreads(4, [&] {
        if (!detail::OnHelper()) return;
        const int me = started++;
        if (me == 0) {
          if (badAlloc) throw std::bad_alloc();
          throw std::runtime_error("helper");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        ++ended;
      });
    } catch (const std::bad_alloc&) {
      caught = badAlloc;
    } catch (const std::runtime_error& e) {
      caught = !badAlloc && std::string(e.what()) == "helper";
    }
    EXPECT_TRUE(caught);
    EXPECT_EQ(ended.load(), started.load() - 1);
  }
}

// A helper that throws calls `stop`, which ends the caller's wait on the
// helpers' work; Wait then throws what the helper threw.
TEST_F(HelpersTest, AFaultStopsTheOthersAndTheCallersWait) {
  if (HelperBudget() == 0) GTEST_SKIP() << "this process may use only one processor's time";
  std::mutex mutex;
  std::condition_variable changed;
  bool stopped = false;
  int stops = 0;
  Helpers helpers([&] {
    std::lock_guard lock(mutex);
    stopped = true;
    ++stops;
    changed.notify_all();
  });
  std::atomic<int> index{0};
  const unsigned started = helpers.Start(4, [&] {
    if (index++ == 0) throw std::bad_alloc();
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return stopped; });  // the others wait for work that never comes
  });
  ASSERT_GT(started, 0u);
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return stopped; });
  }
  EXPECT_THROW(helpers.Wait(), std::bad_alloc);
  EXPECT_TRUE(helpers.Faulted());
  EXPECT_EQ(stops, 1);
  helpers.Wait();  // thrown once
}

// Helpers destroyed while they run are stopped and waited for; what they
// threw is dropped.
TEST_F(HelpersTest, DestroyedHelpersAreStoppedAndWaitedFor) {
  if (HelperBudget() == 0) GTEST_SKIP() << "this process may use only one processor's time";
  std::atomic<bool> stop{false};
  std::atomic<int> ended{0};
  {
    Helpers helpers([&] { stop = true; });
    ASSERT_GT(helpers.Start(2,
                            [&] {
                              while (!stop) std::this_thread::yield();
                              ++ended;
                              throw std::bad_alloc();
                            }),
              0u);
  }
  EXPECT_TRUE(stop.load());
  EXPECT_GT(ended.load(), 0);
}

// However helpers start helpers of their own, no more run at once than the
// budget; a helper that gets none does its share itself.
TEST_F(HelpersTest, NestedHelpersStayWithinTheBudget) {
  Running running;
  std::atomic<int> leaves{0};
  OnThreads(4, [&] {
    running.Run([&] {
      OnThreads(4, [&] {
        running.Run([&] {
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
          ++leaves;
        });
      });
    });
  });
  EXPECT_LE(running.most.load(), HelperBudget());
  EXPECT_GE(leaves.load(), 1);
  EXPECT_EQ(running.now.load(), 0u);
  // Once all have ended, the whole budget is there again.
  Helpers again;
  std::atomic<bool> go{false};
  const unsigned n = again.Start(HelperBudget(), [&] {
    while (!go) std::this_thread::yield();
  });
  EXPECT_EQ(n, HelperBudget());
  go = true;
  again.Wait();
}

// Starts refused by the system (here by the test limit) start nothing more;
// the work is left to those that started.
TEST_F(HelpersTest, RefusedStartsLeaveTheWorkToThoseThatStarted) {
  if (HelperBudget() < 2) GTEST_SKIP() << "fewer than two helpers on this machine";
  const unsigned long refusedBefore = detail::HelperStartsRefused();
  detail::LimitHelperStarts(1);
  std::atomic<int> next{0}, done{0};
  Helpers helpers;
  EXPECT_EQ(helpers.Start(4,
                          [&] {
                            while (next.fetch_add(1) < 500) ++done;
                          }),
            1u);
  helpers.Wait();
  EXPECT_EQ(done.load(), 500);
  EXPECT_GT(detail::HelperStartsRefused(), refusedBefore);
}

}  // namespace
}  // namespace ostrelle::platform
