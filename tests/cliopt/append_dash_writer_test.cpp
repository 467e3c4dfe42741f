/*
 * Checks a writer that passes each write on to an inner writer, adding one dash when the write
 * begins with exactly two spaces and a dash. Each test wraps a RecordingWriter, sends text through
 * the wrapper and compares what arrived with what was sent. The result handed back describes the
 * caller's bytes and not the inner writer's outcome.
 */
#include "cliopt/append_dash_writer.h"

#include <gtest/gtest.h>

#include <string>

#include "recording_writer.h"

namespace ostrelle::cliopt {
namespace {

using testing::RecordingWriter;

TEST(AppendDashWriterTest, RewritesOnlyTheStartOfAWrite) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"  -debug\n    \tSet the logging level to DEBUG.\n", "  --debug\n    \tSet the logging level to DEBUG.\n"},
      {"  -name string\n  -stage\n", "  --name string\n  -stage\n"},
      {"  -", "  --"},
      {"  --x", "  ---x"},
      {"Usage of ./ostrelle:\n", "Usage of ./ostrelle:\n"},
      {"x\n  -debug\n", "x\n  -debug\n"},
      {"  ", "  "},
      {"-", "-"},
      {" -x", " -x"},
      {"\t-x", "\t-x"},
      {"   -x", "   -x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    RecordingWriter inner;
    appendDashWriter w(&inner);
    WriteResult r = w.Write(c.in);
    // The count is that of the input, not of the longer output: "  -" is 3 bytes in and 4 bytes
    // out, and 3 is reported.
    EXPECT_EQ(r.count, c.in.size());
    EXPECT_TRUE(r.error.ok());
    EXPECT_EQ(inner.Joined(), c.out);
  }
}

TEST(AppendDashWriterTest, EmptyWritePassesThrough) {
  RecordingWriter inner;
  appendDashWriter w(&inner);
  WriteResult r = w.Write("");
  EXPECT_EQ(r.count, 0u);
  EXPECT_TRUE(r.error.ok());
  EXPECT_EQ(inner.Joined(), "");
}

TEST(AppendDashWriterTest, ReportsFullCountAndNoErrorWhenInnerFails) {
  RecordingWriter inner;
  inner.fail = true;
  appendDashWriter w(&inner);
  for (std::string in : {"  -debug\n", "Usage of x:\n", "ab"}) {
    SCOPED_TRACE(in);
    WriteResult r = w.Write(in);
    EXPECT_EQ(r.count, in.size());
    EXPECT_TRUE(r.error.ok());
  }
  // The recorder stores a write before it reports failure, so three entries show that each input
  // still reached it once.
  EXPECT_EQ(inner.writes.size(), 3u);
}

}  // namespace
}  // namespace ostrelle::cliopt
