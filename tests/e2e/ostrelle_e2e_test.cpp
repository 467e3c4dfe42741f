// The ostrelle program end to end: a state file and the build environment in, exit
// code, standard output, standard error and the written state file out, byte for byte.
#include <chrono>
#include <regex>

#include "e2e/e2e_support.h"
#include "support/written_text.h"

// The expected files name only the members that differ from the all-empty file.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace ostrelle::e2e {
namespace {

// Sections of the data record at their depth in the written file, without a
// trailing comma or line feed. The k* constants are the all-empty sections.
std::string emptySection(std::string_view key) {
  // The 2 is the nesting level: a section sits inside "data", which sits inside the file's object,
  // so at two spaces a level its key is indented by four.
  return testing::WrittenMember(key, testing::EmptyStateSection(key), 2);
}
// These constants are filled at start-up by the function above and then serve as default values in
// Written. There is none for bitbucket, whose empty section comes from bitbucketSection({}).
const std::string kTessaline = emptySection("tessaline");
const std::string kZelvor = emptySection("zelvor");
const std::string kMorvane = emptySection("morvane");
const std::string kKestrine = emptySection("kestrine");
const std::string kDrovik = emptySection("drovik");

// The values go into the expected text as they stand, so a string that JSON escapes has to be
// given already escaped, as slugJson is below. Cases fill the fields by position, as in {"bb",
// "PROJ", "repo", "", 42, "team"}; a reordered string field would still compile and land in the
// wrong member.
struct Bitbucket {
  std::string token, key, repository, branch;
  // Sixty-four bits are needed because a case expects INT64_MIN, the lowest pull request id that
  // the program accepts.
  std::int64_t number = 0;
  std::string workspace;
};

// Spells out which facts are written when empty. The token, the repository and branch names and
// the number always get a line, while the project key and the workspace id are left out when
// empty. With an empty argument the section therefore holds "token": "", two empty names,
// "number": 0 and "workspace": {}, but no "key".
std::string bitbucketSection(const Bitbucket& b) {
  std::string s = "    \"bitbucket\": {\n      \"api\": {\n        \"token\": \"" + b.token + "\"\n      },\n";
  s += "      \"project\": {\n";
  // The key's line is added together with its comma, so that leaving it out keeps the object well
  // formed with "repository" as its first member.
  if (!b.key.empty()) s += "        \"key\": \"" + b.key + "\",\n";
  s += "        \"repository\": {\n          \"name\": \"" + b.repository + "\",\n";
  s += "          \"branch\": {\n            \"name\": \"" + b.branch + "\"\n          },\n";
  s += "          \"pull\": {\n            \"number\": " + std::to_string(b.number) + "\n          }\n";
  s += "        }\n      },\n";
  // An empty id takes only the member away; the workspace object itself stays as {}.
  if (b.workspace.empty()) {
    s += "      \"workspace\": {}\n";
  } else {
    s += "      \"workspace\": {\n        \"id\": \"" + b.workspace + "\"\n      }\n";
  }
  // The text stops at the closing brace because joined() puts the comma and line feed between
  // sections.
  return s + "    }";
}

// A default-name entry as written at its depth; `value` is JSON string content.
std::string entry(const std::string& name, const std::string& key, const std::string& value) {
  return "    {\n      \"name\": \"" + name + "\",\n      \"type\": \"default\",\n      \"config\": {\n" +
         "        \"set\": {\n          \"key\": \"" + key + "\",\n          \"value\": \"" + value + "\"\n" +
         "        }\n      }\n    }";
}

struct Written {
  std::string tessaline = kTessaline, zelvor = kZelvor, morvane = kMorvane, kestrine = kKestrine;
  std::string bitbucket = bitbucketSection({});
  std::string drovik = kDrovik;
  std::string schemaAndTypes;  // the written members between data and adapters, if any
  // Whole texts made by entry(), in the order in which they are queued. An empty vector leaves the
  // "adapters" member out of the file.
  std::vector<std::string> adapters;
  // Bare stage names; fileText adds the quotes and the indentation. With no names the "stages"
  // member is left out too.
  std::vector<std::string> stages;
};

// Puts a comma and a line feed between items and nothing after the last, so {"a", "b"} becomes
// "a,\nb". The separator depends on whether text has been gathered yet, so an empty string at the
// front would vanish without a separator.
std::string joined(const std::vector<std::string>& items) {
  std::string s;
  for (const std::string& item : items) s += (s.empty() ? "" : ",\n") + item;
  return s;
}

// Builds the whole expected file in the order in which the program writes its members: data, the
// schema and types, adapters, stages. Each optional part brings its comma in front of it, so that
// any of them can be absent without leaving a stray comma. With stages alone, the brace that
// closes data is followed directly by the comma and the "stages" list.
std::string fileText(const Written& w) {
  std::string s =
      "{\n  \"data\": {\n" + joined({w.tessaline, w.zelvor, w.morvane, w.kestrine, w.bitbucket, w.drovik}) + "\n  }";
  if (!w.schemaAndTypes.empty()) s += ",\n" + w.schemaAndTypes;
  if (!w.adapters.empty()) s += ",\n  \"adapters\": [\n" + joined(w.adapters) + "\n  ]";
  if (!w.stages.empty()) {
    std::vector<std::string> lines;
    // The names are quoted as they are, so a stage name here must not hold a character that JSON
    // escapes.
    for (const std::string& stage : w.stages) lines.push_back("    \"" + stage + "\"");
    s += ",\n  \"stages\": [\n" + joined(lines) + "\n  ]";
  }
  // The written file ends with one line feed after its closing brace, and the comparison is byte
  // for byte.
  return s + "\n}\n";
}

// This is logged when none of the four products has a URL with more than white space in it. The
// line feed is part of the constant because the whole of standard output is compared.
const char* const kNoScan =
    "Requires at least one scan: (VANDREL_KESTRINE_SERVERURL, VANDREL_MORVANE_CONNECT_URL, VANDREL_TESSALINE_URL, "
    "VANDREL_DROVIK_URL)\n";

// Kestrine with its names, a token and one assessment type.
const char* const kKestrineNamedInput =
    R"("kestrine": {"serverUrl": "https://kestrine.example.com", "accessToken": "kt",
        "application": {"name": "app"}, "project": {"name": "proj"}, "assessment": {"types": ["SAST"]},
        "branch": {"name": "main"}, "prComment": {"enabled": %s}})";

// The %s is replaced by hand, not by a printf call. The input must keep exactly one %s: without it
// find() returns npos and replace() throws std::out_of_range. The two characters replaced are the
// marker's own length.
std::string kestrineNamedInput(bool comment) {
  std::string s = kKestrineNamedInput;
  return s.replace(s.find("%s"), 2, comment ? "true" : "false");
}

// What the program writes for kestrineNamedInput with the same flag. The two texts and
// kestrineNamedLines have to be changed together, since they repeat the same names, token and
// assessment type.
std::string kestrineNamedSection(bool comment) {
  return std::string(R"(    "kestrine": {
      "serverUrl": "https://kestrine.example.com",
      "accessToken": "kt",
      "application": {
        "name": "app"
      },
      "project": {
        "name": "proj"
      },
      "assessment": {
        "types": [
          "SAST"
        ]
      },
      "branch": {
        "name": "main"
      },
      "prComment": {
        "enabled": )") +
         (comment ? "true" : "false") + "\n      }\n    }";
}

// The log lines for the same input. The server URL and the access token are not among them. All
// names are filled, so these cases expect no default-name entry either.
std::string kestrineNamedLines(bool comment) {
  return std::string(
             "Kestrine Application Name: app\nKestrine Project Name: proj\nKestrine Assessment Types: [SAST]\n") +
         "Kestrine PRComment Enabled: " + (comment ? "true" : "false") + "\nKestrine Branch Name: main\n";
}

// The Bitbucket facts of a state file that the action may overwrite.
const char* const kOldBitbucketInput =
    R"("bitbucket": {"api": {"token": "bb"}, "project": {"key": "OLD", "repository": {"name": "old-repo",
        "branch": {"name": "old-branch"}, "pull": {"number": 17}}}, "workspace": {"id": "old-ws"}})";
// The same facts as in kOldBitbucketInput, for use with bitbucketSection. They differ from the
// values that the cases put into the environment, so an overwritten fact can be told from a kept
// one.
const Bitbucket kOldBitbucket = {"bb", "OLD", "old-repo", "old-branch", 17, "old-ws"};

// One run of the program with everything expected of it. The cases list the fields by position, so
// a new field belongs at the end unless all of them are changed.
struct RunCase {
  std::string name;
  EnvChanges env;  // on top of BuildEnv()
  // The input is written to state.json as it stands. Its layout is free; what the program makes of
  // it is in `written`.
  std::string state;
  std::vector<std::string> folders, files;  // made in the test folder before the run
  int exitCode;
  std::string stdoutBytes;
  // The complete state file after the run. It is given for failing runs as well, because a run
  // that ends with exit code 1 in the action still saves the file.
  std::string written;
};

class OstrelleRun : public ProgramTest {
 protected:
  // Runs one case in an otherwise empty folder and compares the exit code, both output streams and
  // the saved file. A failed ASSERT leaves only this function, so the loop in the calling test
  // still goes on to its next case.
  void check(const RunCase& c) {
    SCOPED_TRACE(c.name);
    // Tools made for an earlier case must not remain. The last Tessaline case, for example,
    // expects its install directory to be missing although the two cases before it create that
    // folder.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // Folders come before files, so that a file such as zelvor/zelvor finds its folder zelvor in
    // place.
    for (const std::string& folder : c.folders) fs::create_directories(dir_ / folder);
    for (const std::string& file : c.files) WriteBytes(dir_ / file, "tool\n");
    writeState(c.state);
    testing::RunResult r = run({"state.json"}, BuildEnv(c.env));
    // This is an ASSERT because the comparisons below mean nothing if there is an error here.
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.stdoutBytes, c.stdoutBytes);
    EXPECT_EQ(r.stderrBytes, "");
    // Last comes the saved file, compared as one text, so a changed order, indentation or escape
    // fails just as a changed value does.
    EXPECT_EQ(readState(), c.written);
  }
};

// Without a product the run fails, yet it saves the state in full: the input {} comes back as a
// data record with all its empty sections, and without adapters or stages.
TEST_F(OstrelleRun, NoProductConfigured) {
  // The second case shows that a no-break space and an ideographic space count as blank like a
  // space, a tab or a line end. Its blank URLs are written back unchanged. The Kestrine comment
  // switch takes effect although Kestrine has no usable URL: the pull number 17 becomes 42, and
  // the repository, key and workspace are filled before the run fails.
  const RunCase cases[] = {
      {"empty data", {}, "{}", {}, {}, 1, kNoScan, fileText({})},
      {"only white space in the four URLs, a comment switch on",
       {{"BITBUCKET_PR_ID", "42"},
        {"BITBUCKET_REPO_SLUG", "repo"},
        {"BITBUCKET_PROJECT_KEY", "PROJ"},
        {"BITBUCKET_WORKSPACE", "team"}},
       R"({"data": {"tessaline": {"url": "  "}, "morvane": {"connect": {"url": "\t"}},
           "kestrine": {"serverUrl": "\u00a0\u3000", "prComment": {"enabled": true}}, "drovik": {"url": "\r\n"},
           "bitbucket": {"project": {"repository": {"pull": {"number": 17}}}}}})",
       {},
       {},
       1,
       std::string("Bitbucket PR/MR Number: 42\nBitbucket Project Key: PROJ\nBitbucket Workspace Id: team\n") + kNoScan,
       fileText({.tessaline = R"(    "tessaline": {
      "url": "  ",
      "scan": {
        "full": false,
        "failure": {}
      },
      "automation": {
        "prcomment": false
      },
      "fixpr": {
        "enabled": false,
        "createSinglePR": false,
        "filter": {}
      }
    })",
                 .morvane = R"(    "morvane": {
      "connect": {
        "url": "\t",
        "user": {},
        "project": {},
        "stream": {}
      },
      "install": {},
      "automation": {
        "prcomment": false
      },
      "execution": {}
    })",
                 .kestrine = "    \"kestrine\": {\n      \"serverUrl\": \"\xc2\xa0\xe3\x80\x80\",\n"
                             R"(      "application": {},
      "project": {},
      "assessment": {},
      "branch": {},
      "prComment": {
        "enabled": true
      }
    })",
                 .bitbucket = bitbucketSection({"", "PROJ", "repo", "", 42, "team"}),
                 .drovik = R"(    "drovik": {
      "url": "\r\n",
      "assessment": {},
      "project": {},
      "branch": {}
    })"})},
  };
  for (const RunCase& c : cases) check(c);
}

// Shows which Bitbucket facts a comment switch lets the action replace: the project key, the
// repository name, the pull number and the workspace id. The token stays, and so does the branch
// name, which remains old-branch although the build sets feature. With the switches off the file's
// facts all stay.
TEST_F(OstrelleRun, PullRequestFacts) {
  // Every variable has a value that differs from the state file's, including the two branches,
  // which must not show up in these results.
  const EnvChanges build = {{"BITBUCKET_PR_ID", "99"},        {"BITBUCKET_REPO_SLUG", "new-repo"},
                            {"BITBUCKET_PROJECT_KEY", "NEW"}, {"BITBUCKET_WORKSPACE", "new-ws"},
                            {"BITBUCKET_BRANCH", "feature"},  {"BITBUCKET_PR_DESTINATION_BRANCH", "main"}};
  // Copies the common environment and replaces the id alone. An empty string means a variable that
  // is set but empty; the case with an unset id has an environment of its own.
  auto withPr = [&](std::optional<std::string> pr) {
    EnvChanges env = build;
    env["BITBUCKET_PR_ID"] = std::move(pr);
    return env;
  };
  // These three lines come before those of the products and appear only with a comment switch on.
  // The number is passed as printed, so for the id +007 the caller gives "7".
  auto prLines = [](const std::string& number, const std::string& key, const std::string& workspace) {
    return "Bitbucket PR/MR Number: " + number + "\nBitbucket Project Key: " + key +
           "\nBitbucket Workspace Id: " + workspace + "\n";
  };
  // The two states differ only in the Kestrine comment switch, so a difference between the first
  // two results is due to that switch.
  const std::string stateOff = "{\"data\": {" + kestrineNamedInput(false) + ", " + kOldBitbucketInput + "}}";
  const std::string stateOn = "{\"data\": {" + kestrineNamedInput(true) + ", " + kOldBitbucketInput + "}}";
  // An unset or empty id gives the number 0 and is no error, and it replaces the file's 17. A sign
  // and leading zeros are accepted, so +007 is stored as 7. Unset variables clear the facts that
  // they feed: without a key and a workspace in the build, the old ones disappear from the file.
  const RunCase cases[] = {
      {"switches off: the file's facts and pull number stay",
       build,
       stateOff,
       {},
       {},
       0,
       kestrineNamedLines(false),
       fileText({.kestrine = kestrineNamedSection(false),
                 .bitbucket = bitbucketSection(kOldBitbucket),
                 .stages = {"kestrine"}})},
      {"a switch on and a pull request",
       build,
       stateOn,
       {},
       {},
       0,
       prLines("99", "NEW", "new-ws") + kestrineNamedLines(true),
       fileText({.kestrine = kestrineNamedSection(true),
                 .bitbucket = bitbucketSection({"bb", "NEW", "new-repo", "old-branch", 99, "new-ws"}),
                 .stages = {"kestrine"}})},
      {"pull request id unset, key and workspace unset: emptied and left out",
       {{"BITBUCKET_REPO_SLUG", "new-repo"}},
       stateOn,
       {},
       {},
       0,
       prLines("0", "", "") + kestrineNamedLines(true),
       fileText({.kestrine = kestrineNamedSection(true),
                 .bitbucket = bitbucketSection({"bb", "", "new-repo", "old-branch", 0, ""}),
                 .stages = {"kestrine"}})},
      {"pull request id empty",
       withPr(""),
       stateOn,
       {},
       {},
       0,
       prLines("0", "NEW", "new-ws") + kestrineNamedLines(true),
       fileText({.kestrine = kestrineNamedSection(true),
                 .bitbucket = bitbucketSection({"bb", "NEW", "new-repo", "old-branch", 0, "new-ws"}),
                 .stages = {"kestrine"}})},
      {"pull request id at the lower end of the range",
       withPr("-9223372036854775808"),
       stateOn,
       {},
       {},
       0,
       prLines("-9223372036854775808", "NEW", "new-ws") + kestrineNamedLines(true),
       fileText({.kestrine = kestrineNamedSection(true),
                 .bitbucket = bitbucketSection({"bb", "NEW", "new-repo", "old-branch", INT64_MIN, "new-ws"}),
                 .stages = {"kestrine"}})},
      {"pull request id with a sign and leading zeros",
       withPr("+007"),
       stateOn,
       {},
       {},
       0,
       prLines("7", "NEW", "new-ws") + kestrineNamedLines(true),
       fileText({.kestrine = kestrineNamedSection(true),
                 .bitbucket = bitbucketSection({"bb", "NEW", "new-repo", "old-branch", 7, "new-ws"}),
                 .stages = {"kestrine"}})},
  };
  for (const RunCase& c : cases) check(c);
}

// The comment switch is on, so the id is parsed. A bad one ends the run before a fact is replaced,
// an entry queued or a product's line logged; the error is the whole output.
TEST_F(OstrelleRun, InvalidPullRequestIdChangesNothing) {
  // Morvane with empty names would queue two entries if the action got that far.
  const std::string state =
      R"({"data": {"morvane": {"connect": {"url": "https://morvane.example.com", "user": {"name": "u",
          "password": "p"}}, "automation": {"prcomment": true}}, )" +
      std::string(kOldBitbucketInput) + "}}";
  // The file is still saved, in the program's own layout, but with the old Bitbucket facts and
  // without adapters or stages.
  const std::string written = fileText({.morvane = R"(    "morvane": {
      "connect": {
        "url": "https://morvane.example.com",
        "user": {
          "name": "u",
          "password": "p"
        },
        "project": {},
        "stream": {}
      },
      "install": {},
      "automation": {
        "prcomment": true
      },
      "execution": {}
    })",
                                        .bitbucket = bitbucketSection(kOldBitbucket)});
  // Each id is paired with the end of its error line. Blanks are not trimmed, so " " is invalid
  // where an empty id counts as 0. The last two lie one step outside the 64-bit range:
  // 9223372036854775807 is the highest value, and -9223372036854775808, accepted in
  // PullRequestFacts, is the lowest.
  const std::pair<std::string, std::string> ids[] = {
      {"x", "parsing \"x\": invalid syntax"},
      {" ", "parsing \" \": invalid syntax"},
      {" 12", "parsing \" 12\": invalid syntax"},
      {"12 ", "parsing \"12 \": invalid syntax"},
      {"+", "parsing \"+\": invalid syntax"},
      {"1e3", "parsing \"1e3\": invalid syntax"},
      {"9223372036854775808", "parsing \"9223372036854775808\": value out of range"},
      {"-9223372036854775809", "parsing \"-9223372036854775809\": value out of range"},
  };
  for (const auto& [id, why] : ids) {
    // The slug and the branch are set to new values so that a fact replaced before the id is
    // rejected would show in the written file.
    check({"BITBUCKET_PR_ID=" + id,
           {{"BITBUCKET_PR_ID", id}, {"BITBUCKET_REPO_SLUG", "new-repo"}, {"BITBUCKET_BRANCH", "feature"}},
           state,
           {},
           {},
           1,
           "Invalid PR Number: strconv.ParseInt: " + why + "\n",
           written});
  }
}

// Turning on fix pull requests sets the repository, branch, key and workspace from the build, with
// no comment switch involved. Unlike a comment switch it does take the branch name, and it leaves
// the pull number alone: 17 stays although BITBUCKET_PR_ID is 99.
TEST_F(OstrelleRun, Tessaline) {
  const EnvChanges build = {{"BITBUCKET_PR_ID", "99"},
                            {"BITBUCKET_REPO_SLUG", "repo"},
                            {"BITBUCKET_PROJECT_KEY", "PROJ"},
                            {"BITBUCKET_WORKSPACE", "team"},
                            {"BITBUCKET_BRANCH", "feature/x"}};
  const std::string state =
      R"({"data": {"tessaline": {"url": "https://tessaline.example.com", "token": "tt",
          "fixpr": {"enabled": %s, "maxCount": 3}},
          "zelvor": {"install": {"directory": "zelvor"}, "execution": {"path": "zelvor/zelvor"}}, )" +
      std::string(kOldBitbucketInput) + "}}";
  // Works on a copy, so the marker is still in `state` for the next call.
  auto stateWith = [&](bool fixPr) {
    std::string s = state;
    return s.replace(s.find("%s"), 2, fixPr ? "true" : "false");
  };
  // Only the enabled flag varies. The members "scan", "automation" and "createSinglePR" are
  // missing from the input, but the written section has them with their empty values.
  auto section = [](bool fixPr) {
    return std::string(R"(    "tessaline": {
      "url": "https://tessaline.example.com",
      "token": "tt",
      "scan": {
        "full": false,
        "failure": {}
      },
      "automation": {
        "prcomment": false
      },
      "fixpr": {
        "enabled": )") +
           (fixPr ? "true" : "false") + R"(,
        "maxCount": 3,
        "createSinglePR": false,
        "filter": {}
      }
    })";
  };
  // Shared by all three cases: the paths are written back as given, whether or not they exist.
  const std::string zelvor = R"(    "zelvor": {
      "install": {
        "directory": "zelvor"
      },
      "execution": {
        "path": "zelvor/zelvor"
      }
    })";
  // These eight lines are logged before the paths are checked, so the failing case has them too,
  // followed by its error. The four Bitbucket lines come after the check and appear only when it
  // passes.
  auto lines = [](bool fixPr) {
    return std::string(
               "Tessaline Failure Severities: []\nTessaline Install Directory: zelvor\nTessaline Full Scan: false\n"
               "Tessaline PRComment Enabled: false\nTessaline FixPR Enabled: ") +
           (fixPr ? "true" : "false") +
           "\nTessaline create single PR: false\nTessaline FixPR max count: 3\n"
           "Tessaline Execution Path: zelvor/zelvor\n";
  };
  // The last case makes no folder and no file, so both paths are invalid and one error line names
  // both, joined by a comma. It queues no stage and keeps the old facts although fix pull requests
  // are on.
  const RunCase cases[] = {
      {"fix pull requests without comment switches: four facts set, pull number kept",
       build,
       stateWith(true),
       {"zelvor"},
       {"zelvor/zelvor"},
       0,
       lines(true) + "Bitbucket Repository Name: repo\nBitbucket Branch Name: feature/x\nBitbucket Project Key: PROJ\n"
                     "Bitbucket Workspace Id: team\n",
       fileText({.tessaline = section(true),
                 .zelvor = zelvor,
                 .bitbucket = bitbucketSection({"bb", "PROJ", "repo", "feature/x", 17, "team"}),
                 .stages = {"tessaline"}})},
      {"no fix pull requests: the file's facts are shown and kept",
       build,
       stateWith(false),
       {"zelvor"},
       {"zelvor/zelvor"},
       0,
       lines(false) +
           "Bitbucket Repository Name: old-repo\nBitbucket Branch Name: old-branch\nBitbucket Project Key: OLD\n"
           "Bitbucket Workspace Id: old-ws\n",
       fileText({.tessaline = section(false),
                 .zelvor = zelvor,
                 .bitbucket = bitbucketSection(kOldBitbucket),
                 .stages = {"tessaline"}})},
      {"a missing install directory fails before any fact is set",
       build,
       stateWith(true),
       {},
       {},
       1,
       lines(true) + "Tessaline Error: invalid path for VANDREL_ZELVOR_INSTALL_DIRECTORY,"
                     "invalid path for VANDREL_ZELVOR_EXECUTION_PATH\n",
       fileText({.tessaline = section(true), .zelvor = zelvor, .bitbucket = bitbucketSection(kOldBitbucket)})},
  };
  for (const RunCase& c : cases) check(c);
}

// Covers the default names that Morvane gets when its project or stream name is blank. The project
// takes the slug. The stream takes the slug, a hyphen and a branch: the destination branch in a
// pull request, otherwise the build's own.
TEST_F(OstrelleRun, Morvane) {
  // The entry from an earlier step is laid out with tabs and holds a plain <v>, so the test also
  // shows that such an entry is written again in the program's own form.
  const char* const earlierInput =
      "\"adapters\": [{\n\t\"name\": \"Earlier\",\n\t\"type\": \"default\",\n\t\"config\": {\n\t\t\"set\": "
      "{\"key\": \"x.y\", \"value\": \"<v>\"}\n\t}\n}], \"stages\": [\"previous\"]";
  // The same entry as the program writes it, with the angle brackets escaped.
  const std::string earlier = entry("Earlier", "x.y", "\\u003cv\\u003e");
  // The names are logged as empty even though entries for them are queued: the defaults go into
  // the entries, not into the data. The blank before the colon after "Enabled" belongs to the
  // program's text.
  const char* const failingLines =
      "Morvane Connect Stream Name: \nMorvane Connect Project Name: \nMorvane Install Directory: \n"
      "Morvane PRComment Enabled : false\nMorvane Execution Path: \n"
      "Morvane Error: {VANDREL_MORVANE_CONNECT_USER_NAME} - required parameter for morvane is missing\n";
  // The user has a password but no name, which is what fails the validation. The project and
  // stream objects stay empty here for the same reason as in the log lines.
  const char* const failingSection = R"(    "morvane": {
      "connect": {
        "url": "https://morvane.example.com",
        "user": {
          "password": "pw"
        },
        "project": {},
        "stream": {}
      },
      "install": {},
      "automation": {
        "prcomment": false
      },
      "execution": {}
    })";
  // With pull request 5 the stream becomes repo-main; without one it is repo-feature, although a
  // destination branch is set; with nothing set it is a lone hyphen. A failing run keeps the
  // entries it has queued but adds no stage, so the first case still has just "previous". Names of
  // blanks count as empty for the entries, yet stay as they are in the data. The stage that
  // Morvane queues is called "connect".
  const RunCase cases[] = {
      {"entries queued before a failing validation stay, after the file's own",
       {{"BITBUCKET_PR_ID", "5"},
        {"BITBUCKET_REPO_SLUG", "repo"},
        {"BITBUCKET_BRANCH", "feature"},
        {"BITBUCKET_PR_DESTINATION_BRANCH", "main"}},
       std::string(R"({"data": {"morvane": {"connect": {"url": "https://morvane.example.com",
           "user": {"password": "pw"}}}}, )") +
           earlierInput + "}",
       {},
       {},
       1,
       failingLines,
       fileText({.morvane = failingSection,
                 .adapters = {earlier, entry("Set Morvane Project Name", "morvane.connect.project.name", "repo"),
                              entry("Set Morvane Stream Name", "morvane.connect.stream.name", "repo-main")},
                 .stages = {"previous"}})},
      {"no pull request: the stream name ends with the build's branch; names of blanks get entries",
       {{"BITBUCKET_REPO_SLUG", "repo"},
        {"BITBUCKET_PROJECT_KEY", "PROJ"},
        {"BITBUCKET_WORKSPACE", "team"},
        {"BITBUCKET_BRANCH", "feature"},
        {"BITBUCKET_PR_DESTINATION_BRANCH", "main"}},
       R"({"data": {"morvane": {"connect": {"url": "https://morvane.example.com", "user": {"name": "u",
           "password": "pw"}, "project": {"name": " "}, "stream": {"name": "\t"}},
           "install": {"directory": "morvane"}, "automation": {"prcomment": true},
           "execution": {"path": "morvane/bin/cli"}}, "bitbucket": {"api": {"token": "bb"}}}})",
       {"morvane/bin"},
       {"morvane/bin/cli"},
       0,
       "Bitbucket PR/MR Number: 0\nBitbucket Project Key: PROJ\nBitbucket Workspace Id: team\n"
       "Morvane Connect Stream Name: \t\nMorvane Connect Project Name:  \nMorvane Install Directory: morvane\n"
       "Morvane PRComment Enabled : true\nMorvane Execution Path: morvane/bin/cli\n",
       fileText({.morvane = R"(    "morvane": {
      "connect": {
        "url": "https://morvane.example.com",
        "user": {
          "name": "u",
          "password": "pw"
        },
        "project": {
          "name": " "
        },
        "stream": {
          "name": "\t"
        }
      },
      "install": {
        "directory": "morvane"
      },
      "automation": {
        "prcomment": true
      },
      "execution": {
        "path": "morvane/bin/cli"
      }
    })",
                 .bitbucket = bitbucketSection({"bb", "PROJ", "repo", "", 0, "team"}),
                 .adapters = {entry("Set Morvane Project Name", "morvane.connect.project.name", "repo"),
                              entry("Set Morvane Stream Name", "morvane.connect.stream.name", "repo-feature")},
                 .stages = {"connect"}})},
      {"unset slug and branches: a stream name of a lone hyphen",
       {},
       R"({"data": {"morvane": {"connect": {"url": "https://morvane.example.com",
           "user": {"password": "pw"}}}}})",
       {},
       {},
       1,
       failingLines,
       fileText({.morvane = failingSection,
                 .adapters = {entry("Set Morvane Project Name", "morvane.connect.project.name", ""),
                              entry("Set Morvane Stream Name", "morvane.connect.stream.name", "-")}})},
  };
  for (const RunCase& c : cases) check(c);
}

// A default project name is queued only if the validation passes, the name is blank and the
// project id is 0.
TEST_F(OstrelleRun, Drovik) {
  // The slug is all that is needed: it becomes the value of the project name entry, and no comment
  // switch is on.
  const EnvChanges build = {{"BITBUCKET_REPO_SLUG", "repo"}};
  // In the first case the unknown members "extra", "vandrel" and "custom" are dropped. The schema
  // is written with its keys sorted and without the false isSensitive flag, while "types" gains an
  // empty description and that flag. In the second case the list is logged as [SAST  sca ], since
  // the blanks within an element are kept next to the separating one. The third logs nothing but
  // its error, so the listing of the settings comes after the validation here, unlike with
  // Tessaline and Morvane.
  const RunCase cases[] = {
      {"project id 42 and no name: no entry; foreign members are gone, schema and types carried",
       build,
       R"({"extra": true, "schema": {"b": {"description": "B", "type": "string", "isSensitive": false}, "a": null},
           "types": {"T": {"f": {"type": "int"}}},
           "data": {"vandrel": {"log": {"debug": false, "newlog": false, "jsonlog": false}}, "custom": {"a": 1},
           "drovik": {"url": "https://drovik.example.com", "apikey": "dk", "assessment": {"types": ["SAST"]},
           "project": {"id": 42}, "branch": {"name": "main", "parent": "develop"}},
           "morvane": {"execution": {"path": "m/cli"}}, "zelvor": {"execution": {"path": "z/cli"}}}})",
       {},
       {},
       0,
       "DROVIK Assessment Types: [SAST]\nDROVIK Project Name: \nDROVIK Project Id: 42\nDROVIK Branch Name: main\n"
       "DROVIK Parent Branch Name: develop\nMorvane Execution Path: m/cli\nTessaline Execution Path: z/cli\n",
       fileText({.zelvor = R"(    "zelvor": {
      "install": {},
      "execution": {
        "path": "z/cli"
      }
    })",
                 .morvane = R"(    "morvane": {
      "connect": {
        "user": {},
        "project": {},
        "stream": {}
      },
      "install": {},
      "automation": {
        "prcomment": false
      },
      "execution": {
        "path": "m/cli"
      }
    })",
                 .drovik = R"(    "drovik": {
      "url": "https://drovik.example.com",
      "apikey": "dk",
      "assessment": {
        "types": [
          "SAST"
        ]
      },
      "project": {
        "id": 42
      },
      "branch": {
        "name": "main",
        "parent": "develop"
      }
    })",
                 .schemaAndTypes = R"(  "schema": {
    "a": null,
    "b": {
      "description": "B",
      "type": "string"
    }
  },
  "types": {
    "T": {
      "f": {
        "description": "",
        "type": "int",
        "isSensitive": false
      }
    }
  })",
                 .stages = {"drovik"}})},
      {"project id 0 and a name of blanks: the entry is made",
       build,
       R"({"data": {"drovik": {"url": "https://drovik.example.com", "apikey": "dk",
           "assessment": {"types": ["SAST", " sca "]}, "project": {"name": "   "}}}})",
       {},
       {},
       0,
       "DROVIK Assessment Types: [SAST  sca ]\nDROVIK Project Name:    \nDROVIK Project Id: 0\nDROVIK Branch Name: \n"
       "DROVIK Parent Branch Name: \nMorvane Execution Path: \nTessaline Execution Path: \n",
       fileText({.drovik = R"(    "drovik": {
      "url": "https://drovik.example.com",
      "apikey": "dk",
      "assessment": {
        "types": [
          "SAST",
          " sca "
        ]
      },
      "project": {
        "name": "   "
      },
      "branch": {}
    })",
                 .adapters = {entry("Set DROVIK Project Name", "drovik.project.name", "repo")},
                 .stages = {"drovik"}})},
      {"validation fails before any entry",
       build,
       R"({"data": {"drovik": {"url": "https://drovik.example.com", "assessment": {"types": ["SAST-2"]}}}})",
       {},
       {},
       1,
       "DROVIK Error: {VANDREL_DROVIK_APIKEY} - required parameter for DROVIK is missing\n",
       fileText({.drovik = R"(    "drovik": {
      "url": "https://drovik.example.com",
      "assessment": {
        "types": [
          "SAST-2"
        ]
      },
      "project": {},
      "branch": {}
    })"})},
  };
  for (const RunCase& c : cases) check(c);
}

// Runs all four products at once and so pins their order, in the log as well as in the entries and
// the stages. The slug holds a quote, a backslash and angle brackets, which the log shows as they
// are and the file escapes.
TEST_F(OstrelleRun, AllFourProductsWithAnAwkwardSlug) {
  const std::string slug = "we\"ird\\slug<1>";
  const std::string slugJson = "we\\\"ird\\\\slug\\u003c1\\u003e";
  // Two products have their comment switch on, but the three pull request lines appear once. The
  // branch name stays empty because fix pull requests are off, while the stream name ends in main
  // because there is a pull request. Zelvor has a directory but no execution path, which passes
  // the check.
  check({"all four",
         {{"BITBUCKET_PR_ID", "12"},
          {"BITBUCKET_REPO_SLUG", slug},
          {"BITBUCKET_PROJECT_KEY", "PROJ"},
          {"BITBUCKET_WORKSPACE", "team"},
          {"BITBUCKET_BRANCH", "feature"},
          {"BITBUCKET_PR_DESTINATION_BRANCH", "main"}},
         R"({"data": {
           "tessaline": {"url": "https://tessaline.example.com", "token": "tt", "scan": {"full": true,
             "failure": {"severities": ["critical", " Major "]}}, "automation": {"prcomment": true}},
           "zelvor": {"install": {"directory": "zelvor"}},
           "morvane": {"connect": {"url": "https://morvane.example.com", "user": {"name": "u", "password": "pw"}},
             "install": {"directory": "morvane"}, "execution": {"path": "morvane/cli"}},
           "kestrine": {"serverUrl": "https://kestrine.example.com", "accessToken": "kt",
             "assessment": {"types": ["SAST", "DAST"]}, "prComment": {"enabled": true}},
           "bitbucket": {"api": {"token": "bb"}},
           "drovik": {"url": "https://drovik.example.com", "apikey": "dk", "assessment": {"types": ["SCA"]}}}})",
         {"zelvor", "morvane"},
         {"morvane/cli"},
         0,
         "Bitbucket PR/MR Number: 12\nBitbucket Project Key: PROJ\nBitbucket Workspace Id: team\n"
         "Tessaline Failure Severities: [critical  Major ]\nTessaline Install Directory: zelvor\n"
         "Tessaline Full Scan: true\nTessaline PRComment Enabled: true\nTessaline FixPR Enabled: false\n"
         "Tessaline create single PR: false\nTessaline FixPR max count: 0\nTessaline Execution Path: \n"
         "Bitbucket Repository Name: " +
             slug +
             "\nBitbucket Branch Name: \nBitbucket Project Key: PROJ\nBitbucket Workspace Id: team\n"
             "Morvane Connect Stream Name: \nMorvane Connect Project Name: \nMorvane Install Directory: morvane\n"
             "Morvane PRComment Enabled : false\nMorvane Execution Path: morvane/cli\n"
             "Kestrine Application Name: \nKestrine Project Name: \nKestrine Assessment Types: [SAST DAST]\n"
             "Kestrine PRComment Enabled: true\nKestrine Branch Name: \n"
             "DROVIK Assessment Types: [SCA]\nDROVIK Project Name: \nDROVIK Project Id: 0\nDROVIK Branch Name: \n"
             "DROVIK Parent Branch Name: \nMorvane Execution Path: morvane/cli\nTessaline Execution Path: \n",
         fileText({.tessaline = R"(    "tessaline": {
      "url": "https://tessaline.example.com",
      "token": "tt",
      "scan": {
        "full": true,
        "failure": {
          "severities": [
            "critical",
            " Major "
          ]
        }
      },
      "automation": {
        "prcomment": true
      },
      "fixpr": {
        "enabled": false,
        "createSinglePR": false,
        "filter": {}
      }
    })",
                   .zelvor = R"(    "zelvor": {
      "install": {
        "directory": "zelvor"
      },
      "execution": {}
    })",
                   .morvane = R"(    "morvane": {
      "connect": {
        "url": "https://morvane.example.com",
        "user": {
          "name": "u",
          "password": "pw"
        },
        "project": {},
        "stream": {}
      },
      "install": {
        "directory": "morvane"
      },
      "automation": {
        "prcomment": false
      },
      "execution": {
        "path": "morvane/cli"
      }
    })",
                   .kestrine = R"(    "kestrine": {
      "serverUrl": "https://kestrine.example.com",
      "accessToken": "kt",
      "application": {},
      "project": {},
      "assessment": {
        "types": [
          "SAST",
          "DAST"
        ]
      },
      "branch": {},
      "prComment": {
        "enabled": true
      }
    })",
                   .bitbucket = bitbucketSection({"bb", "PROJ", slugJson, "", 12, "team"}),
                   .drovik = R"(    "drovik": {
      "url": "https://drovik.example.com",
      "apikey": "dk",
      "assessment": {
        "types": [
          "SCA"
        ]
      },
      "project": {},
      "branch": {}
    })",
                   .adapters = {entry("Set Morvane Project Name", "morvane.connect.project.name", slugJson),
                                entry("Set Morvane Stream Name", "morvane.connect.stream.name", slugJson + "-main"),
                                entry("Set Kestrine Application Name", "kestrine.application.name", slugJson),
                                entry("Set Kestrine Project Name", "kestrine.project.name", slugJson),
                                entry("Set DROVIK Project Name", "drovik.project.name", slugJson)},
                   .stages = {"tessaline", "connect", "kestrine", "drovik"}})});
}

// The orchestrator has put the Kestrine server, an access token and the
// assessment types into the data section; the names are empty.
TEST_F(OstrelleRun, TypicalKestrineRun) {
  // The expected file is spelled out in full instead of being built with fileText, so this case
  // does not depend on the helpers above or on the empty sections they use. Both names are empty,
  // so two entries carry the slug while "application" and "project" stay empty in the data.
  // Without a comment switch the workspace acme does not reach the file.
  check({"typical run",
         {{"BITBUCKET_REPO_SLUG", "payments-api"}, {"BITBUCKET_BRANCH", "main"}, {"BITBUCKET_WORKSPACE", "acme"}},
         R"({"data": {"kestrine": {"serverUrl": "https://kestrine.example.com", "accessToken": "kt-0001",
             "assessment": {"types": ["SAST", "SCA"]}}}})",
         {},
         {},
         0,
         "Kestrine Application Name: \nKestrine Project Name: \nKestrine Assessment Types: [SAST SCA]\n"
         "Kestrine PRComment Enabled: false\nKestrine Branch Name: \n",
         R"({
  "data": {
    "tessaline": {
      "scan": {
        "full": false,
        "failure": {}
      },
      "automation": {
        "prcomment": false
      },
      "fixpr": {
        "enabled": false,
        "createSinglePR": false,
        "filter": {}
      }
    },
    "zelvor": {
      "install": {},
      "execution": {}
    },
    "morvane": {
      "connect": {
        "user": {},
        "project": {},
        "stream": {}
      },
      "install": {},
      "automation": {
        "prcomment": false
      },
      "execution": {}
    },
    "kestrine": {
      "serverUrl": "https://kestrine.example.com",
      "accessToken": "kt-0001",
      "application": {},
      "project": {},
      "assessment": {
        "types": [
          "SAST",
          "SCA"
        ]
      },
      "branch": {},
      "prComment": {
        "enabled": false
      }
    },
    "bitbucket": {
      "api": {
        "token": ""
      },
      "project": {
        "repository": {
          "name": "",
          "branch": {
            "name": ""
          },
          "pull": {
            "number": 0
          }
        }
      },
      "workspace": {}
    },
    "drovik": {
      "assessment": {},
      "project": {},
      "branch": {}
    }
  },
  "adapters": [
    {
      "name": "Set Kestrine Application Name",
      "type": "default",
      "config": {
        "set": {
          "key": "kestrine.application.name",
          "value": "payments-api"
        }
      }
    },
    {
      "name": "Set Kestrine Project Name",
      "type": "default",
      "config": {
        "set": {
          "key": "kestrine.project.name",
          "value": "payments-api"
        }
      }
    }
  ],
  "stages": [
    "kestrine"
  ]
}
)"});
}

// The console and JSON line layouts of a real run, time stamps matched by form.
TEST_F(OstrelleRun, ConsoleLayouts) {
  // The access token is left out so that the run fails and each layout has an error line to show.
  const std::string state =
      R"({"data": {"kestrine": {"serverUrl": "https://kestrine.example.com", "assessment": {"types": ["SAST"]}}}})";
  // A date, a time with exactly four decimals and a zone label without blanks. The label is left
  // open because it depends on the machine.
  const std::string time = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{4} \S+)";
  // This text is used within regular expressions, so the braces around the parameter name are
  // escaped.
  const std::string error =
      "Kestrine Error: \\{VANDREL_KESTRINE_ACCESSTOKEN\\} - required parameter for kestrine is "
      "missing";
  struct Case {
    std::vector<std::string> args;
    // It has to match the whole of standard output, so a missing or additional line fails the
    // case.
    std::string pattern;
  };
  // In this layout the Debug lines appear only with -debug, although the plain runs above show
  // them without that flag. The logger is called ostrelle unless -name gives another name. The
  // JSON form has its members in the fixed order level, logger, msg, time.
  const Case cases[] = {
      {{"-new-log", "state.json"}, time + " \\[ostrelle\\] ERROR: " + error + "\n"},
      {{"-new-log", "-debug", "-name", "x", "state.json"},
       time + " \\[x\\] DEBUG: Kestrine Application Name: \n" + time + " \\[x\\] DEBUG: Kestrine Project Name: \n" +
           time + " \\[x\\] DEBUG: Kestrine Assessment Types: \\[SAST\\]\n" + time +
           " \\[x\\] DEBUG: Kestrine PRComment Enabled: false\n" + time + " \\[x\\] DEBUG: Kestrine Branch Name: \n" +
           time + " \\[x\\] ERROR: " + error + "\n"},
      {{"-new-log", "-json-log", "state.json"},
       R"(\{"level":"error","logger":"ostrelle","msg":")" + error + R"(","time":")" + time + "\"\\}\n"},
  };
  for (const Case& c : cases) {
    // The second argument is enough to tell these cases apart; every case must have at least two.
    SCOPED_TRACE(c.args[1]);
    // The state is written anew for each case because the run before it has saved the file in its
    // own form.
    writeState(state);
    testing::RunResult r = run(c.args, BuildEnv({{"BITBUCKET_REPO_SLUG", "repo"}}));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(std::regex_match(r.stdoutBytes, std::regex(c.pattern))) << r.stdoutBytes;
    EXPECT_EQ(r.stderrBytes, "");
  }
}

// In a root without zone files (TZDIR an empty folder), a TZ that names a
// zone gives the log UTC times labelled UTC, not the zone's name over UTC
// time; a POSIX zone string with an offset keeps its own. (On Windows the
// zone is the system's, whatever TZ says.)
TEST_F(OstrelleRun, ZoneThatCannotBeLoadedLogsUtc) {
#ifdef _WIN32
  GTEST_SKIP() << "the Windows program takes its zone from Windows, not from TZ";
#else
  // The folder lies inside the test's own folder and stays empty, so no zone name can be found in
  // it.
  const fs::path empty = dir_ / "zoneinfo";
  fs::create_directories(empty);
  // The missing access token gives exactly one log line, the error, which is what the pattern
  // `line` needs.
  const std::string state =
      R"({"data": {"kestrine": {"serverUrl": "https://kestrine.example.com", "assessment": {"types": ["SAST"]}}}})";
  struct Case {
    std::string tz, tzdir;
    std::string zones;  // the labels a line may carry, as a regular expression
    int offsets[2];     // the offsets east of UTC in minutes that a time may have
  };
  const std::string zoneinfo = "/usr/share/zoneinfo";
  // POSIX strings count hours west of UTC, so EST5EDT is -300 minutes and <+03>-3 is 180 minutes
  // east. A zone with summer time lists both of its offsets, because the test may run at any time
  // of the year; the others repeat theirs. CET alone has no offset and so is only a zone name,
  // which ends up as UTC here.
  const Case cases[] = {
      {"CET", empty.string(), "UTC", {0, 0}},
      {"Europe/Berlin", empty.string(), "UTC", {0, 0}},
      {":Europe/Berlin", empty.string(), "UTC", {0, 0}},
      {"", empty.string(), "UTC", {0, 0}},
      {"EST5EDT", empty.string(), "EST|EDT", {-300, -240}},
      {"<+03>-3", empty.string(), "\\+03", {180, 180}},
      {"CET-1CEST,M3.5.0,M10.5.0/3", empty.string(), "CET|CEST", {60, 120}},
      {"Europe/Berlin", zoneinfo, "CET|CEST", {60, 120}},
  };
  // Groups 1 to 6 are the date and the time down to the second, group 7 is the zone label. The
  // four decimals are matched but not captured.
  const std::regex line(R"((\d{4})-(\d\d)-(\d\d) (\d\d):(\d\d):(\d\d)\.\d{4} (\S+) \[ostrelle\] ERROR: .*\n)");
  for (const Case& c : cases) {
    SCOPED_TRACE("TZ=" + c.tz + " TZDIR=" + c.tzdir);
    // Only the last case reads the system's zone files; it is passed over on a machine that does
    // not have them.
    if (c.tzdir == zoneinfo && !fs::exists(zoneinfo + "/Europe/Berlin")) continue;
    writeState(state);
    // The clock is read on both sides of the run, so the logged time must fall between the two
    // readings.
    const auto before = std::chrono::system_clock::now();
    testing::RunResult r =
        run({"-new-log", "state.json"}, BuildEnv({{"BITBUCKET_REPO_SLUG", "repo"}, {"TZ", c.tz}, {"TZDIR", c.tzdir}}));
    const auto after = std::chrono::system_clock::now();
    EXPECT_EQ(r.exitCode, 1);
    std::smatch m;
    // The groups are used below, so a mismatch has to end the test. They point into r.stdoutBytes,
    // which must therefore stay alive and unchanged while m is used.
    ASSERT_TRUE(std::regex_match(r.stdoutBytes, m, line)) << r.stdoutBytes;
    EXPECT_TRUE(std::regex_match(m[7].str(), std::regex(c.zones))) << r.stdoutBytes;
    // The time shown, less one of the zone's offsets, is the time of the run.
    using namespace std::chrono;
    // Reads the logged local time as if it were UTC; the zone's offset is taken off in the loop
    // below.
    const sys_seconds shown = sys_days{year{std::stoi(m[1])} / std::stoi(m[2]) / std::stoi(m[3])} +
                              hours{std::stoi(m[4])} + minutes{std::stoi(m[5])} + seconds{std::stoi(m[6])};
    bool inRun = false;
    for (int offset : c.offsets) {
      // Local time is UTC plus the offset: 07:00 shown with an offset of -300 minutes is 12:00
      // UTC.
      const auto utc = shown - minutes{offset};
      // The logged time has lost its fraction, so the start is rounded down to a whole second as
      // well. One more second is allowed on either side.
      inRun = inRun || (utc >= floor<seconds>(before) - 1s && utc <= after + 1s);
    }
    // One fitting offset is enough. The label is checked separately above and is not tied to a
    // particular offset.
    EXPECT_TRUE(inRun) << r.stdoutBytes;
  }
#endif
}

// The model builder refuses the first input without a state tag, tessaline.url:
// the error is logged, nothing is printed as a model and the file is not touched.
TEST_F(OstrelleRun, ModelFails) {
  // Serves both as exact text and within the patterns, where its dot matches any character.
  const std::string line = "add resource 'tessaline.url' to model error: should have state tag";
  const std::string time = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{4} \S+)";
  struct Case {
    std::vector<std::string> args;
    std::string pattern;  // standard output as a regular expression; empty: exactly `line`
  };
  // The outcome does not depend on a state file: without one, or with one that does not exist, the
  // same error comes and no loading error. The -debug flag adds no line, and -json-log changes
  // nothing unless -new-log is given too.
  const Case cases[] = {
      {{"-model"}, ""},
      {{"-model", "state.json"}, ""},
      {{"-model", "-name", "x", "state.json"}, ""},
      {{"-model", "-debug", "-json-log", "missing.json"}, ""},
      {{"-model", "-new-log", "state.json"}, time + " \\[ostrelle\\] ERROR: " + line + "\n"},
      {{"-new-log", "-model", "-name", "x", "state.json"}, time + " \\[x\\] ERROR: " + line + "\n"},
      {{"-model", "-new-log", "-json-log", "state.json"},
       R"(\{"level":"error","logger":"ostrelle","msg":")" + line + R"(","time":")" + time + "\"\\}\n"},
  };
  // This compact text differs from the form the program writes, so any save would show up in the
  // last comparison.
  const std::string state = R"({"data": {"kestrine": {"serverUrl": "https://kestrine.example.com"}}})";
  for (const Case& c : cases) {
    // The whole command line goes into the trace because the first case has a single argument, so
    // picking one by position would not do.
    std::string trace;
    for (const std::string& a : c.args) trace += a + " ";
    SCOPED_TRACE(trace);
    writeState(state);
    testing::RunResult r = run(c.args, BuildEnv({{"BITBUCKET_REPO_SLUG", "repo"}}));
    EXPECT_EQ(r.exitCode, 1);
    if (c.pattern.empty()) {
      // The plain layout has no time stamp, so the output can be compared exactly.
      EXPECT_EQ(r.stdoutBytes, line + "\n");
    } else {
      EXPECT_TRUE(std::regex_match(r.stdoutBytes, std::regex(c.pattern))) << r.stdoutBytes;
    }
    EXPECT_EQ(r.stderrBytes, "");
    EXPECT_EQ(readState(), state);
  }
}

}  // namespace
}  // namespace ostrelle::e2e
