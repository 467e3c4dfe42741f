// The helper threads of the process and the share of the processors they
// may take.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#if defined(__linux__)
#include <sched.h>
#endif

#include "platform/cpu_share.h"
#include "platform/helpers.h"

namespace ostrelle::platform {
namespace detail {
namespace {

std::string_view trimmed(std::string_view s) {
  const std::size_t from = s.find_first_not_of(" \t\r\n");
  if (from == std::string_view::npos) return {};
  return s.substr(from, s.find_last_not_of(" \t\r\n") - from + 1);
}

// The whole of `s` as a whole number; false where it is not one.
bool wholeNumber(std::string_view s, std::int64_t& n) {
  s = trimmed(s);
  const auto [end, err] = std::from_chars(s.data(), s.data() + s.size(), n);
  return !s.empty() && err == std::errc{} && end == s.data() + s.size();
}

unsigned cpusOf(std::int64_t quota, std::int64_t period) {
  if (quota <= 0 || period <= 0) return 0;
  const std::int64_t cpus = (quota + period - 1) / period;
  return static_cast<unsigned>(std::min<std::int64_t>(cpus, 1 << 16));
}

}  // namespace

unsigned CpusOfCpuMax(std::string_view cpuMax) {
  cpuMax = trimmed(cpuMax);
  const std::size_t space = cpuMax.find(' ');
  if (space == std::string_view::npos) return 0;
  std::int64_t quota = 0, period = 0;
  if (!wholeNumber(cpuMax.substr(0, space), quota) || !wholeNumber(cpuMax.substr(space + 1), period)) return 0;
  return cpusOf(quota, period);
}

unsigned CpusOfCfsQuota(std::string_view quota, std::string_view period) {
  std::int64_t q = 0, p = 0;
  if (!wholeNumber(quota, q) || !wholeNumber(period, p)) return 0;
  return cpusOf(q, p);
}

std::string CgroupOf(std::string_view procSelfCgroup, std::string_view controller) {
  while (!procSelfCgroup.empty()) {
    const std::size_t eol = procSelfCgroup.find('\n');
    std::string_view line = procSelfCgroup.substr(0, eol);
    procSelfCgroup.remove_prefix(eol == std::string_view::npos ? procSelfCgroup.size() : eol + 1);
    // ID:CONTROLLERS:PATH, where the path may itself hold colons.
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
    if (second == std::string_view::npos) continue;
    const std::string_view id = line.substr(0, first);
    std::string_view controllers = line.substr(first + 1, second - first - 1);
    const std::string_view path = line.substr(second + 1);
    if (controller.empty()) {
      if (id == "0" && controllers.empty()) return std::string(path);
      continue;
    }
    while (!controllers.empty()) {
      const std::size_t comma = controllers.find(',');
      if (controllers.substr(0, comma) == controller) return std::string(path);
      controllers.remove_prefix(comma == std::string_view::npos ? controllers.size() : comma + 1);
    }
  }
  return {};
}

unsigned SpareFor(unsigned processors, unsigned usable) {
  if (processors <= 1 || usable == 1) return 0;
  return std::min(processors - 1, 4u);
}

}  // namespace detail

namespace {

#if defined(__linux__)
// A small file of the system whole; empty where it cannot be read.
std::string readSmall(const std::string& path) {
  std::string text;
  if (std::FILE* f = std::fopen(path.c_str(), "re")) {
    char buffer[4096];
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, f);
    text.assign(buffer, n);
    std::fclose(f);
  }
  return text;
}

// The file `name` of the process's control group `group` in the hierarchy
// mounted at `mount`, and the folder it is in: the group's own folder, or,
// inside a container, whose hierarchy is mounted at its own group, the mount
// itself. Empty where neither holds it.
struct GroupFile {
  std::string folder, text;
};
GroupFile groupFile(const std::string& mount, const std::string& group, const std::string& name) {
  for (const std::string& folder : {mount + group, mount}) {
    if (std::string text = readSmall(folder + "/" + name); !text.empty()) return {folder, std::move(text)};
    if (group.empty() || group == "/") break;  // that was the mount itself
  }
  return {};
}

// The processors the CPU quota of the process's control group lets it keep
// busy (a container's limit), 0 where there is none.
unsigned quotaCpus() {
  const std::string groups = readSmall("/proc/self/cgroup");
  unsigned cpus = detail::CpusOfCpuMax(groupFile("/sys/fs/cgroup", detail::CgroupOf(groups, ""), "cpu.max").text);
  const std::string v1 = detail::CgroupOf(groups, "cpu");
  for (const char* mount : {"/sys/fs/cgroup/cpu", "/sys/fs/cgroup/cpu,cpuacct"}) {
    const GroupFile quota = groupFile(mount, v1, "cpu.cfs_quota_us");
    if (quota.text.empty()) continue;
    const unsigned c = detail::CpusOfCfsQuota(quota.text, readSmall(quota.folder + "/cpu.cfs_period_us"));
    if (c != 0) cpus = cpus == 0 ? c : std::min(cpus, c);
    break;
  }
  return cpus;
}
#endif

// How many processors' time the process may use at once: those it may run
// on, fewer where a CPU quota allows less; 0 where that is not known.
unsigned usableCpus() {
  unsigned cpus = 0;
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) cpus = static_cast<unsigned>(CPU_COUNT(&set));
  if (const unsigned quota = quotaCpus(); quota != 0) cpus = cpus == 0 ? quota : std::min(cpus, quota);
#endif
  return cpus;
}

}  // namespace

unsigned HelperBudget() {
  // The system is asked once, and only by a run large enough to use threads:
  // asking reads several files.
  static const unsigned budget = detail::SpareFor(std::thread::hardware_concurrency(), usableCpus());
  return budget;
}

namespace {

std::atomic<unsigned> helpersRunning{0};
std::atomic<int> startsAllowed{-1};
std::atomic<unsigned long> helpersStarted{0}, startsRefused{0};
thread_local bool onHelper = false;

// Takes up to `wanted` helpers from the budget; gives how many it took.
unsigned takeFromBudget(unsigned wanted) {
  if (wanted == 0) return 0;
  const unsigned budget = HelperBudget();
  unsigned running = helpersRunning.load(std::memory_order_relaxed);
  for (;;) {
    const unsigned taken = running >= budget ? 0 : std::min(wanted, budget - running);
    if (taken == 0) return 0;
    if (helpersRunning.compare_exchange_weak(running, running + taken, std::memory_order_relaxed)) return taken;
  }
}

void giveBack(unsigned n) { helpersRunning.fetch_sub(n, std::memory_order_relaxed); }

// Whether the test limit lets one more helper start.
bool startAllowed() {
  int left = startsAllowed.load(std::memory_order_relaxed);
  while (left >= 0) {
    if (left == 0) {
      startsRefused.fetch_add(1, std::memory_order_relaxed);
      return false;
    }
    if (startsAllowed.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) return true;
  }
  return true;
}

}  // namespace

namespace detail {

bool OnHelper() { return onHelper; }

void LimitHelperStarts(int starts) { startsAllowed.store(starts); }
unsigned long HelpersStarted() { return helpersStarted.load(); }
unsigned long HelperStartsRefused() { return startsRefused.load(); }

}  // namespace detail

Helpers::Helpers(std::function<void()> stop) : stop_(std::move(stop)) {}

Helpers::~Helpers() {
  if (threads_.empty()) return;
  stopOnce();
  for (std::thread& t : threads_) t.join();
}

unsigned Helpers::Start(unsigned count, const std::function<void()>& work) {
  const unsigned taken = takeFromBudget(count);
  unsigned started = 0;
  try {
    threads_.reserve(threads_.size() + taken);
    for (; started < taken; ++started) {
      if (!startAllowed()) break;
      threads_.emplace_back([this, work] {
        onHelper = true;
        try {
          work();
        } catch (...) {
          fault(std::current_exception());
        }
        giveBack(1);
      });
      helpersStarted.fetch_add(1, std::memory_order_relaxed);
    }
  } catch (...) {
    // No thread, or no memory for one: those that started take the work.
  }
  giveBack(taken - started);
  return started;
}

void Helpers::Wait() {
  for (std::thread& t : threads_) t.join();
  threads_.clear();
  std::exception_ptr thrown;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    thrown = std::exchange(thrown_, nullptr);
  }
  if (thrown) std::rethrow_exception(thrown);
}

void Helpers::fault(std::exception_ptr thrown) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!thrown_) thrown_ = std::move(thrown);
  }
  faulted_.store(true, std::memory_order_release);
  stopOnce();
}

void Helpers::stopOnce() {
  if (stop_ && !stopped_.exchange(true)) stop_();
}

}  // namespace ostrelle::platform
