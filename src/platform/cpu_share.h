// How many processors the process may keep busy: the texts of a Linux
// control group's CPU quota, read by HelperBudget, and the share of them
// that the parts of the program running on several threads may take.
#pragma once

#include <string>
#include <string_view>

namespace ostrelle::platform::detail {

// The processors that a cgroup v2 `cpu.max` text ("QUOTA PERIOD", or "max
// PERIOD" for none) lets the process keep busy, rounded up, at least 1; 0
// where it sets no quota or does not read as one.
unsigned CpusOfCpuMax(std::string_view cpuMax);

// The same for cgroup v1's `cpu.cfs_quota_us` (-1 for none) and
// `cpu.cfs_period_us`.
unsigned CpusOfCfsQuota(std::string_view quota, std::string_view period);

// The process's control group in a /proc/self/cgroup text: the one of the
// v1 hierarchy whose controllers include `controller`, or with an empty
// `controller` the v2 one ("0::PATH"). Empty where no line names it.
std::string CgroupOf(std::string_view procSelfCgroup, std::string_view controller);

// How many threads besides the calling one may run on a machine of
// `processors`, of which the process may use `usable` at once (0: not known):
// one fewer than the processors, at most four, whatever share of them a
// quota leaves, as long as it is more than one: on one processor's time the
// threads would only add their own cost (measured in docs/performance.md,
// "Helpers under a CPU quota").
unsigned SpareFor(unsigned processors, unsigned usable);

}  // namespace ostrelle::platform::detail
