/*
 * Checks how a FlagSet defines flags, parses arguments, reports errors and prints usage. Output
 * goes to a RecordingWriter, which keeps writes apart, so the tests can check both the text and
 * how it is split into writes. One group works on the adapter's six flags, with parsing driven by
 * a table that pairs each argument list with its status, message, flag values and remaining
 * arguments. The other group builds small sets of its own for redefinition, a user-defined help
 * flag, usage layouts and boolean spellings.
 */
#include "cliopt/flag_set.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "cliopt/append_dash_writer.h"
#include "recording_writer.h"
#include "sdk/flags.h"
#include "support/usage_listing.h"

namespace ostrelle::sdk {

// Lives in the namespace of AdapterFlags because googletest finds PrintTo by argument-dependent
// lookup. With it, a failed comparison shows the field values instead of raw bytes.
void PrintTo(const AdapterFlags& v, std::ostream* os) {
  *os << "{model=" << v.model << " debug=" << v.debug << " newLog=" << v.newLog << " jsonLog=" << v.jsonLog
      << " stage=\"" << v.stage << "\" name=\"" << v.name << "\"}";
}

}  // namespace ostrelle::sdk

namespace ostrelle::cliopt {
namespace {

using ::testing::ElementsAreArray;
using testing::RecordingWriter;

using Values = sdk::AdapterFlags;

// The adapter's six flags, defined in the runtime's order.
void defineAdapterFlags(FlagSet& fs, Values& v) { EXPECT_TRUE(sdk::DefineAdapterFlags(fs, v, "ostrelle").ok()); }

const std::string kUsage = ostrelle::testing::UsageListing("./ostrelle", "ostrelle");

// The set holds the addresses of the writer and the values, so it is declared after them: members
// are destroyed in reverse order, and the set goes first.
class AdapterFlagsTest : public ::testing::Test {
 protected:
  AdapterFlagsTest() : fs("./ostrelle") {
    fs.SetOutput(&out);
    defineAdapterFlags(fs, v);
  }
  RecordingWriter out;
  Values v;
  FlagSet fs;
};

// Defining a flag already stores its default in the bound variable, so name reads "ostrelle"
// before any parsing, and Parsed is still false.
TEST_F(AdapterFlagsTest, DefiningSetsTheDefaults) {
  Values want;
  want.name = "ostrelle";
  EXPECT_EQ(v, want);
  const Flag* name = fs.Lookup("name");
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->kind, FlagKind::kString);
  EXPECT_EQ(name->defValue, "ostrelle");
  EXPECT_EQ(fs.Lookup("nope"), nullptr);
  EXPECT_FALSE(fs.Parsed());
}

// On an error or a help request, want holds what was assigned before parsing stopped: "-debug",
// "-Debug" fails on the second argument but leaves debug true.
struct ParseCase {
  std::vector<std::string> args;
  ParseStatus status;
  std::string message;            // for kError
  Values want;                    // starts from the defaults (name "ostrelle")
  std::vector<std::string> rest;  // checked for kOk
};

// Takes a plain function pointer, so the lambdas passed here cannot capture anything.
Values with(void (*change)(Values&)) {
  Values v;
  v.name = "ostrelle";
  change(v);
  return v;
}
const Values kDefaults = with([](Values&) {});

TEST_F(AdapterFlagsTest, ParseCases) {
  // A boolean takes a value only after "=", while a string flag without "=" consumes the next
  // argument whatever it looks like. So in "--stage", "--", "f" the "--" becomes the stage and "f"
  // remains, but in "-model", "--", "--", "x" the first "--" ends the flags and is dropped,
  // leaving "--" and "x". A lone "-", an empty text or a plain word also ends the flags, and stays
  // in the remaining arguments.
  const ParseCase cases[] = {
      {{}, ParseStatus::kOk, "", kDefaults, {}},
      {{"-debug"}, ParseStatus::kOk, "", with([](Values& x) { x.debug = true; }), {}},
      {{"--debug"}, ParseStatus::kOk, "", with([](Values& x) { x.debug = true; }), {}},
      {{"-debug", "-debug=false"}, ParseStatus::kOk, "", kDefaults, {}},
      {{"-model=1", "--json-log=t", "-new-log=True"},
       ParseStatus::kOk,
       "",
       with([](Values& x) { x.model = x.jsonLog = x.newLog = true; }),
       {}},
      {{"-model=TRUE", "-model=0"}, ParseStatus::kOk, "", kDefaults, {}},
      {{"-debug=T", "-json-log=true", "-json-log=F", "-new-log=FALSE", "-model=f", "-model=False"},
       ParseStatus::kOk,
       "",
       with([](Values& x) { x.debug = true; }),
       {}},
      {{"-debug=maybe"}, ParseStatus::kError, "invalid boolean value \"maybe\" for -debug: parse error", kDefaults, {}},
      {{"--debug=yes"}, ParseStatus::kError, "invalid boolean value \"yes\" for -debug: parse error", kDefaults, {}},
      {{"-debug="}, ParseStatus::kError, "invalid boolean value \"\" for -debug: parse error", kDefaults, {}},
      {{"-model=a\"b\n"},
       ParseStatus::kError,
       "invalid boolean value \"a\\\"b\\n\" for -model: parse error",
       kDefaults,
       {}},
      {{"-stage"}, ParseStatus::kError, "flag needs an argument: -stage", kDefaults, {}},
      {{"--name"}, ParseStatus::kError, "flag needs an argument: -name", kDefaults, {}},
      {{"---debug"}, ParseStatus::kError, "bad flag syntax: ---debug", kDefaults, {}},
      {{"---x"}, ParseStatus::kError, "bad flag syntax: ---x", kDefaults, {}},
      {{"-=x"}, ParseStatus::kError, "bad flag syntax: -=x", kDefaults, {}},
      {{"--=debug"}, ParseStatus::kError, "bad flag syntax: --=debug", kDefaults, {}},
      {{"-nope"}, ParseStatus::kError, "flag provided but not defined: -nope", kDefaults, {}},
      {{"--nope=1", "-debug"}, ParseStatus::kError, "flag provided but not defined: -nope", kDefaults, {}},
      {{"-debug", "-Debug"},
       ParseStatus::kError,
       "flag provided but not defined: -Debug",
       with([](Values& x) { x.debug = true; }),
       {}},
      {{"-name", "x"}, ParseStatus::kOk, "", with([](Values& x) { x.name = "x"; }), {}},
      {{"-name", "-debug"}, ParseStatus::kOk, "", with([](Values& x) { x.name = "-debug"; }), {}},
      {{"--stage", "--", "f"}, ParseStatus::kOk, "", with([](Values& x) { x.stage = "--"; }), {"f"}},
      {{"-name=a=b"}, ParseStatus::kOk, "", with([](Values& x) { x.name = "a=b"; }), {}},
      {{"-name="}, ParseStatus::kOk, "", with([](Values& x) { x.name = ""; }), {}},
      {{"-stage=s1", "--name", "n", "state.json"},
       ParseStatus::kOk,
       "",
       with([](Values& x) {
         // This value is attached with "=" and the next one is a separate argument; both forms
         // give the same kind of assignment.
         x.stage = "s1";
         x.name = "n";
       }),
       {"state.json"}},
      {{"-h"}, ParseStatus::kHelp, "", kDefaults, {}},
      {{"-help"}, ParseStatus::kHelp, "", kDefaults, {}},
      {{"--help"}, ParseStatus::kHelp, "", kDefaults, {}},
      {{"-h=1"}, ParseStatus::kHelp, "", kDefaults, {}},
      {{"-debug", "-h", "-model"}, ParseStatus::kHelp, "", with([](Values& x) { x.debug = true; }), {}},
      {{"state.json", "-debug"}, ParseStatus::kOk, "", kDefaults, {"state.json", "-debug"}},
      {{"-debug", "state.json", "-model"},
       ParseStatus::kOk,
       "",
       with([](Values& x) { x.debug = true; }),
       {"state.json", "-model"}},
      {{"-", "-debug"}, ParseStatus::kOk, "", kDefaults, {"-", "-debug"}},
      {{"", "-debug"}, ParseStatus::kOk, "", kDefaults, {"", "-debug"}},
      {{"--", "-debug"}, ParseStatus::kOk, "", kDefaults, {"-debug"}},
      {{"-model", "--", "--", "x"}, ParseStatus::kOk, "", with([](Values& x) { x.model = true; }), {"--", "x"}},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // Fresh values, writer and set for each case, since parsed values and recorded writes would
    // otherwise carry over into the next one.
    Values fresh;
    RecordingWriter rec;
    FlagSet set("./ostrelle");
    set.SetOutput(&rec);
    defineAdapterFlags(set, fresh);

    ParseResult r = set.Parse(c.args);
    EXPECT_EQ(r.status, c.status);
    // A help request is not ok either, so a caller testing only ok() stops on it as on an error.
    EXPECT_EQ(r.ok(), c.status == ParseStatus::kOk);
    EXPECT_EQ(fresh, c.want);
    // Holds for failed and help parses too: the set counts as parsed once Parse has been called.
    EXPECT_TRUE(set.Parsed());
    switch (c.status) {
      case ParseStatus::kOk:
        EXPECT_TRUE(r.error.ok());
        EXPECT_TRUE(rec.writes.empty());
        EXPECT_THAT(set.Args(), ElementsAreArray(c.rest));
        break;
      case ParseStatus::kHelp:
        EXPECT_EQ(r.error.Message(), "flag: help requested");
        // One header and six flag entries make seven writes. The check is fatal because the index
        // below needs at least one write.
        ASSERT_EQ(rec.writes.size(), 7u);
        EXPECT_EQ(rec.writes[0], "Usage of ./ostrelle:\n");
        break;
      case ParseStatus::kError:
        EXPECT_EQ(r.error.Message(), c.message);
        // The message is one write, then the usage listing.
        ASSERT_EQ(rec.writes.size(), 8u);
        EXPECT_EQ(rec.writes[0], c.message + "\n");
        EXPECT_EQ(rec.writes[1], "Usage of ./ostrelle:\n");
        break;
    }
  }
}

TEST_F(AdapterFlagsTest, UsageListingThroughDashWriterIsExact) {
  RecordingWriter stderrLike;
  appendDashWriter dash(&stderrLike);
  fs.SetOutput(&dash);
  ParseResult r = fs.Parse({"-help"});
  EXPECT_EQ(r.status, ParseStatus::kHelp);
  EXPECT_EQ(stderrLike.Joined(), kUsage);
}

// Compares the writes piece by piece, so merging or splitting them fails here even when the joined
// text stays the same.
TEST_F(AdapterFlagsTest, UsageIsOneWriteForTheHeaderAndOnePerFlag) {
  fs.PrintUsage();
  EXPECT_THAT(out.writes, ElementsAreArray(ostrelle::testing::UsageWrites("./ostrelle", "ostrelle")));
}

TEST_F(AdapterFlagsTest, ErrorMessageThenListingThroughDashWriter) {
  RecordingWriter stderrLike;
  appendDashWriter dash(&stderrLike);
  fs.SetOutput(&dash);
  EXPECT_EQ(fs.Parse({"-stage"}).status, ParseStatus::kError);
  EXPECT_EQ(stderrLike.Joined(), std::string("flag needs an argument: -stage\n") + kUsage);
}

// Each write reports an error and zero bytes, yet the result must still carry the parse error and
// not the write failure.
TEST_F(AdapterFlagsTest, FailingOutputDoesNotChangeTheResult) {
  out.fail = true;
  ParseResult r = fs.Parse({"-nope"});
  EXPECT_EQ(r.status, ParseStatus::kError);
  EXPECT_EQ(r.error.Message(), "flag provided but not defined: -nope");
}

// The error reports the duplicate but does not refuse it: the second definition replaces the
// first, so "-debug" sets second and leaves first untouched.
TEST(FlagSetTest, RedefiningRebindsAndReportsIt) {
  bool first = false;
  bool second = false;
  FlagSet fs("p");
  RecordingWriter rec;
  fs.SetOutput(&rec);
  ASSERT_TRUE(fs.Bool(&first, "debug", false, "one").ok());
  Error err = fs.Bool(&second, "debug", false, "two");
  EXPECT_EQ(err.Message(), "flag redefined: debug");
  ASSERT_TRUE(fs.Parse({"-debug"}).ok());
  EXPECT_FALSE(first);
  EXPECT_TRUE(second);
  EXPECT_EQ(fs.Lookup("debug")->usage, "two");
}

// "-h" asks for help only while no flag of that name is defined. Here it is an ordinary boolean,
// so the parse succeeds and prints nothing.
TEST(FlagSetTest, DefinedHelpFlagIsParsedLikeAnyOther) {
  bool h = false;
  FlagSet fs("p");
  RecordingWriter rec;
  fs.SetOutput(&rec);
  fs.Bool(&h, "h", false, "help me");
  EXPECT_TRUE(fs.Parse({"-h"}).ok());
  EXPECT_TRUE(h);
  EXPECT_TRUE(rec.writes.empty());
}

TEST(FlagSetTest, UsageEntryForms) {
  struct Case {
    const char* what;
    void (*define)(FlagSet&);
    const char* entry;
  };
  // Static, so that the lambdas below can use them without a capture and still convert to function
  // pointers.
  static bool b;
  static std::string s;
  // The word after the flag name is its type, or the back-quoted part of the usage text: "search
  // `directory` for files" gives "-dir directory" and loses its quotes. Defaults of false and the
  // empty string are left out.
  const Case cases[] = {
      {"one-letter boolean on one line", [](FlagSet& f) { f.Bool(&b, "v", false, "verbose"); }, "  -v\tverbose\n"},
      {"boolean default true shown", [](FlagSet& f) { f.Bool(&b, "color", true, "use colour"); },
       "  -color\n    \tuse colour (default true)\n"},
      {"one-letter string goes to the next line", [](FlagSet& f) { f.String(&s, "s", "", "text"); },
       "  -s string\n    \ttext\n"},
      {"string default quoted", [](FlagSet& f) { f.String(&s, "q", "a\"b\tc", "quoted"); },
       "  -q string\n    \tquoted (default \"a\\\"b\\tc\")\n"},
      {"inner line feeds indented", [](FlagSet& f) { f.Bool(&b, "multi", false, "line one\nline two"); },
       "  -multi\n    \tline one\n    \tline two\n"},
      {"back-quoted type name", [](FlagSet& f) { f.String(&s, "dir", "", "search `directory` for files"); },
       "  -dir directory\n    \tsearch directory for files\n"},
      {"back-quoted name on a boolean", [](FlagSet& f) { f.Bool(&b, "x", false, "a `thing`"); },
       "  -x thing\n    \ta thing\n"},
      {"lone back quote kept", [](FlagSet& f) { f.String(&s, "k", "", "it`s"); }, "  -k string\n    \tit`s\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FlagSet fs("p");
    RecordingWriter rec;
    fs.SetOutput(&rec);
    c.define(fs);
    fs.PrintDefaults();
    // PrintDefaults writes no header, unlike PrintUsage, so a set with one flag gives exactly one
    // write.
    ASSERT_EQ(rec.writes.size(), 1u);
    EXPECT_EQ(rec.writes[0], c.entry);
  }
}

TEST(FlagSetTest, ParseBoolAcceptsExactlyGosSpellings) {
  for (const char* t : {"1", "t", "T", "TRUE", "true", "True"}) {
    // Starts as the opposite of the expected outcome, so the check fails if ParseBool leaves it
    // unset.
    bool ok = false;
    EXPECT_TRUE(ParseBool(t, ok)) << t;
    EXPECT_TRUE(ok) << t;
  }
  for (const char* f : {"0", "f", "F", "FALSE", "false", "False"}) {
    bool ok = false;
    EXPECT_FALSE(ParseBool(f, ok)) << f;
    EXPECT_TRUE(ok) << f;
  }
  for (const char* bad : {"", "tRUE", "yes", "2", " true", "true "}) {
    bool ok = true;
    // The returned value is ignored, because for a bad spelling this test fixes only what ok must
    // be. Surrounding spaces and mixed case such as "tRUE" count as bad.
    ParseBool(bad, ok);
    EXPECT_FALSE(ok) << bad;
  }
}

}  // namespace
}  // namespace ostrelle::cliopt
