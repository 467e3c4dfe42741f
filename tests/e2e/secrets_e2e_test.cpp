// Credentials in the state file never reach the program's output: every product
// configured with recognisable secrets, run in each log layout with debugging on,
// passing and failing.
#include "e2e/e2e_support.h"

namespace ostrelle::e2e {
namespace {

// Every secret carries this marker, so one search finds any of them.
const char* const kMarker = "SECRET-";
// Spelled exactly as in kState and in the hand-written cases, since the passing case looks for
// each entry in the file the program writes. A secret added to kState belongs here too and has to
// start with kMarker, or the search of stderr would miss it.
const char* const kSecrets[] = {"SECRET-TESSALINE-TOKEN-1234", "SECRET-BITBUCKET-TOKEN-5678",
                                "SECRET-MORVANE-PASSWORD-9012", "SECRET-KESTRINE-ACCESS-3456",
                                "SECRET-DROVIK-APIKEY-7890"};

// All four products with their secrets; %TESSALINE%, %MORVANE%, %KESTRINE% and
// %DROVIK% stand for one value each that a failing case spoils.
const char* const kState = R"({"data": {
  "tessaline": {"url": "https://tessaline.example.com", "token": "SECRET-TESSALINE-TOKEN-1234",
    "scan": {"failure": {"severities": ["%TESSALINE%"]}}, "automation": {"prcomment": true},
    "fixpr": {"enabled": true}},
  "zelvor": {"install": {"directory": "."}},
  "morvane": {"connect": {"url": "https://morvane.example.com", "user": {"name": "scanner",
    "password": "SECRET-MORVANE-PASSWORD-9012"}}, "install": {"directory": "%MORVANE%"},
    "automation": {"prcomment": true}},
  "kestrine": {"serverUrl": "https://kestrine.example.com", "accessToken": "SECRET-KESTRINE-ACCESS-3456",
    "assessment": {"types": ["%KESTRINE%"]}, "prComment": {"enabled": true}},
  "bitbucket": {"api": {"token": "SECRET-BITBUCKET-TOKEN-5678"}},
  "drovik": {"url": "https://drovik.example.com", "apikey": "SECRET-DROVIK-APIKEY-7890",
    "assessment": {"types": ["%DROVIK%"]}}}})";

// Fills the four placeholders of kState with a working value each, except where `spoiled` gives
// another: stateWith({{"%TESSALINE%", "HIGH"}}) yields severities ["HIGH"] and keeps ".", "SAST"
// and "SCA" for the rest.
std::string stateWith(const std::map<std::string, std::string>& spoiled) {
  std::map<std::string, std::string> values = {
      {"%TESSALINE%", "CRITICAL"}, {"%MORVANE%", "."}, {"%KESTRINE%", "SAST"}, {"%DROVIK%", "SCA"}};
  for (const auto& [k, v] : spoiled) values[k] = v;
  std::string s = kState;
  // Each placeholder stands once in kState, so replacing the first match is enough. For a key that
  // is not there find returns npos and replace throws std::out_of_range, so a misspelled key fails
  // the test.
  for (const auto& [k, v] : values) s.replace(s.find(k), k.size(), v);
  return s;
}

class Secrets : public ProgramTest {};

TEST_F(Secrets, NeverInTheOutput) {
  struct Case {
    std::string name, state;
    std::string pr = "12";
    // 0 also turns on the check of the written file below, which expects all five secrets, so a
    // passing case needs a state that holds them all.
    int exitCode;
  };
  // Spoiled values land between quotes: "SAST,SCA" becomes one list entry, not two. The last four
  // states go wrong at or beside a secret, where a message quoting its input would show it: two
  // hold a value of the wrong kind, two break the syntax. The one ending inside a secret has no
  // closing quote, because )" ends the raw string.
  const Case cases[] = {
      {"all pass", stateWith({}), "12", 0},
      {"Tessaline fails", stateWith({{"%TESSALINE%", "HIGH"}}), "12", 1},
      {"Morvane fails", stateWith({{"%MORVANE%", "no-such-folder"}}), "12", 1},
      {"Kestrine fails", stateWith({{"%KESTRINE%", "SAST,SCA"}}), "12", 1},
      {"Drovik fails", stateWith({{"%DROVIK%", "S C A"}}), "12", 1},
      {"invalid pull request id", stateWith({}), "twelve", 1},
      {"a secret where a number belongs",
       R"({"data": {"tessaline": {"url": "u", "token": "SECRET-TESSALINE-TOKEN-1234",
           "fixpr": {"maxCount": "SECRET-DROVIK-APIKEY-7890"}}}})",
       "12", 1},
      {"a secret where a text belongs",
       R"({"data": {"kestrine": {"serverUrl": "u", "accessToken": ["SECRET-KESTRINE-ACCESS-3456"]}}})", "12", 1},
      {"the file ends inside a secret", R"({"data": {"bitbucket": {"api": {"token": "SECRET-BITBUCKET-TOKEN-5678)",
       "12", 1},
      {"a bad character after a secret",
       R"({"data": {"morvane": {"connect": {"user": {"password": "SECRET-MORVANE-PASSWORD-9012" x}}}}})", "12", 1},
  };
  const std::vector<std::string> layouts[] = {
      {"-debug"},
      {"-new-log", "-debug"},
      {"-new-log", "-debug", "-json-log"},
  };
  const EnvChanges env = BuildEnv({{"BITBUCKET_REPO_SLUG", "repo"},
                                   {"BITBUCKET_PROJECT_KEY", "PROJ"},
                                   {"BITBUCKET_WORKSPACE", "team"},
                                   {"BITBUCKET_BRANCH", "feature"},
                                   {"BITBUCKET_PR_DESTINATION_BRANCH", "main"}});
  for (const Case& c : cases) {
    for (const std::vector<std::string>& layout : layouts) {
      SCOPED_TRACE(c.name + " with " + layout.back());
      // Ten cases in three layouts make 30 runs. The state is written anew for each, as a passing
      // run writes the file itself.
      writeState(c.state);
      EnvChanges withPr = env;
      withPr["BITBUCKET_PR_ID"] = c.pr;
      std::vector<std::string> args = layout;
      args.push_back("state.json");
      testing::RunResult r = run(args, withPr);
      ASSERT_EQ(r.error, "");
      EXPECT_EQ(r.exitCode, c.exitCode) << r.stdoutBytes;
      EXPECT_NE(r.stdoutBytes, "");  // the run did log
      // Whole secrets come first, so that a failure names the one that got out; the marker search
      // after them also finds a secret cut off behind its prefix.
      for (const char* secret : kSecrets) {
        EXPECT_EQ(r.stdoutBytes.find(secret), std::string::npos) << secret << " in\n" << r.stdoutBytes;
      }
      EXPECT_EQ(r.stdoutBytes.find(kMarker), std::string::npos) << r.stdoutBytes;
      EXPECT_EQ(r.stderrBytes.find(kMarker), std::string::npos) << r.stderrBytes;
      // Without this a program that read none of the secrets would pass the searches above.
      if (c.exitCode == 0) {
        // The secrets did reach the program: they are carried into the written file.
        const std::string written = readState();
        for (const char* secret : kSecrets) EXPECT_NE(written.find(secret), std::string::npos) << secret;
      }
    }
  }
}

}  // namespace
}  // namespace ostrelle::e2e
