// Tests of how many processors a container's CPU quota leaves the process,
// read from the texts the system gives, and the share of them its threads take.
#include "platform/cpu_share.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace ostrelle::platform::detail {
namespace {

TEST(CpuShareTest, QuotasInProcessors) {
  struct Case {
    std::string_view cpuMax;
    unsigned cpus;
  };
  const Case cases[] = {
      {"max 100000\n", 0},         // no quota
      {"100000 100000\n", 1},      //
      {"150000 100000\n", 2},      // a part of a processor counts as one
      {"50000 100000", 1},         // less than one is still one
      {"400000 100000\n", 4},      //
      {"  200000 100000  \n", 2},  //
      {"", 0},
      {"100000", 0},           // no period
      {"-100000 100000", 0},   //
      {"100000 0", 0},         //
      {"1e5 100000", 0},       // not a whole number
      {"100000 100000 7", 0},  //
  };
  for (const Case& c : cases) EXPECT_EQ(CpusOfCpuMax(c.cpuMax), c.cpus) << c.cpuMax;

  EXPECT_EQ(CpusOfCfsQuota("-1\n", "100000\n"), 0u);
  EXPECT_EQ(CpusOfCfsQuota("250000\n", "100000\n"), 3u);
  EXPECT_EQ(CpusOfCfsQuota("100000\n", ""), 0u);
  EXPECT_EQ(CpusOfCfsQuota("", "100000\n"), 0u);
}

TEST(CpuShareTest, TheGroupOfTheProcess) {
  const std::string v1 =
      "12:pids:/docker/abc\n"
      "4:cpu,cpuacct:/docker/abc\n"
      "3:cpuset:/docker/abc\n"
      "1:name=systemd:/docker/abc\n"
      "0::/system.slice/a:b.service\n";
  EXPECT_EQ(CgroupOf(v1, "cpu"), "/docker/abc");
  EXPECT_EQ(CgroupOf(v1, "cpuacct"), "/docker/abc");
  EXPECT_EQ(CgroupOf(v1, ""), "/system.slice/a:b.service");  // colons in the path stay
  EXPECT_EQ(CgroupOf(v1, "memory"), "");
  EXPECT_EQ(CgroupOf("0::/\n", ""), "/");
  EXPECT_EQ(CgroupOf("0::/\n", "cpu"), "");
  EXPECT_EQ(CgroupOf("2:cpuset:/x\n", "cpu"), "");  // a name that only starts like it
  EXPECT_EQ(CgroupOf("", ""), "");
  EXPECT_EQ(CgroupOf("garbage", ""), "");
}

TEST(CpuShareTest, ThreadsBesideTheCallingOne) {
  struct Case {
    unsigned processors, usable, spare;
  };
  const Case cases[] = {
      {0, 0, 0},   // nothing known
      {1, 0, 0},   //
      {2, 0, 1},   // no quota, no affinity known
      {16, 0, 4},  //
      {16, 1, 0},  // one processor's time: the threads would only add their cost
      {16, 2, 4},  // more than one: the threads' waits overlap
      {3, 3, 2},   //
  };
  for (const Case& c : cases) EXPECT_EQ(SpareFor(c.processors, c.usable), c.spare) << c.processors << " " << c.usable;
}

}  // namespace
}  // namespace ostrelle::platform::detail
