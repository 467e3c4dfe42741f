/*
 * Holds State to its JSON form in both directions, then checks the record description that the
 * codec offers for it. The JSON tests go through encode and decode, which turn a failed codec call
 * into a test failure, and mostly compare whole texts, so a change of key, order or spacing shows
 * up. The description tests start at json::TypeOf<State>() and either follow a list of member
 * names or visit nested records recursively. The tests share only constants and can run in any
 * order.
 */
#include "inputs/inputs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "json/json.h"
#include "state.h"
#include "support/written_text.h"

namespace ostrelle {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

// The written form of an all-empty State (support/written_text.h).
const std::string kEmptyState = testing::Written(testing::EmptyStateJson());

// Every member holding a value, in declaration order.
const std::string kFullState = testing::Written(
    R"({"tessaline":{"url":"https://tessaline","token":"t-token","scan":{"full":true,"failure":{"severities":["MAJOR","minor"]}},"automation":{"prcomment":true},"fixpr":{"enabled":true,"maxCount":3,"createSinglePR":true,"useUpgradeGuidance":["a"],"filter":{"filterSeverities":["CRITICAL"]}}})"
    R"(,"zelvor":{"install":{"directory":"/opt/zelvor"},"execution":{"path":"/opt/zelvor/bin"}})"
    R"(,"morvane":{"connect":{"url":"https://morvane","user":{"name":"me","password":"pw"},"project":{"name":"proj"},"stream":{"name":"str"}},"install":{"directory":"/opt/morvane"},"automation":{"prcomment":true},"execution":{"path":"/opt/morvane/bin"}})"
    R"(,"kestrine":{"serverUrl":"https://kestrine","accessToken":"k-token","application":{"name":"app"},"project":{"name":"kproj"},"assessment":{"types":["SAST","SCA"]},"branch":{"name":"dev"},"prComment":{"enabled":true}})"
    R"(,"bitbucket":{"api":{"token":"bb-token"},"project":{"key":"KEY","repository":{"name":"repo","branch":{"name":"main"},"pull":{"number":-12}}},"workspace":{"id":"ws"}})"
    R"(,"drovik":{"url":"https://drovik","apikey":"d-key","assessment":{"types":["DAST"]},"project":{"name":"dproj","id":9223372036854775807},"branch":{"name":"feature","parent":"main"}}})");

// Records a failure and gives back an empty text when encoding fails, so *out is not read from a
// failed result. The check is an EXPECT because the ASSERT macros return without a value, which a
// function returning a string cannot do.
std::string encode(const State& state) {
  Result<std::string> out = json::EncodeIndented(state);
  EXPECT_TRUE(out.ok()) << out.error().Message();
  return out.ok() ? *out : std::string();
}

// Starts from a default State, so a member the document does not name has its default in the
// result. After an error the test is marked failed but still gets the state as far as it was
// filled.
State decode(const std::string& doc) {
  State state;
  Error err = json::Decode(doc, state);
  EXPECT_FALSE(err) << err.Message();
  return state;
}

TEST(StateJsonTest, EmptyStateWritesEverySectionAndRecord) { EXPECT_EQ(encode(State{}), kEmptyState); }

TEST(StateJsonTest, FullStateReadsAndWritesEveryMemberUnderItsKey) {
  State state = decode(kFullState);
  EXPECT_EQ(state.Tessaline.Fixpr.MaxCount, 3);
  EXPECT_EQ(state.Bitbucket.Project.Repository.Pull.Number, -12);
  // The largest 64-bit signed integer. Read through a double it would round up to
  // 9223372036854775808, so this value shows that the digits are read as an integer.
  EXPECT_EQ(state.Drovik.Project.Id, 9223372036854775807);
  EXPECT_THAT(state.Tessaline.Fixpr.Filter.Severities, ElementsAre("CRITICAL"));
  EXPECT_EQ(state.Zelvor.Execution.Path, "/opt/zelvor/bin");
  // Compares bytes, so the literal above must keep the order in which the members are written as
  // well as their values.
  EXPECT_EQ(encode(state), kFullState);
}

TEST(StateJsonTest, EmptyValuesOfMarkedMembersAreLeftOut) {
  // The documents reach the same text in two ways. A marked value such as maxCount 0 or types null
  // is dropped at the write, while an unmarked one such as number 0 is written, but equals the
  // default that an empty State writes anyway.
  const char* docs[] = {
      // Zero integers with the omit mark, empty lists read as [] or null, empty texts.
      R"({"drovik":{"project":{"id":0,"name":""}},"tessaline":{"fixpr":{"maxCount":0,"useUpgradeGuidance":[]}},
          "kestrine":{"assessment":{"types":[]},"serverUrl":""},"tessaline ":{},
          "zelvor":{"install":{"directory":""}},"morvane":{"connect":{"user":{"password":""}}}})",
      R"({"tessaline":{"scan":{"failure":{"severities":[]}},"fixpr":{"filter":{"filterSeverities":[]}}},
          "drovik":{"assessment":{"types":null}}})",
      // Unmarked members at their empty values are written all the same.
      R"({"bitbucket":{"api":{"token":""},"project":{"repository":{"pull":{"number":0}}}},"tessaline":{"scan":{"full":false}}})",
      "{}",
  };
  for (const char* doc : docs) {
    SCOPED_TRACE(doc);
    EXPECT_EQ(encode(decode(doc)), kEmptyState);
  }
}

TEST(StateJsonTest, DocumentWithOnlyBitbucketKeepsTheOtherSectionsEmpty) {
  // orchestratorOption belongs to no member. It must be read over without an error, and since
  // State has no place for it, the text written later no longer has it.
  State state = decode(R"({"bitbucket":{"api":{"token":"t"},"project":{"key":"K","repository":{"name":"r",
      "branch":{"name":"main"},"pull":{"number":7}}},"workspace":{"id":"w"}},"orchestratorOption":true})");
  EXPECT_EQ(state.Bitbucket.API.Token, "t");
  EXPECT_EQ(state.Bitbucket.Project.Key, "K");
  EXPECT_EQ(state.Bitbucket.Project.Repository.Name, "r");
  EXPECT_EQ(state.Bitbucket.Project.Repository.Branch.Name, "main");
  EXPECT_EQ(state.Bitbucket.Project.Repository.Pull.Number, 7);
  EXPECT_EQ(state.Bitbucket.Workspace.Id, "w");

  std::string written = encode(state);
  EXPECT_EQ(written.find("orchestratorOption"), std::string::npos);
  // These five sections are tagged omitempty and hold nothing here, yet must appear: the mark
  // drops empty texts, zero numbers and empty lists, but not records.
  for (const char* section : {"\"tessaline\"", "\"zelvor\"", "\"morvane\"", "\"kestrine\"", "\"drovik\""}) {
    EXPECT_NE(written.find(section), std::string::npos) << section;
  }
  // With the Bitbucket facts taken away, what is left is the all-empty State.
  state.Bitbucket = {};
  EXPECT_EQ(encode(state), kEmptyState);
}

TEST(StateJsonTest, ReadingKeepsMembersTheDocumentDoesNotMention) {
  State state;
  // Two values are set beforehand: one in the section that the document names, beside the key it
  // gives, and one in a section it leaves out. Both must survive, so decoding a section may not
  // reset it first.
  state.Kestrine.ServerURL = "https://kestrine";
  state.Drovik.Assessment.Types = {"SAST"};
  ASSERT_FALSE(json::Decode(R"({"kestrine":{"accessToken":"k"}})", state));
  EXPECT_EQ(state.Kestrine.ServerURL, "https://kestrine");
  EXPECT_EQ(state.Kestrine.AccessToken, "k");
  EXPECT_THAT(state.Drovik.Assessment.Types, ElementsAre("SAST"));
}

// ---- Record description ---------------------------------------------------------

const json::FieldInfo& field(const json::TypeInfo& type, const std::string& name) {
  for (const json::FieldInfo& f : type.Fields) {
    if (f.Name == name) return f;
  }
  // A name that is not found marks the test failed but still needs a reference to return. The
  // static object outlives the call, and its unset typeRef is what path() stops at.
  ADD_FAILURE() << type.Text << " has no member " << name;
  static const json::FieldInfo none{};
  return none;
}

// The member reached from `type` along declared names.
const json::FieldInfo& path(const json::TypeInfo& type, const std::vector<std::string>& names) {
  // `names` must hold at least one name: f is set only inside the loop and is dereferenced at the
  // end.
  const json::TypeInfo* at = &type;
  const json::FieldInfo* f = nullptr;
  for (const std::string& name : names) {
    f = &field(*at, name);
    // Has to come before Type(), which needs a typeRef. The remaining names are then skipped and
    // the empty description is returned for the caller to check.
    if (!f->typeRef) break;
    at = &f->Type();
  }
  return *f;
}

TEST(StateDescriptionTest, MembersCarryTheirTypeTextsAndTags) {
  const json::TypeInfo& state = json::TypeOf<State>();
  EXPECT_EQ(state.Kind, json::TypeKind::Record);
  EXPECT_EQ(state.Text, "State");
  std::vector<std::pair<std::string, std::string>> sections;
  // ElementsAre below also fixes the order, which is the order of declaration and so the order of
  // the sections in the written text.
  for (const json::FieldInfo& f : state.Fields) sections.emplace_back(f.Name, f.JsonTag);
  EXPECT_THAT(sections, ElementsAre(Pair("Tessaline", "tessaline,omitempty"), Pair("Zelvor", "zelvor,omitempty"),
                                    Pair("Morvane", "morvane,omitempty"), Pair("Kestrine", "kestrine,omitempty"),
                                    Pair("Bitbucket", "bitbucket,omitempty"), Pair("Drovik", "drovik,omitempty")));

  // `path` leads from State to one member, and the two texts are expected of that last member. For
  // example Bitbucket, Project, Repository, Pull, Number ends at an "int" tagged "number", without
  // omitempty, which is why a pull number of 0 is still written.
  struct Case {
    std::vector<std::string> path;
    const char* typeText;
    const char* jsonTag;
  };
  // The type texts are spelled out because they do not follow from the member names: PRComment has
  // the type text inputs.PrComment, and Branch has inputs.branch in lower case.
  const Case cases[] = {
      {{"Tessaline"}, "inputs.Tessaline", "tessaline,omitempty"},
      {{"Bitbucket", "Project", "Repository"}, "inputs.Repository", "repository,omitempty"},
      {{"Bitbucket", "Project", "Repository", "Branch"}, "inputs.branch", "branch,omitempty"},
      {{"Bitbucket", "Project", "Repository", "Pull"}, "inputs.pullRequest", "pull,omitempty"},
      {{"Bitbucket", "Project", "Repository", "Pull", "Number"}, "int", "number"},
      {{"Tessaline", "Scan", "Failure", "Severities"}, "[]string", "severities,omitempty"},
      {{"Tessaline", "Scan", "Full"}, "bool", "full"},
      {{"Tessaline", "Fixpr"}, "inputs.TessalineFixPR", "fixpr,omitempty"},
      {{"Tessaline", "Fixpr", "MaxCount"}, "int", "maxCount,omitempty"},
      {{"Tessaline", "Fixpr", "Filter", "Severities"}, "[]string", "filterSeverities,omitempty"},
      {{"Zelvor", "Install"}, "inputs.DirectoryInfo", "install,omitempty"},
      {{"Zelvor", "Execution"}, "inputs.TessalineExecutionInfo", "execution,omitempty"},
      {{"Morvane", "Install"}, "inputs.InstallDirectoryData", "install,omitempty"},
      {{"Morvane", "Execution"}, "inputs.MorvaneExecutionInfo", "execution,omitempty"},
      {{"Morvane", "Connect", "Stream"}, "inputs.NameData", "stream,omitempty"},
      {{"Kestrine", "Project"}, "inputs.NameInfo", "project,omitempty"},
      {{"Kestrine", "ServerURL"}, "string", "serverUrl,omitempty"},
      {{"Kestrine", "PRComment"}, "inputs.PrComment", "prComment,omitempty"},
      {{"Kestrine", "Assessment"}, "inputs.AssessmentInfo", "assessment,omitempty"},
      {{"Drovik", "Assessment"}, "inputs.AssessmentTypeInfo", "assessment,omitempty"},
      {{"Drovik", "Project", "Id"}, "int", "id,omitempty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.path));
    const json::FieldInfo& f = path(state, c.path);
    // Stops the test before Type() is called on the empty description that a wrong path gives.
    ASSERT_NE(f.typeRef, nullptr);
    EXPECT_EQ(f.Type().Text, c.typeText);
    EXPECT_EQ(f.JsonTag, c.jsonTag);
  }
  const json::TypeInfo& list = path(state, {"Kestrine", "Assessment", "Types"}).Type();
  EXPECT_EQ(list.Kind, json::TypeKind::List);
  EXPECT_EQ(list.Elem().Text, "string");
}

// Collects "Path.To.Member=stateTag" for every tagged member, and notes any record
// that offers description operations.
void walk(const json::TypeInfo& type, const std::string& prefix, std::vector<std::string>& tagged,
          std::set<std::string>& withDescriptions) {
  if (!type.Descriptions.empty()) withDescriptions.insert(type.Text);
  for (const json::FieldInfo& f : type.Fields) {
    // The top level passes an empty prefix, so its names get no leading dot: "Bitbucket", then
    // "Bitbucket.API", then "Bitbucket.API.Token".
    std::string at = prefix.empty() ? f.Name : prefix + "." + f.Name;
    if (!f.StateTag.empty()) tagged.push_back(at + "=" + f.StateTag);
    // Goes down into records held by value, not into those behind a list, map or pointer. A record
    // cannot contain itself by value, so the recursion ends.
    if (f.Type().Kind == json::TypeKind::Record) walk(f.Type(), at, tagged, withDescriptions);
  }
}

TEST(StateDescriptionTest, OnlyTheBitbucketFactsCarryStateTags) {
  std::vector<std::string> tagged;
  std::set<std::string> withDescriptions;
  walk(json::TypeOf<State>(), "", tagged, withDescriptions);
  // The list is complete and in depth-first order of declaration, so a state tag added to another
  // visited member, or members put in another order, must be entered here too.
  EXPECT_THAT(tagged,
              ElementsAre("Bitbucket.API.Token=in,sensitive", "Bitbucket.Project.Key=out",
                          "Bitbucket.Project.Repository.Name=out", "Bitbucket.Project.Repository.Branch.Name=out",
                          "Bitbucket.Project.Repository.Pull.Number=out", "Bitbucket.Workspace.Id=out"));
  EXPECT_TRUE(withDescriptions.empty());
}

}  // namespace
}  // namespace ostrelle
