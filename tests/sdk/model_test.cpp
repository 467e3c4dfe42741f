// The adapter model builder over small records: walk order, resources, compound
// types, tag handling, warnings, type names and the model's JSON form.
#include "sdk/model.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <set>

#include "inputs/inputs.h"
#include "json/json.h"
#include "log/log.h"
#include "platform/platform.h"
#include "state.h"
#include "support/written_text.h"

namespace ostrelle::sdk {
namespace {

using json::Field;
using json::TypeOf;
using Strings = std::vector<std::string>;

// ---- Records ------------------------------------------------------------------

struct BitbucketOnly {
  // Record without a state tag of its own, so the builder walks into it and the resources come
  // from the tags further down. It sits under a first-level field because the root may hold no
  // plain fields itself.
  inputs::Bitbucket Bitbucket;
  static constexpr std::string_view TypeText = "test.BitbucketOnly";
  static constexpr auto Fields() { return std::tuple{Field("Bitbucket", &BitbucketOnly::Bitbucket, "bitbucket")}; }
};

// Smallest record the walk can find a resource in: one string tagged out. It has no description
// method, so describing V logs a warning and leaves the description empty.
struct Leaf {
  std::string V;
  static constexpr std::string_view TypeText = "test.Leaf";
  static constexpr auto Fields() { return std::tuple{Field("V", &Leaf::V, "v", "out")}; }
};

// Covers the three description outcomes in one record: X has a usable method, Y has one with the
// wrong signature, and Inner has none. Y is tagged with "sensitive" alone, which is enough inside
// a compound type, where the state type is ignored, but would fail for a resource.
struct B {
  std::string X, Y;
  Leaf Inner;
  std::string XDesc() const { return "the x"; }
  // The int parameter makes this a wrong signature. It still compiles and can be registered
  // through Describe; the mismatch only shows up as an error when the description of Y is looked
  // up, so the text "never" must not reach a model.
  std::string YDesc(int) const { return "never"; }
  static std::map<std::string, json::DescriptionOp> Descriptions() {
    return {{"XDesc", json::Describe(&B::XDesc)}, {"YDesc", json::Describe(&B::YDesc)}};
  }
  static constexpr std::string_view TypeText = "test.B";
  static constexpr auto Fields() {
    return std::tuple{Field("X", &B::X, "x", "in"), Field("Y", &B::Y, "y", "sensitive"),
                      Field("Inner", &B::Inner, "inner")};
  }
};

// The record field Bv stands between two plain fields on purpose: the expected input order r.a,
// r.c, r.b.* shows that declaration order alone does not decide the output. The member is called
// Bv, but it is published under the field name B, and that name appears in the warnings.
struct R {
  std::string A;
  B Bv;
  std::string C;
  std::string ADesc() const { return "the a"; }
  // Wrong by its return type, where YDesc of B is wrong by its parameter. Both have to give the
  // same kind of "wrong signature" warning.
  std::int64_t CDesc() const { return 0; }
  static std::map<std::string, json::DescriptionOp> Descriptions() {
    return {{"ADesc", json::Describe(&R::ADesc)}, {"CDesc", json::Describe(&R::CDesc)}};
  }
  static constexpr std::string_view TypeText = "test.R";
  static constexpr auto Fields() {
    return std::tuple{Field("A", &R::A, "a", "in"), Field("B", &R::Bv, "b", "in"), Field("C", &R::C, "c", "in")};
  }
};

// Puts R below an untagged first-level field, since A and C would be refused as first-level
// resources if R were the root. The key "r" becomes the first path segment, as in r.a.
struct RRoot {
  R Rv;
  static constexpr std::string_view TypeText = "test.RRoot";
  static constexpr auto Fields() { return std::tuple{Field("R", &RRoot::Rv, "r")}; }
};

// One first-level field Value under Key with the state tag Tag.
template <std::size_t N>
struct Lit {
  // N counts the terminating zero of the literal, so "in" gives N = 3 and s can be read as an
  // ordinary C string. The array must stay public, because a class type used as a template
  // argument may have only public members.
  char s[N];
  constexpr Lit(const char (&k)[N]) {  // NOLINT: implicit by design
    // Copies the terminating zero too. The string_view built from s in Fields() finds its length
    // by that zero.
    for (std::size_t i = 0; i < N; ++i) s[i] = k[i];
  }
};

// Lets a test spell a whole root in its template arguments: One<"items", std::vector<Item>, "in">
// is a root with one field, key items and state tag in. Nesting One inside One adds a path segment
// for each level. The default Tag leaves the field untagged.
template <Lit Key, class T, Lit Tag = "">
struct One {
  T Value;
  static constexpr std::string_view TypeText = "test.One";
  static constexpr auto Fields() {
    // The views point into the template arguments themselves, which have static storage, so they
    // stay valid after Fields() returns.
    return std::tuple{Field("Value", &One::Value, std::string_view(Key.s), std::string_view(Tag.s))};
  }
};

// List element with a nested list. Leaves has no state tag, which is an error when such a list is
// met in the ordinary walk but is accepted below a tagged list.
struct Item {
  std::string Name;
  std::vector<Leaf> Leaves;
  static constexpr std::string_view TypeText = "test.Item";
  static constexpr auto Fields() {
    return std::tuple{Field("Name", &Item::Name, "name", "out"), Field("Leaves", &Item::Leaves, "leaves")};
  }
};

struct Server {
  std::string Url;
  static constexpr std::string_view TypeText = "test.Server";
  static constexpr auto Fields() { return std::tuple{Field("Url", &Server::Url, "url", "in")}; }
};

// TypeText spells out an unnamed struct, so there is no type name to take over and the builder has
// to form one from the field's path. The same record therefore gets a different name for each path
// that leads to it.
struct Inline {
  std::string V;
  static constexpr std::string_view TypeText = "struct { V string }";
  static constexpr auto Fields() { return std::tuple{Field("V", &Inline::V, "v", "out")}; }
};

struct X {
  Inline In;
  static constexpr std::string_view TypeText = "test.X";
  static constexpr auto Fields() { return std::tuple{Field("In", &X::In, "in")}; }
};

// Both fields have the type X, so the type entry for X is written twice, from p.one and from
// p.two. The inline record inside X makes the two writes differ.
struct TwoPaths {
  X One, Two;
  static constexpr std::string_view TypeText = "test.TwoPaths";
  static constexpr auto Fields() {
    return std::tuple{Field("One", &TwoPaths::One, "one", "in"), Field("Two", &TwoPaths::Two, "two", "in")};
  }
};

struct Empty {
  static constexpr std::string_view TypeText = "test.Empty";
  static constexpr auto Fields() { return std::tuple{}; }
};

// Contains itself through a tagged list. Below such a list the builder only collects types, and
// Node needs a single type entry, so the recursion can end.
struct Node {
  std::string Name;
  std::vector<Node> Children;
  static constexpr std::string_view TypeText = "test.Node";
  static constexpr auto Fields() {
    return std::tuple{Field("Name", &Node::Name, "name", "out"), Field("Children", &Node::Children, "children", "in")};
  }
};

// Contains itself through an untagged pointer, which the walk follows like a plain record. Every
// step would lead to a longer path, chain.next, chain.next.next and so on, so this has to end in
// an error.
struct Chain {
  std::string Name;
  std::unique_ptr<Chain> Next;
  static constexpr std::string_view TypeText = "test.Chain";
  static constexpr auto Fields() {
    return std::tuple{Field("Name", &Chain::Name, "name", "out"), Field("Next", &Chain::Next, "next")};
  }
};

// ---- Fixture ------------------------------------------------------------------

// Records what the builder logs and fixes the program path.
class ModelTest : public ::testing::Test {
 protected:
  // The logger and the program arguments are process-wide, so both are saved before they are
  // replaced. Saving after the replacement would make TearDown put back the test's own values and
  // leak them into later tests.
  void SetUp() override {
    savedLogger_ = log::Current;
    savedArgs_ = platform::ProcessArgs();
    logger_ = std::make_shared<log::MockLogger>();
    log::Current = logger_;
    // NewAdapterModel takes the file name of the first argument as the command, so fixing the path
    // here makes "ostrelle" the expected command whatever the test binary is called.
    platform::SetProcessArgs({"/opt/vandrel/bin/ostrelle", "state.json"});
  }
  void TearDown() override {
    log::Current = savedLogger_;
    platform::SetProcessArgs(savedArgs_);
  }

  // "LEVEL: message" of each logged line.
  Strings Logged() const {
    Strings out;
    for (const std::string& line : logger_->GetLogs()) {
      // Cuts off everything up to and including the first "] ", so the expected texts need not
      // contain the varying line prefix. The level and the message remain.
      std::string s = line.substr(line.find("] ") + 2);
      if (!s.empty() && s.back() == '\n') s.pop_back();
      out.push_back(s);
    }
    return out;
  }

  // Works on the type description of T alone, so no record value is created. The model is passed
  // by reference and not reset, which lets a test inspect what a failed build left behind; a test
  // that calls this repeatedly on one model sees the results add up.
  template <class T>
  Error Build(AdapterModel& model) {
    return parseStructTagsFromState(model, TypeOf<T>());
  }

  std::shared_ptr<log::MockLogger> logger_;

 private:
  std::shared_ptr<log::Logger> savedLogger_;
  Strings savedArgs_;
};

json::FieldInfo MakeField(std::string name, std::string jsonTag, std::string stateTag) {
  // Passes the function TypeOf<std::string> itself, not its result. Whatever the name and tags
  // say, the field is a string, which is why entries built from it have the type "string".
  return json::FieldInfo{std::move(name), std::move(jsonTag), std::move(stateTag), &TypeOf<std::string>};
}

// Takes the type first because nearly every expectation needs it, while CustomField itself starts
// with the description. Both are strings, so swapping them in the initialiser would compile and
// quietly break the comparisons.
CustomField Entry(std::string type, std::string description = "", bool sensitive = false) {
  return CustomField{std::move(description), std::move(type), sensitive};
}

// ---- New model and program name -----------------------------------------------

TEST_F(ModelTest, NewModelHoldsTheProgramFileName) {
  struct Case {
    Strings args;
    std::string command;
  };
  // Slash and backslash both separate path parts, even mixed, and a trailing separator is dropped,
  // so "./dir/sub/" gives "sub". An empty first argument and an empty argument list both give ".",
  // so the command list never ends up empty.
  const Case cases[] = {
      {{"/opt/vandrel/bin/ostrelle", "s.json"}, "ostrelle"},
      {{"C:\\tools\\ostrelle.exe"}, "ostrelle.exe"},
      {{"bin\\x/ostrelle.exe"}, "ostrelle.exe"},
      {{"ostrelle"}, "ostrelle"},
      {{"./dir/sub/"}, "sub"},
      {{""}, "."},
      {{}, "."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    // Must come before NewAdapterModel, which reads the arguments when the model is made. TearDown
    // puts the real ones back after the last case.
    platform::SetProcessArgs(c.args);
    AdapterModel m = NewAdapterModel();
    EXPECT_EQ(m.Config.Command, Strings{c.command});
    EXPECT_EQ(m.Name, "");
    EXPECT_EQ(m.Type, "");
    EXPECT_EQ(m.Stage, "STAGE_PLACE_HOLDER");
    EXPECT_FALSE(m.Config.In.has_value());
    EXPECT_FALSE(m.Config.Out.has_value());
    EXPECT_TRUE(m.Types.empty());
    EXPECT_TRUE(m.Model.empty());
  }
}

// Pins the difference between lists and objects in the JSON: input and output lists that were
// never filled are written as null, while empty types and model maps are written as {}.
TEST_F(ModelTest, EmptyRootGivesNullListsAndEmptyObjects) {
  AdapterModel m = NewAdapterModel();
  ASSERT_FALSE(Build<Empty>(m));
  Result<std::string> text = json::EncodeIndented(m);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text,
            testing::Written(R"({"name":"","type":"","stage":"STAGE_PLACE_HOLDER",)"
                             R"("config":{"command":["ostrelle"],"in":null,"out":null},"types":{},"model":{}})"));
  EXPECT_TRUE(Logged().empty());
}

// ---- Walk order and resources ---------------------------------------------------

TEST_F(ModelTest, BitbucketRecordGivesSixResourcesInWalkOrder) {
  AdapterModel m = NewAdapterModel();
  ASSERT_FALSE(Build<BitbucketOnly>(m));
  EXPECT_EQ(m.Config.In, Strings{"bitbucket.api.token"});
  // The walk goes level by level: workspace.id at the second level comes before
  // project.repository.name at the third, although project itself was met before workspace. The
  // order of this list is part of the result, so the comparison is on a sequence.
  EXPECT_EQ(m.Config.Out,
            (Strings{"bitbucket.project.key", "bitbucket.workspace.id", "bitbucket.project.repository.name",
                     "bitbucket.project.repository.branch.name", "bitbucket.project.repository.pull.number"}));
  // None of the records on the way carries a state tag, so they only add path segments and no
  // compound type is described.
  EXPECT_TRUE(m.Types.empty());
  EXPECT_EQ(m.Model, (std::map<std::string, CustomField>{
                         {"bitbucket.api.token", Entry("string", "", true)},
                         {"bitbucket.project.key", Entry("string")},
                         {"bitbucket.workspace.id", Entry("string")},
                         {"bitbucket.project.repository.name", Entry("string")},
                         {"bitbucket.project.repository.branch.name", Entry("string")},
                         {"bitbucket.project.repository.pull.number", Entry("int")},
                     }));
  EXPECT_EQ(Logged(),
            (Strings{
                "WARNING: cant find description method for Token, please define a method 'TokenDesc() string' in "
                "BitbucketAPI",
                "WARNING: cant find description method for Key, please define a method 'KeyDesc() string' in "
                "BitbucketProject",
                "WARNING: cant find description method for Id, please define a method 'IdDesc() string' in "
                "BitbucketWorkspace",
                "WARNING: cant find description method for Name, please define a method 'NameDesc() string' in "
                "Repository",
                "WARNING: cant find description method for Name, please define a method 'NameDesc() string' in branch",
                "WARNING: cant find description method for Number, please define a method 'NumberDesc() string' in "
                "pullRequest",
            }));
}

// A tagged record yields three things: the resource r.b.* in the input list, the entry r.b in the
// model, and a type entry B. The star marks the resource path as covering a whole record and is
// dropped from the model key.
TEST_F(ModelTest, TaggedRecordIsOneResourceAndACompoundType) {
  AdapterModel m = NewAdapterModel();
  ASSERT_FALSE(Build<RRoot>(m));
  EXPECT_EQ(m.Config.In, (Strings{"r.a", "r.c", "r.b.*"}));
  // Record fields of a tagged record outside a list are walked like untagged ones.
  EXPECT_EQ(m.Config.Out, Strings{"r.b.inner.v"});
  // Y's "sensitive" does not spread to the record: r.b stays non-sensitive, and the flag appears
  // only on y in the type entry. C keeps an empty description, since a wrong method signature
  // costs a warning and not the build.
  EXPECT_EQ(m.Model, (std::map<std::string, CustomField>{{"r.a", Entry("string", "the a")},
                                                         {"r.b", Entry("B")},
                                                         {"r.c", Entry("string")},
                                                         {"r.b.inner.v", Entry("string")}}));
  // Leaf is named as the type of inner but gets no type entry of its own, because Inner is walked
  // as an ordinary record here. Below a tagged list the same kind of field would add one.
  EXPECT_EQ(m.Types,
            (std::map<std::string, std::map<std::string, CustomField>>{
                {"B", {{"x", Entry("string", "the x")}, {"y", Entry("string", "", true)}, {"inner", Entry("Leaf")}}},
            }));
  EXPECT_EQ(Logged(),
            (Strings{
                "WARNING: wrong signature of R.CDesc, should be 'CDesc() string'",
                "WARNING: wrong signature of B.YDesc, should be 'YDesc() string'",
                "WARNING: cant find description method for Inner, please define a method 'InnerDesc() string' in B",
                "WARNING: cant find description method for B, please define a method 'BDesc() string' in R",
                "WARNING: cant find description method for V, please define a method 'VDesc() string' in Leaf",
            }));
}

TEST_F(ModelTest, RealStateFailsOnItsFirstUntaggedInput) {
  AdapterModel m = NewAdapterModel();
  Error e = Build<State>(m);
  EXPECT_EQ(e.Message(), "add resource 'tessaline.url' to model error: should have state tag");
  // No description warning appears for the failing field, so the state tag is checked before the
  // description is looked up. Swapping the two would add a log line here.
  EXPECT_TRUE(Logged().empty());
  EXPECT_FALSE(m.Config.In.has_value());
  EXPECT_FALSE(m.Config.Out.has_value());
  EXPECT_TRUE(m.Model.empty());
  EXPECT_TRUE(m.Types.empty());
}

// ---- First level ------------------------------------------------------------------

struct CountFirst {
  // The valid record field comes first on purpose. If first-level fields were checked one at a
  // time during the walk, r.a and the others could already be in the model when Count fails.
  RRoot Rr;
  std::int64_t Count = 0;
  static constexpr std::string_view TypeText = "test.CountFirst";
  static constexpr auto Fields() {
    return std::tuple{Field("R", &CountFirst::Rr, "r"), Field("Count", &CountFirst::Count, "count", "in")};
  }
};

// Each field would give something if it were not skipped: the integer and the list would fail as
// first-level resources, Hidden has a state tag, and Gone leads to a Leaf. Options after the comma
// do not matter, so "-,omitempty" is skipped just like "-".
struct Skipped {
  std::int64_t Adapters = 0;
  std::vector<std::string> Stages;
  std::string Hidden;
  Leaf Gone;
  static constexpr std::string_view TypeText = "test.Skipped";
  static constexpr auto Fields() {
    return std::tuple{Field("Adapters", &Skipped::Adapters, "adapters"),
                      Field("Stages", &Skipped::Stages, "stages,omitempty"),
                      Field("Hidden", &Skipped::Hidden, "-", "in"), Field("Gone", &Skipped::Gone, "-,omitempty")};
  }
};

TEST_F(ModelTest, FirstLevelPlainFieldFailsBeforeAnyResource) {
  AdapterModel m = NewAdapterModel();
  EXPECT_EQ(Build<CountFirst>(m).Message(), "cannot have first level resources: Count");
  // Compares the whole model with a new one, which shows that the failure changed nothing. That
  // also makes it sound to reuse m for the two checks that follow.
  EXPECT_EQ(m, NewAdapterModel());
  EXPECT_EQ((Build<One<"tags", std::vector<std::string>>>(m).Message()), "cannot have first level resources: Value");
  // A pointer counts as a record field only if it leads to a record; a pointer to a number is a
  // plain field.
  EXPECT_EQ((Build<One<"p", std::unique_ptr<std::int64_t>>>(m).Message()), "cannot have first level resources: Value");
}

TEST_F(ModelTest, AdaptersStagesAndDashKeysAreSkippedSilently) {
  AdapterModel m = NewAdapterModel();
  EXPECT_FALSE(Build<Skipped>(m));
  EXPECT_EQ(m, NewAdapterModel());
  EXPECT_TRUE(Logged().empty());
}

// One pointer level is removed from the root and no more. Pointers are left out of type names, so
// the error for a pointer to a pointer names plain RRoot.
TEST_F(ModelTest, RootMustBeARecordOrAPointerToOne) {
  AdapterModel m = NewAdapterModel();
  EXPECT_EQ(Build<std::string>(m).Message(), "The state string should be a pointer to a struct");
  EXPECT_EQ(Build<std::vector<RRoot>>(m).Message(), "The state []RRoot should be a pointer to a struct");
  EXPECT_EQ(Build<std::unique_ptr<std::unique_ptr<RRoot>>>(m).Message(),
            "The state RRoot should be a pointer to a struct");
  AdapterModel viaPointer = NewAdapterModel();
  ASSERT_FALSE(Build<std::unique_ptr<RRoot>>(viaPointer));
  AdapterModel direct = NewAdapterModel();
  ASSERT_FALSE(Build<RRoot>(direct));
  EXPECT_EQ(viaPointer, direct);
}

// ---- Lists ------------------------------------------------------------------------

TEST_F(ModelTest, UntaggedListOfRecordsFails) {
  AdapterModel m = NewAdapterModel();
  EXPECT_EQ((Build<One<"items", std::vector<Item>>>(m).Message()),
            "parse items of type []Item error: array custom type must have state tag");
  // Pointers to elements change neither the outcome nor the name: the message says []Item in both
  // cases.
  EXPECT_EQ((Build<One<"items", std::vector<std::unique_ptr<Item>>>>(m).Message()),
            "parse items of type []Item error: array custom type must have state tag");
}

// The list is the resource, so the path has no star and the out tag on Item's Name adds nothing to
// the output list. The walk below only fills the type map, where Leaf gets its own entry because
// Leaves is a list of it.
TEST_F(ModelTest, TaggedListIsOneResourceAndEverythingBelowIsTypesOnly) {
  AdapterModel m = NewAdapterModel();
  ASSERT_FALSE((Build<One<"items", std::vector<Item>, "in">>(m)));
  EXPECT_EQ(m.Config.In, Strings{"items"});
  EXPECT_FALSE(m.Config.Out.has_value());
  EXPECT_EQ(m.Model, (std::map<std::string, CustomField>{{"items", Entry("[]Item")}}));
  EXPECT_EQ(m.Types, (std::map<std::string, std::map<std::string, CustomField>>{
                         {"Item", {{"name", Entry("string")}, {"leaves", Entry("[]Leaf")}}},
                         {"Leaf", {{"v", Entry("string")}}},
                     }));
}

// The fixed-size array is handled as a list, with the path items and no star, yet its entry is
// named Item and not []Item. Only the [] form keeps its brackets in a type name.
TEST_F(ModelTest, TaggedFixedSizeArrayIsNotNamedAsAList) {
  AdapterModel m = NewAdapterModel();
  ASSERT_FALSE((Build<One<"items", std::array<Item, 3>, "out,sensitive">>(m)));
  EXPECT_EQ(m.Config.Out, Strings{"items"});
  EXPECT_EQ(m.Model, (std::map<std::string, CustomField>{{"items", Entry("Item", "", true)}}));
  EXPECT_EQ(m.Types.count("Item"), 1u);
}

TEST_F(ModelTest, TypesThatLeadToNoRecordFailNamingPathAndType) {
  AdapterModel m = NewAdapterModel();
  // One list or pointer level is removed before the record check. A list of lists and a pointer to
  // a list both leave []Item, which is still no record, so the two messages are the same.
  EXPECT_EQ((Build<One<"items", std::vector<std::vector<Item>>, "in">>(m).Message()),
            "parse items of type []Item error: field type must lead to a struct");
  EXPECT_EQ((Build<One<"items", std::unique_ptr<std::vector<Item>>, "in">>(m).Message()),
            "parse items of type []Item error: field type must lead to a struct");
  EXPECT_EQ((Build<One<"raw", json::Raw>>(m).Message()),
            "parse raw of type RawMessage error: field type must lead to a struct");
}

// ---- Maps -------------------------------------------------------------------------

template <class M, Lit Tag = "">
struct Cfg {
  // The first template argument is the complete map type, which lets tests vary the value type and
  // the pointer around it. The field lies at the second level, at cfg.servers, when Cfg is wrapped
  // in One.
  M Servers;
  static constexpr std::string_view TypeText = "test.Cfg";
  static constexpr auto Fields() {
    return std::tuple{Field("Servers", &Cfg::Servers, "servers", std::string_view(Tag.s))};
  }
};

// The star stands for the map key, which is unknown when only types are read. The value record is
// then walked as usual, so its url field gives cfg.servers.*.url. Here the star is a middle
// segment and stays in the model key, unlike the trailing star of a record resource.
TEST_F(ModelTest, MapFieldAddsAStarSegment) {
  for (bool pointers : {false, true}) {
    SCOPED_TRACE(pointers);
    AdapterModel m = NewAdapterModel();
    // The record type is a template argument, so the choice at run time has to be between two
    // complete calls.
    Error e = pointers ? Build<One<"cfg", Cfg<std::map<std::string, std::unique_ptr<Server>>>>>(m)
                       : Build<One<"cfg", Cfg<std::map<std::string, Server>>>>(m);
    ASSERT_FALSE(e) << e.Message();
    EXPECT_EQ(m.Config.In, Strings{"cfg.servers.*.url"});
    EXPECT_EQ(m.Model, (std::map<std::string, CustomField>{{"cfg.servers.*.url", Entry("string")}}));
    EXPECT_TRUE(m.Types.empty());
  }
}

TEST_F(ModelTest, MapFieldErrors) {
  AdapterModel m = NewAdapterModel();
  // A map cannot be a resource as a whole; the state tags belong on the fields of its value
  // record. Both messages name the value type, not the map type.
  EXPECT_EQ((Build<One<"cfg", Cfg<std::map<std::string, Server>, "in">>>(m).Message()),
            "parse cfg.servers of type Server error: map field cannot have state tag");
  EXPECT_EQ((Build<One<"cfg", Cfg<std::map<std::string, std::string>>>>(m).Message()),
            "parse cfg.servers of type string error: map value must be a struct");
  EXPECT_FALSE(m.Config.In.has_value());
}

// ---- State tags ---------------------------------------------------------------------

TEST_F(ModelTest, StateTagPieces) {
  struct Case {
    std::string tag;
    std::string stateType;
    bool sensitive;
    std::string error;
  };
  // The tag is split at commas without trimming, so " sensitive" with a blank is refused, and
  // "in," fails because its second piece is empty. Two pieces at most are allowed, so ",," is a
  // syntax error. "IN" passes here, since the state type is only split off and not checked at this
  // step.
  const Case cases[] = {
      {"", "", false, ""},
      {"in", "in", false, ""},
      {"IN", "IN", false, ""},
      {"out,sensitive", "out", true, ""},
      {",sensitive", "", true, ""},
      {"sensitive", "", true, ""},
      {"in, sensitive", "", false,
       "parse resource 'a.b' state tag error: invalid sensitive tag ' sensitive', it can only be 'sensitive'"},
      {"in,", "", false, "parse resource 'a.b' state tag error: invalid sensitive tag '', it can only be 'sensitive'"},
      {"in,sensitive,x", "", false,
       "parse resource 'a.b' state tag 'in,sensitive,x' error: the correct syntax should be "
       "'state:\"stateType[,sensitive]\"' or 'state:\"sensitive\"'"},
      {",,", "", false,
       "parse resource 'a.b' state tag ',,' error: the correct syntax should be "
       "'state:\"stateType[,sensitive]\"' or 'state:\"sensitive\"'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    // The path a.b is used for the messages alone; the field's own name F does not occur in them.
    Result<StateTagInfo> r = getValidStateTag("a.b", MakeField("F", "f", c.tag));
    if (!c.error.empty()) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().Message(), c.error);
      continue;
    }
    ASSERT_TRUE(r.ok()) << r.error().Message();
    EXPECT_EQ(r->StateType, c.stateType);
    EXPECT_EQ(r->Sensitive, c.sensitive);
  }
}

// Adds the check that splitting the tag leaves out: the state type must be exactly in or out, in
// lower case. A missing type, with or without "sensitive", is reported as a missing state tag.
TEST_F(ModelTest, ResourceNeedsStateTypeInOrOut) {
  struct Case {
    std::string tag;
    std::string error;
  };
  const Case cases[] = {
      {"", "add resource 'a.b' to model error: should have state tag"},
      {"sensitive", "add resource 'a.b' to model error: should have state tag"},
      {",sensitive", "add resource 'a.b' to model error: should have state tag"},
      {"IN", "parse state type of resource 'a.b' error: invalid state type 'IN', available types are 'in' or 'out'"},
      {"in,secret", "parse resource 'a.b' state tag error: invalid sensitive tag 'secret', it can only be 'sensitive'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    AdapterModel m = NewAdapterModel();
    EXPECT_EQ(addFieldToModel("a.b", m, TypeOf<Leaf>(), MakeField("F", "f", c.tag)).Message(), c.error);
    // A refused resource leaves neither a list entry nor a model entry behind.
    EXPECT_EQ(m, NewAdapterModel());
  }
}

// The lists keep the full path, while the model key loses a trailing ".*", so s.* is stored under
// s. Adding a twice lists it twice, but the model has one entry per key and the later one wins,
// which is why a ends up sensitive.
TEST_F(ModelTest, ResourceGoesToItsListAndUnderItsKey) {
  AdapterModel m = NewAdapterModel();
  ASSERT_FALSE(addFieldToModel("a", m, TypeOf<Leaf>(), MakeField("F", "f", "in")));
  ASSERT_FALSE(addFieldToModel("s.*", m, TypeOf<Leaf>(), MakeField("F", "f", "out,sensitive")));
  ASSERT_FALSE(addFieldToModel("a", m, TypeOf<Leaf>(), MakeField("F", "f", "in,sensitive")));
  EXPECT_EQ(m.Config.In, (Strings{"a", "a"}));
  EXPECT_EQ(m.Config.Out, Strings{"s.*"});
  EXPECT_EQ(m.Model,
            (std::map<std::string, CustomField>{{"a", Entry("string", "", true)}, {"s", Entry("string", "", true)}}));
}

struct SensitiveOnly {
  Leaf L;
  static constexpr std::string_view TypeText = "test.SensitiveOnly";
  static constexpr auto Fields() { return std::tuple{Field("L", &SensitiveOnly::L, "b", "sensitive")}; }
};

struct BadInner {
  std::string F;
  static constexpr std::string_view TypeText = "test.BadInner";
  static constexpr auto Fields() { return std::tuple{Field("F", &BadInner::F, "f", "out,x")}; }
};

// One model serves all three builds, since only the error texts matter here. Each text carries the
// full path to the failing field.
TEST_F(ModelTest, StateTagErrorsInTheWalk) {
  AdapterModel m = NewAdapterModel();
  // "sensitive" alone counts as tagged, so b is a record resource without state type.
  EXPECT_EQ((Build<One<"a", SensitiveOnly>>(m).Message()),
            "add resource 'a.b.*' to model error: should have state tag");
  // Inside a compound type the state type is ignored, but a bad tag still fails.
  EXPECT_EQ((Build<One<"a", One<"b", BadInner, "in">>>(m).Message()),
            "parse resource 'a.b.f' state tag error: invalid sensitive tag 'x', it can only be 'sensitive'");
  // With b untagged the same field is reached as a resource instead of as part of a compound type,
  // and the message does not change.
  EXPECT_EQ((Build<One<"a", One<"b", BadInner>>>(m).Message()),
            "parse resource 'a.b.f' state tag error: invalid sensitive tag 'x', it can only be 'sensitive'");
}

// ---- JSON tags ----------------------------------------------------------------------

TEST_F(ModelTest, JsonTagKeyOrLeftOut) {
  struct Case {
    std::string tag;
    std::string key;
    bool warns;
  };
  // A dash is a deliberate request to leave the field out, so it is silent. A tag without a key,
  // be it empty or ",omitempty", also leaves the field out but warns, because that is probably a
  // mistake.
  const Case cases[] = {
      {"key", "key", false},      {"key,omitempty", "key", false}, {"-", "", false},
      {"-,omitempty", "", false}, {",omitempty", "", true},        {"", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    // The logger gathers lines across cases, so it is emptied first; otherwise a silent case would
    // see the warnings of an earlier one.
    logger_->Reset();
    EXPECT_EQ(getValidJSONTag(TypeOf<State>(), MakeField("Foo", c.tag, "in")), c.key);
    EXPECT_EQ(Logged(), c.warns ? Strings{"WARNING: Field Foo in State do not have JSON tag"} : Strings{});
  }
}

struct Untagged {
  std::string Loud;
  std::string Quiet;
  std::string V;
  static constexpr std::string_view TypeText = "test.Untagged";
  static constexpr auto Fields() {
    return std::tuple{Field("Loud", &Untagged::Loud, ",omitempty", "in"), Field("Quiet", &Untagged::Quiet, "-", "in"),
                      Field("V", &Untagged::V, "v", "out")};
  }
};

// NoTag is a plain field at the first level and would normally stop the build. Without a key it is
// dropped before that check, so the build goes on.
struct UntaggedRoot {
  std::string NoTag;
  Untagged U;
  static constexpr std::string_view TypeText = "test.UntaggedRoot";
  static constexpr auto Fields() {
    return std::tuple{Field("NoTag", &UntaggedRoot::NoTag, ""), Field("U", &UntaggedRoot::U, "u")};
  }
};

TEST_F(ModelTest, FieldsWithoutKeyAreLeftOutWithAWarning) {
  AdapterModel m = NewAdapterModel();
  ASSERT_FALSE(Build<UntaggedRoot>(m));
  EXPECT_EQ(m.Config.Out, Strings{"u.v"});
  // Loud is tagged in, but a field without a key has no path and so cannot become a resource.
  EXPECT_FALSE(m.Config.In.has_value());
  EXPECT_EQ(m.Model.size(), 1u);
  EXPECT_EQ(Logged(), (Strings{
                          "WARNING: Field NoTag in UntaggedRoot do not have JSON tag",
                          "WARNING: Field Loud in Untagged do not have JSON tag",
                          "WARNING: cant find description method for V, please define a method 'VDesc() string' in "
                          "Untagged",
                      }));
}

// ---- Type names -----------------------------------------------------------------------

TEST(VandrelTypeNameTest, Examples) {
  struct Case {
    std::string ns, text, name;
  };
  // The namespace matters only for inline structs. Its segments are joined with the dots and the
  // star removed, and a letter is raised at the start and after a hyphen or blank, but not after
  // an underscore, a digit or the euro sign: x_y.z9a.b c gives X_yZ9aB C. Otherwise the text after
  // the last dot is the name, with a leading [] kept and pointers dropped. Without a namespace the
  // struct text stays as it is.
  const Case cases[] = {
      {"", "inputs.Repository", "Repository"},
      {"", "[]string", "[]string"},
      {"", "*inputs.Foo", "Foo"},
      {"", "[]*inputs.Foo", "[]Foo"},
      {"", "*[]inputs.Foo", "[]Foo"},
      {"", "map[string]inputs.Foo", "Foo"},
      {"", "map[string]*inputs.Foo", "Foo"},
      {"", "map[string]string", "map[string]string"},
      {"", "[3]inputs.Foo", "Foo"},
      {"", "*int", "int"},
      {"x.y", "inputs.Foo", "Foo"},
      {"a.b.*", "struct { A string }", "AB"},
      {"my-key.x", "[]struct { A string }", "[]My-KeyX"},
      {"x_y.z9a.b c", "*struct { A string }", "X_yZ9aB C"},
      {"über.día", "struct { A string }", "ÜberDía"},
      {"a\u00a0b.a\u20acb", "struct { A string }", "A\u00a0BA\u20acb"},
      {"", "struct { A string }", "struct { A string }"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ns + " | " + c.text);
    EXPECT_EQ(vandrelTypeName(c.ns, c.text), c.name);
  }
  EXPECT_EQ(vandrelTypeName("", TypeOf<std::vector<std::unique_ptr<Item>>>()), "[]Item");
  EXPECT_TRUE(isArrayType(TypeOf<std::array<Item, 2>>()));
  EXPECT_TRUE(isArrayType(TypeOf<std::vector<Item>>()));
  // The question is about the outermost type: a pointer to a list is no list, although its type
  // name does start with [].
  EXPECT_FALSE(isArrayType(TypeOf<std::unique_ptr<std::vector<Item>>>()));
  EXPECT_FALSE(isArrayType(TypeOf<std::map<std::string, Item>>()));
}

TEST(PrimitiveTypeNamesTest, HoldsTheEightPlainNames) {
  EXPECT_EQ(std::set<std::string>(primitiveTypeNames.begin(), primitiveTypeNames.end()),
            (std::set<std::string>{"int", "float", "string", "bool", "[]string", "[]int", "[]bool", "[]float"}));
  // The set comparison above ignores order, so the order is checked on its own. A new name must go
  // in at its sorted place: "[" sorts before the letters.
  EXPECT_TRUE(std::is_sorted(primitiveTypeNames.begin(), primitiveTypeNames.end()));
}

struct InlineListHolder {
  std::vector<Inline> Xs;
  static constexpr std::string_view TypeText = "test.InlineListHolder";
  static constexpr auto Fields() { return std::tuple{Field("X", &InlineListHolder::Xs, "x", "in")}; }
};

// The path my-key.x becomes My-KeyX. The model entry and the key in the type map must get the same
// name, apart from the leading [], or the entry would refer to a type that is not described.
TEST_F(ModelTest, InlineRecordsAreNamedAfterTheirPath) {
  AdapterModel m = NewAdapterModel();
  ASSERT_FALSE((Build<One<"my-key", InlineListHolder>>(m)));
  EXPECT_EQ(m.Config.In, Strings{"my-key.x"});
  EXPECT_EQ(m.Model, (std::map<std::string, CustomField>{{"my-key.x", Entry("[]My-KeyX")}}));
  EXPECT_EQ(m.Types,
            (std::map<std::string, std::map<std::string, CustomField>>{{"My-KeyX", {{"v", Entry("string")}}}}));
}

TEST_F(ModelTest, TypeReachedByTwoPathsKeepsTheLastEntry) {
  AdapterModel m = NewAdapterModel();
  ASSERT_FALSE((Build<One<"p", TwoPaths>>(m)));
  EXPECT_EQ(m.Config.In, (Strings{"p.one.*", "p.two.*"}));
  EXPECT_EQ(m.Config.Out, (Strings{"p.one.in.v", "p.two.in.v"}));
  // The inline record is first named POneIn and then PTwoIn, and the second write replaces the
  // first. Both resources still refer to the one entry X, so p.one is described with the name made
  // from p.two.
  EXPECT_EQ(m.Types, (std::map<std::string, std::map<std::string, CustomField>>{{"X", {{"in", Entry("PTwoIn")}}}}));
  EXPECT_EQ(m.Model.at("p.one"), Entry("X"));
  EXPECT_EQ(m.Model.at("p.two"), Entry("X"));
}

// ---- Descriptions ----------------------------------------------------------------------

TEST_F(ModelTest, DescriptionLookup) {
  Result<std::string> ok = parseDescription(TypeOf<B>(), MakeField("X", "x", ""));
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(*ok, "the x");
  // The lookup returns its problem as an error and logs nothing itself. The method name is the
  // field name followed by Desc, so Z, which B does not have, simply gives the message for a
  // missing method.
  EXPECT_EQ(parseDescription(TypeOf<B>(), MakeField("Y", "y", "")).error().Message(),
            "wrong signature of B.YDesc, should be 'YDesc() string'");
  EXPECT_EQ(parseDescription(TypeOf<R>(), MakeField("C", "c", "")).error().Message(),
            "wrong signature of R.CDesc, should be 'CDesc() string'");
  EXPECT_EQ(parseDescription(TypeOf<B>(), MakeField("Z", "z", "")).error().Message(),
            "cant find description method for Z, please define a method 'ZDesc() string' in B");
  EXPECT_TRUE(Logged().empty());

  // Here the same failure turns into a warning and an empty description. The entry is still
  // produced, with the sensitive flag from the tag.
  Result<CustomField> entry = createCustomField("r.b.y", TypeOf<B>(), MakeField("Y", "y", "in,sensitive"));
  ASSERT_TRUE(entry.ok());
  EXPECT_EQ(*entry, Entry("string", "", true));
  EXPECT_EQ(Logged(), Strings{"WARNING: wrong signature of B.YDesc, should be 'YDesc() string'"});
}

// ---- Self-containing records -------------------------------------------------------------

TEST_F(ModelTest, RecordContainingItselfBelowAListIsDescribedOnce) {
  AdapterModel m = NewAdapterModel();
  ASSERT_FALSE((Build<One<"node", Node>>(m)));
  EXPECT_EQ(m.Config.Out, Strings{"node.name"});
  EXPECT_EQ(m.Config.In, Strings{"node.children"});
  // Node appears once, with children pointing back to it by name. That is how a recursive type is
  // expressed without unrolling it.
  EXPECT_EQ(m.Types, (std::map<std::string, std::map<std::string, CustomField>>{
                         {"Node", {{"name", Entry("string")}, {"children", Entry("[]Node")}}}}));
  EXPECT_EQ(m.Model.at("node.children"), Entry("[]Node"));
}

TEST_F(ModelTest, RecordContainingItselfOutsideAListFails) {
  AdapterModel m = NewAdapterModel();
  EXPECT_EQ((Build<One<"chain", Chain>>(m).Message()),
            "parse chain.next of type Chain error: record type contains itself");
  // The name was recorded before the walk reached next, and a failed build does not undo it.
  // Callers must not use a model after an error.
  EXPECT_EQ(m.Config.Out, Strings{"chain.name"});
}

// ---- JSON form -----------------------------------------------------------------------------

struct Secret {
  std::string Token, Name;
  std::string NameDesc() const { return "a <b> & \"c\""; }
  static std::map<std::string, json::DescriptionOp> Descriptions() {
    return {{"NameDesc", json::Describe(&Secret::NameDesc)}};
  }
  static constexpr std::string_view TypeText = "test.Secret";
  static constexpr auto Fields() {
    return std::tuple{Field("Token", &Secret::Token, "token", "in,sensitive"),
                      Field("Name", &Secret::Name, "name", "out")};
  }
};

TEST_F(ModelTest, JsonFormWritesSensitiveOnlyWhenTrue) {
  AdapterModel m = NewAdapterModel();
  // The builder does not fill in the name and the type; they are set by the caller and must
  // survive the build unchanged.
  m.Name = "ostrelle";
  m.Type = "ConfiguredExecutable";
  ASSERT_FALSE((Build<One<"s", Secret>>(m)));
  Result<std::string> text = json::EncodeIndented(m);
  ASSERT_TRUE(text.ok());
  // The model keys come out sorted, so s.name stands before s.token although Token is declared
  // first. isSensitive is written for the token and left out for the name, where it is false,
  // while an empty description is still written.
  EXPECT_EQ(*text,
            testing::Written(R"({"name":"ostrelle","type":"ConfiguredExecutable","stage":"STAGE_PLACE_HOLDER",)"
                             R"("config":{"command":["ostrelle"],"in":["s.token"],"out":["s.name"]},"types":{},)"
                             R"("model":{"s.name":{"description":"a \u003cb\u003e \u0026 \"c\"","type":"string"},)"
                             R"("s.token":{"description":"","type":"string","isSensitive":true}}})"));
}

}  // namespace
}  // namespace ostrelle::sdk
