// The ostrelle program on a large state file when a helper thread fails: an
// allocation on a helper that fails, a helper that the system does not start.
// The run either ends in "out of memory" with exit code 1 and the file's old
// bytes, or as it ends without the fault (exit code 0, its log, the new bytes);
// nothing is left beside the file.
#include <algorithm>
#include <cstdio>

#include "e2e/e2e_support.h"

namespace ostrelle::e2e {
namespace {

// A state file of about 7 MB in the indented form with `\u` escapes, as other
// programs write it: its list of adapter entries is long enough to be laid out
// on helper threads.
std::string largeState() {
  std::string s =
      "{\n  \"data\": {\n    \"kestrine\": {\"serverUrl\": \"https://kestrine.example.com\", \"accessToken\": "
      "\"token\", \"assessment\": {\"types\": [\"SAST\", \"SCA\"]}}\n  },\n  \"schema\": {\n";
  for (int i = 0; i < 2000; ++i) {
    s += "    \"resource." + std::to_string(i) + ".value\": {\"description\": \"caf\\u00e9 <" + std::to_string(i) +
         "> & line\", \"type\": \"string\"},\n";
  }
  s += "    \"last\": {\"type\": \"string\"}\n  },\n  \"adapters\": [\n";
  for (int i = 0; i < 30000; ++i) {
    if (i > 0) s += ",\n";
    s += "    {\n      \"name\": \"Set Kestrine Project Name " + std::to_string(i) +
         "\",\n      \"type\": \"default\",\n      \"config\": {\n        \"set\": {\n          \"key\": "
         "\"kestrine.project.name\",\n          \"value\": \"repo-\\\"" +
         std::to_string(i) + "\\\\ \\u003cx\\u003e \\u0026 y\"\n        }\n      }\n    }";
  }
  return s + "\n  ],\n  \"stages\": [\"kestrine\"]\n}\n";
}

// What the fault program reports on standard error at its exit.
struct Report {
  unsigned long helpers = 0, refused = 0, failed = 0;
};
Report reportOf(const std::string& stderrBytes) {
  Report r;
  const std::size_t at = stderrBytes.rfind("helpers ");
  if (at != std::string::npos) {
    (void)std::sscanf(stderrBytes.c_str() + at, "helpers %lu, refused %lu, failed allocations %lu", &r.helpers,
                      &r.refused, &r.failed);
  }
  return r;
}

class HelperFaults : public ProgramTest {
 protected:
  const EnvChanges env_ = BuildEnv(
      {{"BITBUCKET_REPO_SLUG", "payments-api"}, {"BITBUCKET_BRANCH", "main"}, {"BITBUCKET_WORKSPACE", "acme"}});

  testing::RunResult runFaulty(const std::string& fault) const {
    EnvChanges env = env_;
    env["OSTRELLE_TEST_FAULT"] = fault;
    return testing::RunProcess(testing::ProgramPath("faulty_ostrelle"), {"ostrelle", "state.json"}, env, dir_.string());
  }

  // Only the state file is left in the folder.
  void expectNothingBeside() const {
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"state.json"});
  }
};

// Each fault, from the first allocation a helper makes to one late in the
// save, and helpers refused from the first on: the run is the ordinary one
// or ends in "out of memory", leaving the old bytes. The early faults must
// come (a fault test that never faults proves nothing), where this machine
// gives the process helpers at all.
TEST_F(HelperFaults, TheRunEndsInOutOfMemoryOrAsWithoutTheFault) {
  const std::string old = largeState();
  writeState(old);
  const testing::RunResult plain = run({"state.json"}, env_);
  ASSERT_EQ(plain.exitCode, 0) << plain.stdoutBytes << plain.stderrBytes;
  const std::string written = readState();
  ASSERT_NE(written, old);

  struct Case {
    std::string fault;
    bool mustFault;  // where helpers start
  };
  const Case cases[] = {
      {"alloc:1", true},     {"alloc:2", true}, {"alloc:7", true},  {"alloc:60", false}, {"alloc:400", false},
      {"alloc:3000", false}, {"start:0", true}, {"start:1", false}, {"start:3", false},
  };
  bool anyHelper = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    writeState(old);
    const testing::RunResult r = runFaulty(c.fault);
    const Report report = reportOf(r.stderrBytes);
    anyHelper = anyHelper || report.helpers > 0 || report.refused > 0;
    if (r.exitCode == 0) {
      EXPECT_EQ(r.stdoutBytes, plain.stdoutBytes);
      EXPECT_TRUE(readState() == written);
    } else {
      EXPECT_EQ(r.exitCode, 1) << r.stdoutBytes << r.stderrBytes;
      EXPECT_TRUE(r.stdoutBytes.ends_with("out of memory\n")) << r.stdoutBytes;
      EXPECT_TRUE(readState() == old);
      EXPECT_GT(report.failed, 0u);
    }
    if (c.mustFault && (report.helpers > 0 || report.refused > 0)) {
      if (c.fault.starts_with("alloc:")) {
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_GT(report.failed, 0u);
      } else {
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_GT(report.refused, 0u);
      }
    }
    expectNothingBeside();
  }
  if (!anyHelper) GTEST_SKIP() << "this process may use only one processor's time: no helper starts";
}

}  // namespace
}  // namespace ostrelle::e2e
