/*
 * Drives bitbucketAction with a queue that just records, a mock logger and a map in place of the
 * environment, then checks the return code, the log lines, the variables read and the queued
 * entries and stages. The fixture swaps process-wide references before a test and puts them back
 * after it. A test that runs the action several times shares one fixture, so its loop has to clear
 * the logger, the recorded calls, the reads and the state itself wherever it checks them. Queued
 * adapter entries are decoded from their JSON text, so most checks compare fields and
 * EntryTextLayout pins the exact text.
 */
#include "action.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "json/json.h"
#include "log/log.h"

namespace ostrelle {
namespace {

using Texts = std::vector<std::string>;

// The queue operations as the action calls them, in call order.
class RecordingState : public sdk::SDKState {
 public:
  // One record per call with the whole list it was given, so a test can tell one call with two
  // items from two calls with one item.
  struct Call {
    std::string op;
    Texts items;
  };
  // The removing operations are recorded too, which lets stageCalls() assert that the action did
  // not use them.
  void DeQueAdapters(Texts items) override { calls.push_back({"DeQueAdapters", std::move(items)}); }
  void DeQueStages(Texts items) override { calls.push_back({"DeQueStages", std::move(items)}); }
  void QueueUpAdapters(Texts items) override { calls.push_back({"QueueUpAdapters", std::move(items)}); }
  void QueueUpStages(Texts items) override { calls.push_back({"QueueUpStages", std::move(items)}); }
  std::vector<Call> calls;
};

// An adapter entry read back from its JSON text.
struct EntrySet {
  std::string Key;
  std::string Value;
  static constexpr std::string_view TypeText = "EntrySet";
  // The lower-case names are the keys of the entry text, as EntryTextLayout spells them out.
  static constexpr auto Fields() {
    return std::tuple{json::Field("Key", &EntrySet::Key, "key"), json::Field("Value", &EntrySet::Value, "value")};
  }
};
struct EntryConfig {
  EntrySet Set;
  static constexpr std::string_view TypeText = "EntryConfig";
  static constexpr auto Fields() { return std::tuple{json::Field("Set", &EntryConfig::Set, "set")}; }
};
struct Entry {
  std::string Name;
  std::string Type;
  EntryConfig Config;
  static constexpr std::string_view TypeText = "Entry";
  static constexpr auto Fields() {
    return std::tuple{json::Field("Name", &Entry::Name, "name"), json::Field("Type", &Entry::Type, "type"),
                      json::Field("Config", &Entry::Config, "config")};
  }
};

// The level is part of the text because lines() keeps it and strips just the logger's prefix and
// line feed.
constexpr char kNoScan[] =
    "ERROR: Requires at least one scan: (VANDREL_KESTRINE_SERVERURL, VANDREL_MORVANE_CONNECT_URL, "
    "VANDREL_TESSALINE_URL, VANDREL_DROVIK_URL)";

// Runs the action against a recording queue, a recording logger and an
// environment held in `env`; restores the real logger and references afterwards.
class ActionTest : public ::testing::Test {
 protected:
  // Saving has to come before replacing, or TearDown would put the test's own doubles back.
  void SetUp() override {
    savedLogger = log::Current;
    savedGetenv = actionGetenv;
    savedIsEmpty = actionIsEmptyString;
    log::Current = logger;
    actionGetenv = [this](const std::string& name) {
      // The name is noted before the lookup, so a read of an unset variable counts as well. Tests
      // compare this list to prove which variables were read and in what order.
      reads.push_back(name);
      auto it = env.find(name);
      return it == env.end() ? std::string() : it->second;
    };
  }
  // The environment lambda holds `this`, so leaving it in place would let a later caller reach a
  // destroyed fixture.
  void TearDown() override {
    log::Current = savedLogger;
    actionGetenv = savedGetenv;
    actionIsEmptyString = savedIsEmpty;
  }

  // The action receives the fixture's own `data`, so facts it fills in are visible to the test
  // afterwards, and calls from repeated runs pile up in `queue`.
  int run() { return bitbucketAction(queue, data); }

  // Each log line as "LEVEL: message".
  Texts lines() const {
    Texts out;
    for (std::string line : logger->GetLogs()) {
      // Cuts after the first "] ", which ends the logger's prefix. Later brackets belong to the
      // message and survive, as in "Tessaline Failure Severities: [critical major]".
      std::size_t at = line.find("] ");
      line = line.substr(at + 2);
      if (!line.empty() && line.back() == '\n') line.pop_back();
      out.push_back(line);
    }
    return out;
  }
  bool logged(const std::string& line) const {
    Texts all = lines();
    return std::find(all.begin(), all.end(), line) != all.end();
  }

  // Every QueueUpAdapters call must carry exactly one entry; these are the entries in order.
  std::vector<Entry> entries() const {
    std::vector<Entry> out;
    for (const RecordingState::Call& c : queue.calls) {
      if (c.op != "QueueUpAdapters") continue;
      // The count, validity and type checks are non-fatal, so one bad entry is reported with its
      // text and the rest are still decoded. Tests that call entries() or entryNames() get these
      // checks without asking.
      EXPECT_EQ(c.items.size(), 1u);
      for (const std::string& text : c.items) {
        EXPECT_FALSE(json::Validate(text)) << text;
        Entry e;
        EXPECT_FALSE(json::Decode(text, e)) << text;
        EXPECT_EQ(e.Type, "default");
        out.push_back(e);
      }
    }
    return out;
  }
  Texts entryNames() const {
    Texts out;
    for (const Entry& e : entries()) out.push_back(e.Name);
    return out;
  }
  // The stage lists handed to QueueUpStages, one per call.
  std::vector<Texts> stageCalls() const {
    std::vector<Texts> out;
    for (const RecordingState::Call& c : queue.calls) {
      if (c.op == "QueueUpStages") out.push_back(c.items);
      // rfind with position 0 can match at the start alone, so it gives 0 exactly when the name
      // begins with "DeQue". Reading the stage lists therefore also asserts that nothing was taken
      // off the queue.
      EXPECT_NE(c.op.rfind("DeQue", 0), 0u) << c.op;
    }
    return out;
  }
  // The whole state as text, so that comparing it before and after a run shows whether the action
  // changed an encoded field.
  std::string encoded() const { return *json::EncodeIndented(data); }

  // Products configured with inputs that pass validation.
  void configureTessaline() {
    // A non-blank URL is what selects a product; the token then satisfies its validator.
    // Severities, paths and fix-PR options stay unset, which the validator accepts.
    data.Tessaline.Url = "https://tessaline.example";
    data.Tessaline.Token = "tess-token";
  }
  void configureMorvane() {
    data.Morvane.Connect.Url = "https://morvane.example";
    data.Morvane.Connect.User.Name = "user";
    data.Morvane.Connect.User.Password = "secret";
  }
  void configureKestrine() {
    data.Kestrine.ServerURL = "https://kestrine.example";
    data.Kestrine.AccessToken = "kes-token";
    data.Kestrine.Assessment.Types = {"SAST", "SCA"};
  }
  // Project id and name stay unset, so a run with this setup also queues the default project name
  // entry.
  void configureDrovik() {
    data.Drovik.Url = "https://drovik.example";
    data.Drovik.Apikey = "key";
    data.Drovik.Assessment.Types = {"SCA"};
  }
  void setBuildEnv() {
    // Assigning replaces the whole map, so a variable added by an earlier case is gone.
    // BITBUCKET_PR_ID is left out on purpose: tests that need it must add it after this call.
    env = {{"BITBUCKET_REPO_SLUG", "repo"},
           {"BITBUCKET_PROJECT_KEY", "PK"},
           {"BITBUCKET_WORKSPACE", "ws"},
           {"BITBUCKET_BRANCH", "feature"},
           {"BITBUCKET_PR_DESTINATION_BRANCH", "main"}};
  }

  std::shared_ptr<log::MockLogger> logger = std::make_shared<log::MockLogger>();
  RecordingState queue;
  State data;
  std::map<std::string, std::string> env;
  Texts reads;

 private:
  std::shared_ptr<log::Logger> savedLogger;
  decltype(actionGetenv) savedGetenv;
  decltype(actionIsEmptyString) savedIsEmpty;
};

TEST_F(ActionTest, NoConfiguredProductFailsWithTheOneErrorLine) {
  // White space counts as no URL, including the last item, which holds two non-ASCII space
  // characters in UTF-8.
  for (const char* url : {"", " ", "\t\n ", "\xc2\xa0\xe3\x80\x80"}) {
    SCOPED_TRACE(::testing::PrintToString(url));
    logger->Reset();
    queue.calls.clear();
    data = State{};
    data.Tessaline.Url = data.Morvane.Connect.Url = data.Kestrine.ServerURL = data.Drovik.Url = url;
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(lines(), Texts{kNoScan});
    EXPECT_TRUE(queue.calls.empty());
  }
}

TEST_F(ActionTest, EmptinessTestsGoThroughTheReplaceableReference) {
  // The double adds "none" to the real rule. The run can fail here only if the action asks the
  // replaceable reference, since "none" is otherwise an ordinary non-blank URL.
  actionIsEmptyString = [](const std::string& s) { return s == "none" || utility::IsEmptyString(s); };
  configureDrovik();
  data.Drovik.Url = "none";
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(lines(), Texts{kNoScan});
}

// The environment offers pull request 99 and other names, yet the loaded values must survive.
// Equal encodings before and after, plus an empty read list, prove that the variables were not
// consulted.
TEST_F(ActionTest, SwitchesOffReadNoVariableAndKeepTheLoadedFacts) {
  setBuildEnv();
  env["BITBUCKET_PR_ID"] = "99";
  configureTessaline();
  data.Bitbucket.Project.Repository.Pull.Number = 7;
  data.Bitbucket.Project.Repository.Name = "loaded";
  data.Bitbucket.Project.Key = "LK";
  data.Bitbucket.Workspace.Id = "lws";
  std::string before = encoded();
  EXPECT_EQ(run(), 0);
  EXPECT_TRUE(reads.empty()) << ::testing::PrintToString(reads);
  EXPECT_EQ(encoded(), before);
  for (const std::string& line : lines()) EXPECT_EQ(line.find("PR/MR"), std::string::npos) << line;
  EXPECT_TRUE(logged("DEBUG: Bitbucket Repository Name: loaded"));
  EXPECT_EQ(stageCalls(), std::vector<Texts>{{"tessaline"}});
}

TEST_F(ActionTest, AnySwitchFillsThePullRequestFacts) {
  // The switches are tried one at a time, to show that a single one is enough to load the facts,
  // even when its own product has no URL and is not run.
  std::vector<std::pair<const char*, std::function<void(State&)>>> switches = {
      {"tessaline.automation.prcomment", [](State& s) { s.Tessaline.Automation.Prcomment = true; }},
      {"morvane.automation.prcomment", [](State& s) { s.Morvane.Automation.Prcomment = true; }},
      {"kestrine.prComment.enabled", [](State& s) { s.Kestrine.PRComment.Enabled = true; }},
  };
  // Unset and empty both give 0. A sign is accepted, "007" is read as decimal 7, and the last two
  // rows are the limits of a signed 64-bit integer.
  struct Id {
    std::optional<std::string> value;
    std::int64_t number;
  } ids[] = {{std::nullopt, 0},
             {"", 0},
             {"12", 12},
             {"-5", -5},
             {"+3", 3},
             {"007", 7},
             {"9223372036854775807", INT64_MAX},
             {"-9223372036854775808", INT64_MIN}};
  for (const auto& [name, turnOn] : switches) {
    for (const Id& id : ids) {
      SCOPED_TRACE(std::string(name) + " with BITBUCKET_PR_ID=" + id.value.value_or("(unset)"));
      logger->Reset();
      queue.calls.clear();
      reads.clear();
      data = State{};
      // Starting from 55 makes the 0 rows meaningful: a result of 0 must have been written by the
      // run and cannot be a leftover default.
      data.Bitbucket.Project.Repository.Pull.Number = 55;
      setBuildEnv();
      if (id.value) env["BITBUCKET_PR_ID"] = *id.value;
      turnOn(data);
      configureDrovik();  // Drovik has no pull-request rule of its own
      EXPECT_EQ(run(), 0);
      EXPECT_EQ(data.Bitbucket.Project.Repository.Pull.Number, id.number);
      EXPECT_EQ(data.Bitbucket.Project.Repository.Name, "repo");
      EXPECT_EQ(data.Bitbucket.Project.Key, "PK");
      EXPECT_EQ(data.Bitbucket.Workspace.Id, "ws");
      // BITBUCKET_BRANCH is set to "feature", but the comment switches do not load the branch; the
      // fix-PR path does that.
      EXPECT_EQ(data.Bitbucket.Project.Repository.Branch.Name, "");
      Texts first = lines();
      // Keeps the opening lines and drops Drovik's. Should fewer than three be logged, resize pads
      // with empty strings and the comparison fails instead of reading past the end.
      first.resize(3);
      EXPECT_EQ(first, (Texts{"DEBUG: Bitbucket PR/MR Number: " + std::to_string(id.number),
                              "DEBUG: Bitbucket Project Key: PK", "DEBUG: Bitbucket Workspace Id: ws"}));
      Texts firstReads = reads;
      // Drovik reads the slug again later, so just the first four reads belong to the pull request
      // facts.
      firstReads.resize(4);
      EXPECT_EQ(firstReads,
                (Texts{"BITBUCKET_PR_ID", "BITBUCKET_REPO_SLUG", "BITBUCKET_PROJECT_KEY", "BITBUCKET_WORKSPACE"}));
    }
  }
}

TEST_F(ActionTest, AnInvalidPullRequestNumberStopsBeforeAnyProduct) {
  // Two kinds of failure are told apart: text that is not a plain decimal number, and a number
  // outside 64 bits. The range rows start one past each limit, so 9223372036854775808 fails where
  // ...807 is accepted above. Blanks around the digits are not trimmed, and the tab is shown
  // escaped in the message.
  struct Case {
    std::string id;
    std::string message;
  } cases[] = {
      {"x", "strconv.ParseInt: parsing \"x\": invalid syntax"},
      {"12a", "strconv.ParseInt: parsing \"12a\": invalid syntax"},
      {" 12", "strconv.ParseInt: parsing \" 12\": invalid syntax"},
      {"12 ", "strconv.ParseInt: parsing \"12 \": invalid syntax"},
      {"+", "strconv.ParseInt: parsing \"+\": invalid syntax"},
      {"0x1A", "strconv.ParseInt: parsing \"0x1A\": invalid syntax"},
      {"1_000", "strconv.ParseInt: parsing \"1_000\": invalid syntax"},
      {"1.5", "strconv.ParseInt: parsing \"1.5\": invalid syntax"},
      {"\t", "strconv.ParseInt: parsing \"\\t\": invalid syntax"},
      {"9223372036854775808", "strconv.ParseInt: parsing \"9223372036854775808\": value out of range"},
      {"-9223372036854775809", "strconv.ParseInt: parsing \"-9223372036854775809\": value out of range"},
      {"123456789012345678901234567890",
       "strconv.ParseInt: parsing \"123456789012345678901234567890\": value out of range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    logger->Reset();
    queue.calls.clear();
    data = State{};
    setBuildEnv();
    // Must follow setBuildEnv(), which would otherwise wipe it.
    env["BITBUCKET_PR_ID"] = c.id;
    data.Kestrine.PRComment.Enabled = true;
    data.Bitbucket.Project.Repository.Pull.Number = 8;
    configureKestrine();
    configureMorvane();
    std::string before = encoded();
    EXPECT_EQ(run(), 1);
    // A single line means that no product was reached, although two are configured. The unchanged
    // encoding shows that the slug, key and workspace are not stored either when the number is
    // bad.
    EXPECT_EQ(lines(), Texts{"ERROR: Invalid PR Number: " + c.message});
    EXPECT_EQ(encoded(), before);
    EXPECT_TRUE(queue.calls.empty());
  }
}

// Fix PR needs the branch but not the number: the environment says 5, and the loaded 3 has to
// stay.
TEST_F(ActionTest, TessalineFixPrFillsTheBuildFactsWithoutThePullNumber) {
  setBuildEnv();
  env["BITBUCKET_PR_ID"] = "5";
  configureTessaline();
  data.Tessaline.Fixpr.Enabled = true;
  // With fix PR on, a blank token would make the Tessaline validator fail before the facts could
  // be checked.
  data.Bitbucket.API.Token = "bb";
  data.Bitbucket.Project.Repository.Pull.Number = 3;
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(reads, (Texts{"BITBUCKET_REPO_SLUG", "BITBUCKET_PROJECT_KEY", "BITBUCKET_BRANCH", "BITBUCKET_WORKSPACE"}));
  EXPECT_EQ(data.Bitbucket.Project.Repository.Pull.Number, 3);
  EXPECT_EQ(data.Bitbucket.Project.Repository.Name, "repo");
  EXPECT_EQ(data.Bitbucket.Project.Key, "PK");
  EXPECT_EQ(data.Bitbucket.Project.Repository.Branch.Name, "feature");
  EXPECT_EQ(data.Bitbucket.Workspace.Id, "ws");
  Texts all = lines();
  // Guards the iterator arithmetic below, which needs at least four lines.
  ASSERT_GE(all.size(), 4u);
  Texts last(all.end() - 4, all.end());
  EXPECT_EQ(last, (Texts{"DEBUG: Bitbucket Repository Name: repo", "DEBUG: Bitbucket Branch Name: feature",
                         "DEBUG: Bitbucket Project Key: PK", "DEBUG: Bitbucket Workspace Id: ws"}));
}

TEST_F(ActionTest, MorvaneDefaultNames) {
  // The default stream is the slug, a dash and a branch: the destination branch when
  // BITBUCKET_PR_ID is non-empty, otherwise the build branch. So id "4" gives "repo-main" and no
  // id gives "repo-feature", whatever the comment switch says. A given project name does not enter
  // it: "proj" still leads to "repo-main". The id " " counts as set, while a project or stream
  // name of white space counts as missing.
  struct Case {
    const char* name;
    std::optional<std::string> prId;
    bool prComment;
    std::string project, stream;  // the record's names
    Texts expected;               // "name|key|value" of each entry
  } cases[] = {
      {"pull request set",
       "4",
       false,
       "",
       "",
       {"Set Morvane Project Name|morvane.connect.project.name|repo",
        "Set Morvane Stream Name|morvane.connect.stream.name|repo-main"}},
      {"no pull request",
       std::nullopt,
       false,
       "",
       "",
       {"Set Morvane Project Name|morvane.connect.project.name|repo",
        "Set Morvane Stream Name|morvane.connect.stream.name|repo-feature"}},
      {"no pull request, switch on",
       std::nullopt,
       true,
       "",
       "",
       {"Set Morvane Project Name|morvane.connect.project.name|repo",
        "Set Morvane Stream Name|morvane.connect.stream.name|repo-feature"}},
      {"pull request id of a blank is set",
       " ",
       false,
       " ",
       "",
       {"Set Morvane Project Name|morvane.connect.project.name|repo",
        "Set Morvane Stream Name|morvane.connect.stream.name|repo-main"}},
      {"project given", "4", false, "proj", "\t", {"Set Morvane Stream Name|morvane.connect.stream.name|repo-main"}},
      {"both given", "4", false, "proj", "str", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    logger->Reset();
    queue.calls.clear();
    data = State{};
    setBuildEnv();
    if (c.prId) env["BITBUCKET_PR_ID"] = *c.prId;
    configureMorvane();
    data.Morvane.Automation.Prcomment = c.prComment;
    // Needed by the row with the comment switch on, whose validator rejects a blank Bitbucket
    // token.
    data.Bitbucket.API.Token = "bb";
    data.Morvane.Connect.Project.Name = c.project;
    data.Morvane.Connect.Stream.Name = c.stream;
    // A blank pull request id is only parsed when a switch is on; this case has none.
    EXPECT_EQ(run(), 0);
    Texts got;
    // Flattens an entry to one string, so that a mismatch prints its name, key and value together.
    for (const Entry& e : entries()) got.push_back(e.Name + "|" + e.Config.Set.Key + "|" + e.Config.Set.Value);
    EXPECT_EQ(got, c.expected);
    // Defaults travel only in the entries.
    EXPECT_EQ(data.Morvane.Connect.Project.Name, c.project);
    EXPECT_EQ(data.Morvane.Connect.Stream.Name, c.stream);
    EXPECT_EQ(stageCalls(), std::vector<Texts>{{"connect"}});
  }
}

// No variable is set, so the stream default shrinks to its bare dash between an empty slug and an
// empty branch. The values come in the order Morvane project, Morvane stream, Kestrine
// application, Kestrine project, and the run still succeeds.
TEST_F(ActionTest, UnsetVariablesGiveEmptyDefaults) {
  configureMorvane();
  configureKestrine();
  EXPECT_EQ(run(), 0);
  Texts values;
  for (const Entry& e : entries()) values.push_back(e.Config.Set.Value);
  EXPECT_EQ(values, (Texts{"", "-", "", ""}));
}

TEST_F(ActionTest, AFailingValidatorKeepsWhatWasQueuedAndStops) {
  // Products run in the order Tessaline, Morvane, Kestrine, Drovik, so each row lists what was
  // queued up to the failure. Morvane and Kestrine queue their defaults before validating, which
  // is why their own entries appear in their own rows. Drovik validates first and adds none.
  struct Case {
    const char* name;
    std::function<void(State&)> breakIt;
    std::string error;
    Texts entries;
  } cases[] = {
      {"tessaline",
       [](State& s) { s.Tessaline.Token.assign(2, ' '); },
       "ERROR: Tessaline Error: {VANDREL_TESSALINE_TOKEN} - required parameter for tessaline is missing",
       {}},
      {"morvane",
       [](State& s) {
         // Two credentials are blanked to show that they are reported together in one message.
         s.Morvane.Connect.User.Name = "";
         s.Morvane.Connect.User.Password = "";
       },
       "ERROR: Morvane Error: {VANDREL_MORVANE_CONNECT_USER_NAME,VANDREL_MORVANE_CONNECT_USER_PASSWORD} - required "
       "parameter for morvane is missing",
       {"Set Morvane Project Name", "Set Morvane Stream Name"}},
      {"kestrine",
       [](State& s) { s.Kestrine.Assessment.Types = {"SAST,SCA"}; },
       "ERROR: Kestrine Error: invalid value for VANDREL_KESTRINE_ASSESSMENT_TYPES",
       {"Set Morvane Project Name", "Set Morvane Stream Name", "Set Kestrine Application Name",
        "Set Kestrine Project Name"}},
      {"drovik",
       [](State& s) { s.Drovik.Apikey = ""; },
       "ERROR: DROVIK Error: {VANDREL_DROVIK_APIKEY} - required parameter for DROVIK is missing",
       {"Set Morvane Project Name", "Set Morvane Stream Name", "Set Kestrine Application Name",
        "Set Kestrine Project Name"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    logger->Reset();
    queue.calls.clear();
    data = State{};
    setBuildEnv();
    configureTessaline();
    configureMorvane();
    configureKestrine();
    configureDrovik();
    // Has to run after the configure calls, which would overwrite the damage.
    c.breakIt(data);
    EXPECT_EQ(run(), 1);
    // Stops the test here when nothing was logged, since back() on an empty vector is undefined.
    ASSERT_FALSE(lines().empty());
    EXPECT_EQ(lines().back(), c.error);
    EXPECT_EQ(entryNames(), c.entries);
    // Stages are queued once every configured product has passed, so a failure leaves none behind
    // even when earlier products were fine.
    EXPECT_TRUE(stageCalls().empty());
  }
}

TEST_F(ActionTest, DrovikProjectNameEntry) {
  // The default name is queued when the id is 0 and the name is blank. Any other id suppresses it,
  // -1 included, and so does a given name.
  struct Case {
    std::int64_t id;
    std::string name;
    bool entry;
  } cases[] = {{42, "", false}, {0, "   ", true}, {0, "", true}, {0, "given", false}, {-1, "", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "id " << c.id << " name '" << c.name << "'");
    queue.calls.clear();
    data = State{};
    setBuildEnv();
    configureDrovik();
    data.Drovik.Project.Id = c.id;
    data.Drovik.Project.Name = c.name;
    EXPECT_EQ(run(), 0);
    std::vector<Entry> got = entries();
    // Fatal on purpose: got[0] below must exist.
    ASSERT_EQ(got.size(), c.entry ? 1u : 0u);
    if (c.entry) {
      EXPECT_EQ(got[0].Name, "Set DROVIK Project Name");
      EXPECT_EQ(got[0].Config.Set.Key, "drovik.project.name");
      EXPECT_EQ(got[0].Config.Set.Value, "repo");
    }
  }
}

// Complements the failure table: with no assessment types Drovik stops before it even reads the
// slug, so both the read list and the queue stay empty.
TEST_F(ActionTest, DrovikValidatesBeforeReadingOrQueuing) {
  configureDrovik();
  data.Drovik.Assessment.Types = {};
  EXPECT_EQ(run(), 1);
  EXPECT_TRUE(reads.empty());
  EXPECT_TRUE(queue.calls.empty());
  EXPECT_EQ(lines(), Texts{"ERROR: DROVIK Error: {VANDREL_DROVIK_ASSESSMENT_TYPES} - required parameter for DROVIK "
                           "is missing"});
}

TEST_F(ActionTest, AllFourProductsQueueEntriesThenOneStageList) {
  setBuildEnv();
  configureTessaline();
  configureMorvane();
  configureKestrine();
  configureDrovik();
  EXPECT_EQ(run(), 0);
  // Tessaline contributes a stage but no entry, hence five entries for four products.
  EXPECT_EQ(entryNames(), (Texts{"Set Morvane Project Name", "Set Morvane Stream Name", "Set Kestrine Application Name",
                                 "Set Kestrine Project Name", "Set DROVIK Project Name"}));
  std::vector<Entry> got = entries();
  Texts keys;
  for (const Entry& e : got) keys.push_back(e.Config.Set.Key);
  EXPECT_EQ(keys, (Texts{"morvane.connect.project.name", "morvane.connect.stream.name", "kestrine.application.name",
                         "kestrine.project.name", "drovik.project.name"}));
  ASSERT_FALSE(queue.calls.empty());
  // The stage list has to be the last call, after the entries, and it is a single call naming the
  // four stages. Morvane's stage is called "connect".
  EXPECT_EQ(queue.calls.back().op, "QueueUpStages");
  EXPECT_EQ(stageCalls(), (std::vector<Texts>{{"tessaline", "connect", "kestrine", "drovik"}}));
}

TEST_F(ActionTest, StageListKeepsTheFixedOrderForAnySubset) {
  // Configured in the reverse of the expected order, though the result depends on the action's
  // fixed order and not on these calls.
  configureKestrine();
  configureTessaline();
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(stageCalls(), (std::vector<Texts>{{"tessaline", "kestrine"}}));
}

TEST_F(ActionTest, EntriesStayValidJsonForAnySlug) {
  // Slugs that would break entry text built by plain concatenation: quotes, a backslash, control
  // characters, markup characters and a non-ASCII letter. Each must come back unchanged after
  // decoding.
  for (std::string slug : {"say \"hi\"", "back\\slash", "ctl\x01\n\t", "<&>", "caf\xc3\xa9"}) {
    SCOPED_TRACE(::testing::PrintToString(slug));
    queue.calls.clear();
    data = State{};
    setBuildEnv();
    env["BITBUCKET_REPO_SLUG"] = slug;
    configureMorvane();
    configureKestrine();
    configureDrovik();
    EXPECT_EQ(run(), 0);
    std::vector<Entry> got = entries();  // validates and decodes each
    ASSERT_EQ(got.size(), 5u);
    // Indexes follow the queue order: 0 and 1 are Morvane's project and stream, 2 and 3
    // Kestrine's, 4 Drovik's project.
    EXPECT_EQ(got[0].Config.Set.Value, slug);
    EXPECT_EQ(got[1].Config.Set.Value, slug + "-feature");
    EXPECT_EQ(got[4].Config.Set.Value, slug);
  }
  {
    SCOPED_TRACE("invalid UTF-8");
    queue.calls.clear();
    // A lone 0xff byte cannot occur in UTF-8, so it is the one input that does not come back as
    // given: the entry holds U+FFFD, the bytes ef bf bd, in its place. The rest of the environment
    // remains from the last loop pass.
    env["BITBUCKET_REPO_SLUG"] = "a\xff";
    data = State{};
    configureKestrine();
    EXPECT_EQ(run(), 0);
    std::vector<Entry> got = entries();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].Config.Set.Value, "a\xef\xbf\xbd");
  }
}

// Pins the text itself, which decoding would hide: tab indentation, key order, no final line feed,
// and a slug whose quotes and backslash are escaped.
TEST_F(ActionTest, EntryTextLayout) {
  env["BITBUCKET_REPO_SLUG"] = "my \"repo\"\\";
  configureKestrine();
  // Giving the application name leaves one default entry, so the two recorded calls are that entry
  // and the stage list.
  data.Kestrine.Application.Name = "app";
  EXPECT_EQ(run(), 0);
  ASSERT_EQ(queue.calls.size(), 2u);
  EXPECT_EQ(queue.calls[0].items, Texts{"{\n"
                                        "\t\"name\": \"Set Kestrine Project Name\",\n"
                                        "\t\"type\": \"default\",\n"
                                        "\t\"config\": {\n"
                                        "\t\t\"set\": {\n"
                                        "\t\t\t\"key\": \"kestrine.project.name\",\n"
                                        "\t\t\t\"value\": \"my \\\"repo\\\"\\\\\"\n"
                                        "\t\t}\n"
                                        "\t}\n"
                                        "}"});
  EXPECT_EQ(reads, Texts{"BITBUCKET_REPO_SLUG"});
}

TEST_F(ActionTest, VariablesAreReadOnlyWhereNeeded) {
  // With both names given, Morvane reads nothing, not even the pull request id. Kestrine and
  // Drovik still read the slug once, although the names or the id are given.
  struct Case {
    const char* name;
    std::function<void(State&)> setUp;
    Texts reads;
  } cases[] = {
      {"morvane with names",
       [](State& s) {
         s.Morvane.Connect.Url = "u";
         s.Morvane.Connect.User.Name = "n";
         s.Morvane.Connect.User.Password = "p";
         s.Morvane.Connect.Project.Name = "proj";
         s.Morvane.Connect.Stream.Name = "str";
       },
       {}},
      {"kestrine with names",
       [](State& s) {
         s.Kestrine.ServerURL = "u";
         s.Kestrine.AccessToken = "t";
         s.Kestrine.Assessment.Types = {"SAST"};
         s.Kestrine.Application.Name = "a";
         s.Kestrine.Project.Name = "p";
       },
       {"BITBUCKET_REPO_SLUG"}},
      {"drovik with id",
       [](State& s) {
         s.Drovik.Url = "u";
         s.Drovik.Apikey = "k";
         s.Drovik.Assessment.Types = {"SCA"};
         s.Drovik.Project.Id = 42;
       },
       {"BITBUCKET_REPO_SLUG"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this the reads of earlier rows would be counted again; the queue and logger are not
    // checked here and may pile up.
    reads.clear();
    data = State{};
    c.setUp(data);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(reads, c.reads);
  }
}

TEST_F(ActionTest, ListsPrintInBrackets) {
  configureTessaline();
  configureDrovik();
  data.Drovik.Assessment.Types = {"SCA", "SAST"};
  EXPECT_EQ(run(), 0);
  // Elements are separated by a space with no comma, and an empty list still prints its brackets.
  EXPECT_TRUE(logged("DEBUG: Tessaline Failure Severities: []"));
  EXPECT_TRUE(logged("DEBUG: DROVIK Assessment Types: [SCA SAST]"));
}

TEST_F(ActionTest, DebugLinesOfAFullRun) {
  setBuildEnv();
  env["BITBUCKET_PR_ID"] = "17";
  configureTessaline();
  configureMorvane();
  configureKestrine();
  configureDrovik();
  data.Tessaline.Automation.Prcomment = true;
  data.Morvane.Automation.Prcomment = true;
  data.Kestrine.PRComment.Enabled = true;
  data.Bitbucket.API.Token = "bb";
  // The comment switches fill in name, key and workspace but not the branch, and fix PR is off, so
  // this loaded value must reach the log in place of "feature".
  data.Bitbucket.Project.Repository.Branch.Name = "loaded-branch";
  data.Tessaline.Scan.Full = true;
  data.Tessaline.Scan.Failure.Severities = {"critical", "major"};
  // Logged as given: with fix PR off, and below zero besides, it cannot clash with the single-PR
  // option.
  data.Tessaline.Fixpr.MaxCount = -2;
  // The paths have to exist, because the validators look them up; the source tree is a place known
  // to be there during the test.
  data.Zelvor.Execution.Path = OSTRELLE_TEST_SOURCE_DIR "/src";
  data.Morvane.Execution.Path = OSTRELLE_TEST_SOURCE_DIR;
  data.Morvane.Install.Directory = OSTRELLE_TEST_SOURCE_DIR "/tests";
  data.Morvane.Connect.Stream.Name = "stream";
  data.Kestrine.Project.Name = "kp";
  data.Kestrine.Branch.Name = "kb";
  data.Drovik.Project.Name = "dp";
  data.Drovik.Project.Id = 9;
  data.Drovik.Branch.Name = "db";
  data.Drovik.Branch.Parent = "dparent";
  EXPECT_EQ(run(), 0);
  // The full list fixes both wording and order. Morvane's project name prints blank because the
  // log shows the record, while the default "repo" travels in the entry. The two execution paths
  // set above are logged once with their product and again at the end.
  EXPECT_EQ(lines(), (Texts{
                         "DEBUG: Bitbucket PR/MR Number: 17",
                         "DEBUG: Bitbucket Project Key: PK",
                         "DEBUG: Bitbucket Workspace Id: ws",
                         "DEBUG: Tessaline Failure Severities: [critical major]",
                         "DEBUG: Tessaline Install Directory: ",
                         "DEBUG: Tessaline Full Scan: true",
                         "DEBUG: Tessaline PRComment Enabled: true",
                         "DEBUG: Tessaline FixPR Enabled: false",
                         "DEBUG: Tessaline create single PR: false",
                         "DEBUG: Tessaline FixPR max count: -2",
                         "DEBUG: Tessaline Execution Path: " OSTRELLE_TEST_SOURCE_DIR "/src",
                         "DEBUG: Bitbucket Repository Name: repo",
                         "DEBUG: Bitbucket Branch Name: loaded-branch",
                         "DEBUG: Bitbucket Project Key: PK",
                         "DEBUG: Bitbucket Workspace Id: ws",
                         "DEBUG: Morvane Connect Stream Name: stream",
                         "DEBUG: Morvane Connect Project Name: ",
                         "DEBUG: Morvane Install Directory: " OSTRELLE_TEST_SOURCE_DIR "/tests",
                         "DEBUG: Morvane PRComment Enabled : true",
                         "DEBUG: Morvane Execution Path: " OSTRELLE_TEST_SOURCE_DIR,
                         "DEBUG: Kestrine Application Name: ",
                         "DEBUG: Kestrine Project Name: kp",
                         "DEBUG: Kestrine Assessment Types: [SAST SCA]",
                         "DEBUG: Kestrine PRComment Enabled: true",
                         "DEBUG: Kestrine Branch Name: kb",
                         "DEBUG: DROVIK Assessment Types: [SCA]",
                         "DEBUG: DROVIK Project Name: dp",
                         "DEBUG: DROVIK Project Id: 9",
                         "DEBUG: DROVIK Branch Name: db",
                         "DEBUG: DROVIK Parent Branch Name: dparent",
                         "DEBUG: Morvane Execution Path: " OSTRELLE_TEST_SOURCE_DIR,
                         "DEBUG: Tessaline Execution Path: " OSTRELLE_TEST_SOURCE_DIR "/src",
                     }));
  // The given stream, Kestrine project and Drovik values suppress their defaults, which leaves two
  // of the five possible entries.
  EXPECT_EQ(entryNames(), (Texts{"Set Morvane Project Name", "Set Kestrine Application Name"}));
  ASSERT_FALSE(entries().empty());
  EXPECT_EQ(entries()[0].Config.Set.Value, "repo");
}

}  // namespace
}  // namespace ostrelle
