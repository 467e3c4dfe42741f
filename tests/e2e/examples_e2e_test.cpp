// The bundled examples, run the way tools/run-example runs them: a copy of
// examples/<name>/state.json in a fresh folder, which is also the working folder,
// the build variables of examples/<name>/env only, the flags of
// examples/<name>/args if present, and the state file's path as the last argument.
#include "e2e/e2e_support.h"
#include "support/written_text.h"

namespace ostrelle::e2e {
namespace {

const fs::path kExamples = fs::path(OSTRELLE_TEST_SOURCE_DIR) / "examples";

// NAME=VALUE lines; blank lines and lines that begin with # are skipped.
EnvChanges readEnv(const fs::path& file) {
  EnvChanges set;
  std::istringstream in(ReadBytes(file));
  std::string line;
  while (std::getline(in, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos || line[0] == '#') continue;
    const std::size_t eq = line.find('=');
    EXPECT_NE(eq, std::string::npos) << line;
    EXPECT_EQ(line.rfind("BITBUCKET_", 0), 0u) << "an example sets only build variables: " << line;
    if (eq != std::string::npos) set[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return BuildEnv(set);
}

std::vector<std::string> readArgs(const fs::path& file) {
  std::vector<std::string> args;
  if (!fs::exists(file)) return args;
  std::istringstream in(ReadBytes(file));
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty()) args.push_back(line);
  }
  return args;
}

class Examples : public ProgramTest {};

TEST_F(Examples, RunAndTheirWrittenFileLoadsAgain) {
  struct Example {
    std::string name;
    int exitCode;
    std::vector<std::string> stages;  // as queued in the written file
  };
  const Example examples[] = {
      {"tessaline", 0, {"tessaline"}},
      {"morvane", 0, {"connect"}},
      {"kestrine", 0, {"kestrine"}},
      {"drovik", 0, {"drovik"}},
      {"all-four", 0, {"tessaline", "connect", "kestrine", "drovik"}},
      {"pull-request", 0, {"tessaline", "connect", "kestrine"}},
      {"failing", 1, {}},
  };
  const std::string loadFailure = "An input json file was expected";
  // How a written file begins when its first member is the data record and
  // that is not empty: the text up to the record's first key.
  const std::string dataFirst = testing::Written(R"({"data":{"":0}})");
  const std::string dataHead = dataFirst.substr(0, dataFirst.find("\"\""));
  for (const Example& e : examples) {
    SCOPED_TRACE(e.name);
    const fs::path example = kExamples / e.name;
    ASSERT_TRUE(fs::exists(example / "state.json")) << example;
    ASSERT_TRUE(fs::exists(example / "env")) << example;
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::copy_file(example / "state.json", statePath());
    const EnvChanges env = readEnv(example / "env");
    std::vector<std::string> args = readArgs(example / "args");
    args.push_back(statePath());

    testing::RunResult first = run(args, env);
    ASSERT_EQ(first.error, "");
    EXPECT_EQ(first.exitCode, e.exitCode) << first.stdoutBytes;
    EXPECT_EQ(first.stdoutBytes.find(loadFailure), std::string::npos) << first.stdoutBytes;
    EXPECT_EQ(first.stderrBytes, "");
    const std::string written = readState();
    EXPECT_EQ(written, testing::WrittenFile(written)) << "not in the written form";
    EXPECT_EQ(written.rfind(dataHead, 0), 0u) << written;
    std::string stages;
    for (const std::string& stage : e.stages) stages += (stages.empty() ? "\"" : ",\"") + stage + "\"";
    if (e.stages.empty()) {
      EXPECT_EQ(written.find("\"stages\""), std::string::npos) << written;
    } else {
      // The queued stages are the file's last member.
      EXPECT_TRUE(written.ends_with(testing::WrittenFile(R"({"stages":[)" + stages + "]}").substr(1))) << written;
    }

    // The written file is a state file again; the run on it logs the same lines,
    // since the defaults travel only in the queued entries.
    testing::RunResult second = run(args, env);
    EXPECT_EQ(second.exitCode, e.exitCode) << second.stdoutBytes;
    EXPECT_EQ(second.stdoutBytes, first.stdoutBytes);
    EXPECT_EQ(second.stderrBytes, "");
  }
}

}  // namespace
}  // namespace ostrelle::e2e
