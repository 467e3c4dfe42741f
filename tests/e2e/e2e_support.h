// Shared pieces of the end-to-end tests of the ostrelle program: a temporary
// folder per test, the build environment, and running the built program there.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.h"

namespace ostrelle::e2e {

namespace fs = std::filesystem;

using EnvChanges = std::map<std::string, std::optional<std::string>>;

// The six build variables the program reads, each unset unless `set` gives it a
// value, so that the host's own Bitbucket variables never reach the program.
inline EnvChanges BuildEnv(const EnvChanges& set = {}) {
  EnvChanges env = {{"BITBUCKET_PR_ID", std::nullopt},       {"BITBUCKET_REPO_SLUG", std::nullopt},
                    {"BITBUCKET_PROJECT_KEY", std::nullopt}, {"BITBUCKET_WORKSPACE", std::nullopt},
                    {"BITBUCKET_BRANCH", std::nullopt},      {"BITBUCKET_PR_DESTINATION_BRANCH", std::nullopt}};
  for (const auto& [name, value] : set) env[name] = value;
  return env;
}

inline std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A fresh, empty folder per test, removed afterwards; the program runs in it.
class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() /
           ("ostrelle-e2e-" + std::string(info->test_suite_name()) + "-" + std::string(info->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::permissions(statePath(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(dir_, ignored);
  }

  std::string statePath() const { return (dir_ / "state.json").string(); }
  void writeState(const std::string& content) const { WriteBytes(statePath(), content); }
  std::string readState() const { return ReadBytes(statePath()); }

  // Runs the program with argument zero "ostrelle" and `args` in the test's
  // folder, where the state file is "state.json".
  testing::RunResult run(std::vector<std::string> args, const EnvChanges& env) const {
    args.insert(args.begin(), "ostrelle");
    return testing::RunProcess(testing::ProgramPath("ostrelle"), args, env, dir_.string());
  }

  fs::path dir_;
};

}  // namespace ostrelle::e2e
