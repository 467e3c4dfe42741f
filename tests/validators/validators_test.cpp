/*
 * Checks the input validators for Tessaline, Morvane, Kestrine and Drovik by the exact text of the
 * error they return. Table rows pair inputs with the expected message, and messageOf gives success
 * a text of its own so that both outcomes compare alike. Tessaline joins its problems with commas
 * unless its token is blank, while the other three stop at the first failing rule. The last tests
 * replace the predicate references the validators call through; these outlive a single test, so a
 * PredicateSaver must be in place before any of them is assigned.
 */
#include "validators/validators.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "validators/predicates.h"

namespace ostrelle::validators {
namespace {

namespace fs = std::filesystem;

// Both the comment rule and the fix pull request rule use this sentence, so one Tessaline message
// can contain it twice.
constexpr const char* kTokenSentence = "Missing required Bitbucket token for fix pull request/pull request comment";

// A temporary folder holding a directory "dir" and a regular file "file.txt";
// "missing" names nothing.
class ValidatorsTest : public testing::Test {
 protected:
  void SetUp() override {
    auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    root_ = fs::temp_directory_path() / ("ostrelle-validators-" + std::to_string(stamp));
    fs::create_directories(root_ / "dir");
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // test looks at it.
    std::ofstream(root_ / "file.txt") << "x";
    dir = (root_ / "dir").string();
    file = (root_ / "file.txt").string();
    missing = (root_ / "missing").string();
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  fs::path root_;
  // Text forms of the paths for the case tables. They are empty until SetUp has run, so tables
  // that use them must be built inside a test body.
  std::string dir, file, missing;
};

// Error converts to true when it holds a failure, and only then is its message read.
std::string messageOf(const Error& err) { return err ? err.Message() : "<no error>"; }

TEST(ValidatePrCommentTest, NeedsATokenOnlyWhenCommentsAreOn) {
  struct Case {
    bool prComment;
    std::string token;
    bool fails;
  };
  // With comments off a blank token is accepted. With comments on, a token made only of white
  // space, including a no-break space, counts as absent.
  const Case cases[] = {
      {false, "", false}, {false, "  ", false},  {true, "tok", false},
      {true, "", true},   {true, " \t\n", true}, {true, "\xC2\xA0", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.token) + (c.prComment ? " on" : " off"));
    Error err = detail::validatePrComment(c.prComment, c.token);
    // The left side is a std::string, so this compares text and not pointers.
    EXPECT_EQ(messageOf(err), c.fails ? kTokenSentence : "<no error>");
  }
}

// ---- Tessaline ----------------------------------------------------------------

struct TessalineCase {
  // Rows use designated initializers, which must follow the declaration order of these fields, so
  // moving a field breaks the rows that name it.
  const char* name;
  // The defaults form a valid call, so a row states only what it changes. bitbucketToken starts
  // non-blank, which lets a row turn on prComment or fixPrEnabled without causing a token error.
  std::string token = "tok";
  std::vector<std::string> severities{};
  std::string installDirectory{};
  bool prComment = false;
  std::string bitbucketToken = "bb";
  bool fixPrEnabled = false;
  bool createSinglePR = false;
  // Signed, so that rows can also try a negative count.
  std::int64_t maxCount = 0;
  std::string executionPath{};
  std::string want = "<no error>";
};

Error run(const TessalineCase& c) {
  // Neighbouring arguments share types, such as the two pull request flags, so a swapped pair
  // would still compile. Keep this order in step with the validator's parameters.
  return ValidateTessalineInputs(c.token, c.severities, c.installDirectory, c.prComment, c.bitbucketToken,
                                 c.fixPrEnabled, c.createSinglePR, c.maxCount, c.executionPath);
}

TEST_F(ValidatorsTest, TessalineReportsEveryProblemInOrder) {
  const std::string notApplicable =
      "VANDREL_TESSALINE_FIXPR_MAXCOUNT is not applicable with VANDREL_TESSALINE_FIXPR_CREATESINGLEPR";
  // The braces hold the names of the missing inputs. Tessaline has one such input, while the other
  // validators can list several, separated by commas.
  const std::string tokenMissing = "{VANDREL_TESSALINE_TOKEN} - required parameter for tessaline is missing";
  std::vector<TessalineCase> cases;
  auto add = [&](TessalineCase c) { cases.push_back(std::move(c)); };
  add({.name = "all fine"});
  add({.name = "everything present and valid",
       .severities = {"major", " Critical "},
       .installDirectory = dir,
       .prComment = true,
       .fixPrEnabled = true,
       .executionPath = file});
  // Besides the blank token, this row carries the same six problems as the last row of the table,
  // yet only the token message is expected: a blank token ends the validation.
  add({.name = "blank token hides everything else",
       .token = "   ",
       .severities = {"HIGH"},
       .installDirectory = missing,
       .prComment = true,
       .bitbucketToken = "",
       .fixPrEnabled = true,
       .createSinglePR = true,
       .maxCount = 3,
       .executionPath = missing,
       .want = tokenMissing});
  add({.name = "empty token", .token = "", .want = tokenMissing});
  add({.name = "token of ideographic spaces", .token = "\xE3\x80\x80\xE3\x80\x80", .want = tokenMissing});
  // "major" is accepted in lower case, so "HIGH" alone causes the failure. The message names the
  // setting and not the offending value.
  add({.name = "severity outside the vocabulary",
       .severities = {"major", "HIGH"},
       .want = "invalid value for VANDREL_TESSALINE_SCAN_FAILURE_SEVERITIES"});
  // Tessaline treats white space as no path at all and skips the lookup. Morvane does look up such
  // a path, as its two-space row shows.
  add({.name = "blank install directory is not looked up", .installDirectory = " \t"});
  // The check asks whether the path exists, not what kind of entry it is. The row with a directory
  // as execution path passes for the same reason.
  add({.name = "regular file as install directory", .installDirectory = file});
  add({.name = "missing install directory",
       .installDirectory = missing,
       .want = "invalid path for VANDREL_ZELVOR_INSTALL_DIRECTORY"});
  add({.name = "missing execution path",
       .executionPath = missing,
       .want = "invalid path for VANDREL_ZELVOR_EXECUTION_PATH"});
  add({.name = "directory as execution path", .executionPath = dir});
  // The part before a NUL byte names a folder that exists, but no path holds one.
  add({.name = "install directory with a NUL byte",
       .installDirectory = dir + std::string("\0x", 2),
       .want = "invalid path for VANDREL_ZELVOR_INSTALL_DIRECTORY"});
  // The explicit length keeps the NUL byte. Built from the bare literal, the string would end
  // before it, and the path would be that of the existing file.
  add({.name = "execution path with a NUL byte",
       .executionPath = file + std::string("\0", 1),
       .want = "invalid path for VANDREL_ZELVOR_EXECUTION_PATH"});
  // The count conflicts with a single pull request only when it is above zero: 0 and -1 pass, 1 is
  // refused.
  add({.name = "single PR with count 0", .fixPrEnabled = true, .createSinglePR = true, .maxCount = 0});
  add({.name = "single PR with count -1", .fixPrEnabled = true, .createSinglePR = true, .maxCount = -1});
  add({.name = "single PR with count 1",
       .fixPrEnabled = true,
       .createSinglePR = true,
       .maxCount = 1,
       .want = notApplicable});
  // The conflict needs both flags as well as a positive count. This row and the next each leave
  // one flag off, so a count of 5 passes.
  add({.name = "count with fix PRs off", .createSinglePR = true, .maxCount = 5});
  add({.name = "count without single PR", .fixPrEnabled = true, .maxCount = 5});
  add({.name = "fix PRs without Bitbucket token", .bitbucketToken = " ", .fixPrEnabled = true, .want = kTokenSentence});
  add({.name = "comments without Bitbucket token", .prComment = true, .bitbucketToken = "", .want = kTokenSentence});
  // The two rules are checked separately and neither suppresses the other, so the same sentence is
  // expected twice, joined by a comma without a space.
  add({.name = "fix PRs and comments without Bitbucket token",
       .prComment = true,
       .bitbucketToken = "",
       .fixPrEnabled = true,
       .want = std::string(kTokenSentence) + "," + kTokenSentence});
  // Adjacent literals are joined before the plus sign applies, so one operand must be a
  // std::string for the expression to compile.
  add({.name = "three problems",
       .severities = {"HIGH"},
       .installDirectory = missing,
       .bitbucketToken = "",
       .fixPrEnabled = true,
       .want = "invalid value for VANDREL_TESSALINE_SCAN_FAILURE_SEVERITIES,"
               "invalid path for VANDREL_ZELVOR_INSTALL_DIRECTORY," +
               std::string(kTokenSentence)});
  // This row fixes the full order: severities, install directory, execution path, count conflict,
  // then the two token rules. "blocker" is in the vocabulary, so "urgent" alone makes the
  // severities fail. The order is part of the compared text, so moving a check in the validator
  // breaks this row.
  add({.name = "all six problems",
       .severities = {"blocker", "urgent"},
       .installDirectory = missing,
       .prComment = true,
       .bitbucketToken = "\n",
       .fixPrEnabled = true,
       .createSinglePR = true,
       .maxCount = 2,
       .executionPath = missing,
       .want = "invalid value for VANDREL_TESSALINE_SCAN_FAILURE_SEVERITIES,"
               "invalid path for VANDREL_ZELVOR_INSTALL_DIRECTORY,"
               "invalid path for VANDREL_ZELVOR_EXECUTION_PATH," +
               notApplicable + "," + kTokenSentence + "," + kTokenSentence});
  for (const TessalineCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(messageOf(run(c)), c.want);
  }
}

// ---- Morvane ------------------------------------------------------------------

struct MorvaneCase {
  const char* name;
  // The three credentials start filled in. Unlike in TessalineCase, the Bitbucket token starts
  // empty, so a row that sets prComment must also supply a token to pass.
  std::string url = "https://morvane";
  std::string userName = "user";
  std::string userPassword = "secret";
  std::string installDirectory{};
  bool prComment = false;
  std::string bitbucketToken{};
  std::string executionPath{};
  std::string want = "<no error>";
};

TEST_F(ValidatorsTest, MorvaneReportsOnlyTheFirstProblem) {
  const std::string badInstall = "invalid path for VANDREL_MORVANE_INSTALL_DIRECTORY";
  const std::string badExecution = "invalid path for VANDREL_MORVANE_EXECUTION_PATH";
  // Together the "hides" rows fix the order of the checks: install directory, execution path,
  // Bitbucket token, then credentials. Missing credentials count as one problem, so a blank url
  // and user name appear in one pair of braces. An empty path is skipped, but one of two spaces is
  // looked up and fails.
  const MorvaneCase cases[] = {
      {.name = "all fine"},
      {.name = "paths and comments fine",
       .installDirectory = dir,
       .prComment = true,
       .bitbucketToken = "bb",
       .executionPath = file},
      {.name = "regular file as install directory", .installDirectory = file},
      {.name = "url and user name blank",
       .url = "",
       .userName = " ",
       .installDirectory = dir,
       .want = "{VANDREL_MORVANE_CONNECT_URL,VANDREL_MORVANE_CONNECT_USER_NAME} - required parameter for morvane "
               "is missing"},
      {.name = "all credentials blank",
       .url = "\t",
       .userName = "",
       .userPassword = "\xC2\xA0",
       .want = "{VANDREL_MORVANE_CONNECT_URL,VANDREL_MORVANE_CONNECT_USER_NAME,"
               "VANDREL_MORVANE_CONNECT_USER_PASSWORD} - required parameter for morvane is missing"},
      {.name = "password blank",
       .userPassword = "",
       .want = "{VANDREL_MORVANE_CONNECT_USER_PASSWORD} - required parameter for morvane is missing"},
      {.name = "two-space install directory is looked up", .installDirectory = "  ", .want = badInstall},
      {.name = "install directory with a NUL byte",
       .installDirectory = dir + std::string("\0x", 2),
       .want = badInstall},
      {.name = "execution path with a NUL byte", .executionPath = file + std::string("\0", 1), .want = badExecution},
      {.name = "missing install directory hides the execution path",
       .installDirectory = missing,
       .executionPath = missing,
       .want = badInstall},
      {.name = "missing execution path hides blank url", .url = "", .executionPath = missing, .want = badExecution},
      {.name = "missing execution path hides the Bitbucket token",
       .prComment = true,
       .executionPath = missing,
       .want = badExecution},
      {.name = "Bitbucket token hides missing credentials",
       .url = "",
       .userPassword = "",
       .prComment = true,
       .bitbucketToken = "  ",
       .want = kTokenSentence},
  };
  for (const MorvaneCase& c : cases) {
    SCOPED_TRACE(c.name);
    Error err = ValidateMorvaneInputs(c.url, c.userName, c.userPassword, c.installDirectory, c.prComment,
                                      c.bitbucketToken, c.executionPath);
    EXPECT_EQ(messageOf(err), c.want);
  }
}

// ---- Kestrine and Drovik --------------------------------------------------------

TEST(KestrineTest, TokenRuleThenMissingInputsThenForm) {
  const std::string badTypes = "invalid value for VANDREL_KESTRINE_ASSESSMENT_TYPES";
  struct Case {
    const char* name;
    // Rows are filled by position. The access token and the Bitbucket token are both strings, so
    // exchanging them would compile and test something else.
    std::string accessToken;
    std::vector<std::string> types;
    bool prComment;
    std::string bitbucketToken;
    std::string want;
  };
  // Each element must be a single word once trimmed: " sca " passes, while "SAST,SCA" in one
  // element fails on the comma. A list holding only a blank element is not missing, because it has
  // one element, so it is refused for its form. That form is examined only after the Bitbucket
  // rule and the missing inputs have passed.
  const Case cases[] = {
      {"fine", "tok", {"SAST", " sca "}, true, "bb", "<no error>"},
      {"Bitbucket token hides the blank access token", " ", {"SAST"}, true, "", kTokenSentence},
      {"Bitbucket token hides a bad type", "tok", {"SAST-1"}, true, "", kTokenSentence},
      {"both missing",
       "",
       {},
       false,
       "",
       "{VANDREL_KESTRINE_ACCESSTOKEN,VANDREL_KESTRINE_ASSESSMENT_TYPES} - required parameter for kestrine is missing"},
      {"types missing",
       "tok",
       {},
       false,
       "",
       "{VANDREL_KESTRINE_ASSESSMENT_TYPES} - required parameter for kestrine "
       "is missing"},
      {"missing token hides a bad type",
       "\t",
       {"SAST,SCA"},
       false,
       "",
       "{VANDREL_KESTRINE_ACCESSTOKEN} - required parameter for kestrine is missing"},
      {"two words in one element", "tok", {"SAST,SCA"}, false, "", badTypes},
      {"digit", "tok", {"SAST", "SCA2"}, false, "", badTypes},
      {"hyphen", "tok", {"SA-ST"}, false, "", badTypes},
      {"empty element", "tok", {"SAST", ""}, false, "", badTypes},
      {"blank element", "tok", {"   "}, false, "", badTypes},
      {"accented letter", "tok", {"d\xC3\xA9p"}, false, "", badTypes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(messageOf(ValidateKestrineInputs(c.accessToken, c.types, c.prComment, c.bitbucketToken)), c.want);
  }
}

TEST(DrovikTest, MissingInputsThenForm) {
  const std::string badTypes = "invalid value for VANDREL_DROVIK_ASSESSMENT_TYPES";
  struct Case {
    const char* name;
    std::string apiKey;
    std::vector<std::string> types;
    std::string want;
  };
  // No Bitbucket rule applies here, so missing inputs come first. The message writes DROVIK in
  // capitals, unlike the lower-case names in the other validators' messages, and the comparison is
  // exact. The element holding only an ideographic space makes the list non-empty and therefore
  // fails as a bad type.
  const Case cases[] = {
      {"fine", "key", {"SAST", " dast\t"}, "<no error>"},
      {"both missing",
       " ",
       {},
       "{VANDREL_DROVIK_APIKEY,VANDREL_DROVIK_ASSESSMENT_TYPES} - required parameter for DROVIK "
       "is missing"},
      {"key missing hides a bad type",
       "",
       {"bad1"},
       "{VANDREL_DROVIK_APIKEY} - required parameter for DROVIK is missing"},
      {"types missing", "key", {}, "{VANDREL_DROVIK_ASSESSMENT_TYPES} - required parameter for DROVIK is missing"},
      {"underscore", "key", {"SAST", "S_CA"}, badTypes},
      {"inner blank", "key", {"S CA"}, badTypes},
      {"blank element", "key", {"\xE3\x80\x80"}, badTypes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(messageOf(ValidateDrovikInputs(c.apiKey, c.types)), c.want);
  }
}

// ---- Replaceable predicate references --------------------------------------------

TEST_F(ValidatorsTest, PathCheckFollowsTheReplacedReference) {
  // Puts the references back when it leaves scope. Without it, later tests in the same process
  // would call the replacement, which refers to the local list below.
  PredicateSaver saver;
  std::vector<std::string> asked;
  isPathExists = [&](const std::string& path) {
    asked.push_back(path);
    return std::pair<bool, Error>{true, Error{}};
  };
  // The replacement reports every path as existing, so both validators succeed even with paths
  // that name nothing. Each asks for the install directory first and the execution path second,
  // which gives the four recorded entries.
  EXPECT_FALSE(ValidateTessalineInputs("tok", {}, " " + missing, false, "", false, false, 0, missing));
  EXPECT_FALSE(ValidateMorvaneInputs("u", "n", "p", "  ", false, "", missing));
  // Paths are handed over unchanged, untrimmed.
  EXPECT_EQ(asked, (std::vector<std::string>{" " + missing, missing, "  ", missing}));

  // A failed status query counts as a missing path whatever its error.
  isPathExists = [](const std::string&) { return std::pair<bool, Error>{false, Error::New("access denied")}; };
  // The directory really exists, so the failure can come only from the replaced predicate.
  EXPECT_EQ(messageOf(ValidateMorvaneInputs("u", "n", "p", dir, false, "", "")),
            "invalid path for VANDREL_MORVANE_INSTALL_DIRECTORY");
}

TEST(PredicateReferencesTest, EveryValidatorFollowsTheBlankTextReference) {
  {
    // The inner block ends the saver's life early, so the checks after it run against the restored
    // predicate.
    PredicateSaver saver;
    isEmptyString = [](const std::string&) { return false; };
    // No text counts as blank: the empty token passes, the empty Bitbucket token
    // satisfies both pull-request rules, and the empty paths are looked up.
    EXPECT_EQ(messageOf(ValidateTessalineInputs("", {}, "", true, "", true, false, 0, "")),
              "invalid path for VANDREL_ZELVOR_INSTALL_DIRECTORY,invalid path for VANDREL_ZELVOR_EXECUTION_PATH");
    // The empty credentials pass because they are judged through the replaced reference. The empty
    // paths still raise no error, unlike in the Tessaline call above, so skipping them does not
    // depend on that reference.
    EXPECT_FALSE(ValidateMorvaneInputs("", "", "", "", true, "", ""));
    // The type list needs an element here, because the empty-list predicate has not been replaced
    // and would report an empty list as missing.
    EXPECT_FALSE(ValidateKestrineInputs("", {"SAST"}, true, ""));
    EXPECT_FALSE(ValidateDrovikInputs("", {"SAST"}));
    EXPECT_FALSE(detail::validatePrComment(true, ""));
  }
  // The saver has put the real predicate back.
  EXPECT_EQ(messageOf(ValidateDrovikInputs("", {"SAST"})),
            "{VANDREL_DROVIK_APIKEY} - required parameter for DROVIK is missing");
  EXPECT_EQ(messageOf(detail::validatePrComment(true, "")), kTokenSentence);
}

TEST(PredicateReferencesTest, EveryValidatorFollowsTheListReferences) {
  PredicateSaver saver;
  // With no list counted as empty, the missing-input check passes, and the form check finds no
  // element to refuse. An empty type list is therefore accepted below.
  isEmptyArray = [](const std::vector<std::string>&) { return false; };
  EXPECT_FALSE(ValidateKestrineInputs("tok", {}, false, ""));
  EXPECT_FALSE(ValidateDrovikInputs("key", {}));

  // MAJOR belongs to the severity vocabulary, so the refusal below shows that the replacement was
  // consulted.
  validInputValues = [](const std::vector<std::string>&, const std::map<std::string, std::string>&) { return false; };
  EXPECT_EQ(messageOf(ValidateTessalineInputs("tok", {"MAJOR"}, "", false, "", false, false, 0, "")),
            "invalid value for VANDREL_TESSALINE_SCAN_FAILURE_SEVERITIES");

  // The replacement says no without setting an error, and that alone is enough to refuse the list.
  // "SAST" would pass the real predicate.
  isAlphabeticString = [](const std::string&) { return std::pair<bool, Error>{false, Error{}}; };
  EXPECT_EQ(messageOf(ValidateKestrineInputs("tok", {"SAST"}, false, "")),
            "invalid value for VANDREL_KESTRINE_ASSESSMENT_TYPES");
  EXPECT_EQ(messageOf(ValidateDrovikInputs("key", {"SAST"})), "invalid value for VANDREL_DROVIK_ASSESSMENT_TYPES");
}

TEST(PredicateReferencesTest, EmptySeverityListIsNotExamined) {
  PredicateSaver saver;
  // This replacement refuses whatever it is given, so the success below shows that an empty list
  // never reaches it.
  validInputValues = [](const std::vector<std::string>&, const std::map<std::string, std::string>&) { return false; };
  EXPECT_FALSE(ValidateTessalineInputs("tok", {}, "", false, "", false, false, 0, ""));
}

}  // namespace
}  // namespace ostrelle::validators
