// The plain-message log hook: what it writes and what it reports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sdk/adapter.h"

namespace ostrelle::sdk {
namespace {

// Keeps each write apart; fails every write when `fail` is set.
class RecordingWriter final : public Writer {
 public:
  std::vector<std::string> writes;
  bool fail = false;
  WriteResult Write(std::string_view bytes) override {
    if (fail) return {0, Error::New("broken pipe")};
    writes.emplace_back(bytes);
    return {bytes.size(), {}};
  }
};

TEST(SimpleWriter, WritesEachMessageAsOneLine) {
  const struct {
    std::string message, written;
  } cases[] = {
      {"abc", "abc\n"},
      {"ends with a line feed\n", "ends with a line feed\n"},
      {"", "\n"},
      {"two\nlines", "two\nlines\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    RecordingWriter out;
    simpleWriter hook(out);
    log::Entry entry;
    entry.message = c.message;
    EXPECT_FALSE(hook.Fire(entry));
    EXPECT_EQ(out.writes, std::vector<std::string>{c.written});
  }
}

TEST(SimpleWriter, ReportsAFailedWrite) {
  RecordingWriter out;
  out.fail = true;
  simpleWriter hook(out);
  log::Entry entry;
  entry.message = "lost";
  Error e = hook.Fire(entry);
  ASSERT_TRUE(e);
  EXPECT_EQ(e.Message(), "broken pipe");
}

}  // namespace
}  // namespace ostrelle::sdk
