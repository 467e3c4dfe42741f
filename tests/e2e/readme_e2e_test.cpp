// The README's usage block, between its marker and the end of the code block
// that follows it, is what the program prints for -h.
#include "e2e/e2e_support.h"

namespace ostrelle::e2e {
namespace {

// The text of the first code block after the marker `marker` in `doc`: the
// lines between its opening fence and its closing one; empty when there is none.
std::string codeBlockAfter(const std::string& doc, const std::string& marker) {
  const std::size_t at = doc.find(marker);
  if (at == std::string::npos) return {};
  const std::size_t open = doc.find("```", at);
  if (open == std::string::npos) return {};
  const std::size_t body = doc.find('\n', open);
  if (body == std::string::npos) return {};
  const std::size_t close = doc.find("\n```", body);
  if (close == std::string::npos) return {};
  return doc.substr(body + 1, close + 1 - (body + 1));
}

class Readme : public ProgramTest {};

TEST_F(Readme, UsageBlockIsTheProgramsHelp) {
  const std::string readme = ReadBytes(fs::path(OSTRELLE_TEST_SOURCE_DIR) / "README.md");
  const std::string block = codeBlockAfter(readme, "<!-- snippet: usage -->");
  ASSERT_EQ(block.rfind("Usage of ./ostrelle:\n", 0), 0u) << "no usage block in README.md";
  testing::RunResult r =
      testing::RunProcess(testing::ProgramPath("ostrelle"), {"./ostrelle", "-h"}, BuildEnv(), dir_.string());
  EXPECT_EQ(r.exitCode, 0) << r.error;
  EXPECT_EQ(r.stdoutBytes, "");
  EXPECT_EQ(r.stderrBytes, block);
}

}  // namespace
}  // namespace ostrelle::e2e
