/*
 * Checks the process-wide flag set that CommandLine gives and the writer it reports through. Parse
 * errors and usage text go from the set to UsageWriter and on to whatever its w points at, so a
 * test can capture them by swapping w. The tests share this one set, so those that change it put
 * it back with FlagSaver or ResetCommandLine.
 */
#include "cliopt/command_line.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"
#include "recording_writer.h"
#include "sdk/flags.h"
#include "support/usage_listing.h"

namespace ostrelle::cliopt {
namespace {

using testing::RecordingWriter;

// Kept first: nothing before it touches the process-wide set, so this sees the
// state left by start-up.
TEST(CommandLineTest, UsageWriterOverStderrIsInstalledAtStartUp) {
  EXPECT_EQ(&CommandLine().Output(), static_cast<Writer*>(&UsageWriter()));
  EXPECT_EQ(UsageWriter().w, &platform::Stderr());
}

// Points the usage writer at a recorder for one test.
class CommandLineFixture : public ::testing::Test {
 protected:
  CommandLineFixture() { UsageWriter().w = &rec; }
  ~CommandLineFixture() override { UsageWriter().w = &platform::Stderr(); }
  RecordingWriter rec;
  // The test binds flags to its own local variables. Restoring the earlier definitions when the
  // fixture is destroyed keeps those bindings out of later tests.
  FlagSaver saver;
};

TEST_F(CommandLineFixture, ErrorAndListingGoThroughTheUsageWriter) {
  sdk::AdapterFlags values;
  FlagSet& fs = CommandLine();
  fs.SetName("./ostrelle");
  ASSERT_TRUE(sdk::DefineAdapterFlags(fs, values, "ostrelle").ok());
  EXPECT_EQ(fs.Parse({"-debug=maybe"}).status, ParseStatus::kError);
  EXPECT_EQ(rec.Joined(), "invalid boolean value \"maybe\" for -debug: parse error\n" +
                              ostrelle::testing::UsageListing("./ostrelle", "ostrelle"));
}

TEST(CommandLineTest, FlagSaverRestoresTheSet) {
  // Defined ahead of the saver, so it has to survive the inner scope, while debug, defined inside,
  // has to be gone.
  bool before = false;
  CommandLine().Bool(&before, "kept", false, "");
  {
    FlagSaver saver;
    bool debug = false;
    RecordingWriter other;
    CommandLine().SetOutput(&other);
    CommandLine().SetName("inner");
    ASSERT_TRUE(CommandLine().Bool(&debug, "debug", false, "").ok());
    ASSERT_TRUE(CommandLine().Parse({"-debug", "rest"}).ok());
    EXPECT_TRUE(debug);
  }
  EXPECT_EQ(CommandLine().Lookup("debug"), nullptr);
  EXPECT_NE(CommandLine().Lookup("kept"), nullptr);
  EXPECT_EQ(CommandLine().Name(), "");
  EXPECT_FALSE(CommandLine().Parsed());
  EXPECT_TRUE(CommandLine().Args().empty());
  EXPECT_EQ(&CommandLine().Output(), static_cast<Writer*>(&UsageWriter()));
  // The saver brought back the flag bound to the local variable above, so it is dropped before
  // that variable goes out of scope.
  ResetCommandLine();
}

TEST(CommandLineTest, ResetGivesAFreshSetOverTheUsageWriter) {
  bool debug = false;
  RecordingWriter other;
  CommandLine().SetOutput(&other);
  CommandLine().SetName("p");
  CommandLine().Bool(&debug, "debug", false, "");
  // The plain argument marks the set as parsed and stays in Args, which gives the reset both to
  // clear.
  ASSERT_TRUE(CommandLine().Parse({"x"}).ok());
  ResetCommandLine();
  EXPECT_EQ(CommandLine().Lookup("debug"), nullptr);
  EXPECT_EQ(CommandLine().Name(), "");
  EXPECT_FALSE(CommandLine().Parsed());
  EXPECT_TRUE(CommandLine().Args().empty());
  EXPECT_EQ(&CommandLine().Output(), static_cast<Writer*>(&UsageWriter()));
  // The same flags can be defined again without complaint.
  EXPECT_TRUE(CommandLine().Bool(&debug, "debug", false, "").ok());
  ResetCommandLine();
}

}  // namespace
}  // namespace ostrelle::cliopt
