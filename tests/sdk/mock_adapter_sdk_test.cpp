// The in-memory adapter: runs actions without a file or an exit, keeps the
// queues and the code, and builds the same model as the model step.
#include "sdk/mock_adapter_sdk.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "log/log.h"
#include "platform/platform.h"
#include "state.h"

namespace ostrelle::sdk {
namespace {

using Strings = std::vector<std::string>;

struct Api {
  std::string Token;
  static constexpr std::string_view TypeText = "test.Api";
  static constexpr auto Fields() { return std::tuple{json::Field("Token", &Api::Token, "token", "in,sensitive")}; }
};

// The nesting matters: the model builder refuses a plain field at the first level, so Token sits
// one record down and becomes the resource api.token.
struct Accepted {
  Api API;
  static constexpr std::string_view TypeText = "test.Accepted";
  static constexpr auto Fields() { return std::tuple{json::Field("API", &Accepted::API, "api")}; }
};

// Swaps the process-wide logger and arguments for each test and puts the old ones back afterwards,
// so a test that depends on either belongs in this fixture.
class MockAdapterSDKTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedLogger_ = log::Current;
    savedArgs_ = platform::ProcessArgs();
    packageLogger_ = std::make_shared<log::MockLogger>();
    log::Current = packageLogger_;
    // The test name is part of the path, so two different tests of this fixture do not share a
    // state file within one run.
    statePath_ = std::filesystem::temp_directory_path() /
                 ("ostrelle-mock-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".json");
    // A file left by an earlier run would make the checks that no state file exists fail for the
    // wrong reason.
    std::filesystem::remove(statePath_);
    platform::SetProcessArgs({"/usr/local/bin/ostrelle", statePath_.string()});
  }
  void TearDown() override {
    std::filesystem::remove(statePath_);
    log::Current = savedLogger_;
    platform::SetProcessArgs(savedArgs_);
  }

  std::shared_ptr<log::MockLogger> packageLogger_;
  std::filesystem::path statePath_;

 private:
  std::shared_ptr<log::Logger> savedLogger_;
  Strings savedArgs_;
};

TEST_F(MockAdapterSDKTest, RunKeepsQueuedStagesAndCodeAndWritesNothing) {
  MockAdapterSDK<State> adapter;
  SDKState* seen = nullptr;
  adapter.Run([&](SDKState& queues, State& data) {
    seen = &queues;
    data.Bitbucket.Workspace.Id = "ws";
    queues.QueueUpStages({"tessaline", "morvane"});
    return 0;
  });
  // The action receives the adapter's own SDKState base, not a copy, which is why the getters
  // below see what it queued.
  EXPECT_EQ(seen, static_cast<SDKState*>(&adapter));
  EXPECT_EQ(adapter.GetStages(), (Strings{"tessaline", "morvane"}));
  EXPECT_TRUE(adapter.GetAdapters().empty());
  EXPECT_EQ(adapter.GetExitCode(), 0);
  EXPECT_EQ(adapter.GetSavedData().Bitbucket.Workspace.Id, "ws");
  // statePath_ was set as the program's argument, so this check would catch a Run that wrote its
  // state there.
  EXPECT_FALSE(std::filesystem::exists(statePath_));
  EXPECT_TRUE(packageLogger_->GetLogs().empty());
  EXPECT_TRUE(adapter.GetLogger()->GetLogs().empty());
}

TEST_F(MockAdapterSDKTest, FailingActionLeavesTheProcessRunningAndQueuesGrowAcrossRuns) {
  MockAdapterSDK<State> adapter;
  adapter.Run([](SDKState& queues, State&) {
    queues.QueueUpAdapters({R"({"name":"a"})"});
    queues.QueueUpStages({"kestrine"});
    return 1;
  });
  EXPECT_EQ(adapter.GetExitCode(), 1);
  adapter.Run([](SDKState& queues, State&) {
    queues.QueueUpAdapters({R"({"name":"B"})", R"({"name":"c"})"});
    queues.QueueUpStages({"Drovik"});
    return 3;
  });
  // The code belongs to the last run, so 3 replaces 1, while the queues keep the entries of the
  // first run and grow at the end.
  EXPECT_EQ(adapter.GetExitCode(), 3);
  EXPECT_EQ(adapter.GetStages(), (Strings{"kestrine", "Drovik"}));
  EXPECT_EQ(adapter.GetAdapters(),
            (std::vector<json::Raw>{{R"({"name":"a"})"}, {R"({"name":"B"})"}, {R"({"name":"c"})"}}));
  EXPECT_FALSE(std::filesystem::exists(statePath_));
}

TEST_F(MockAdapterSDKTest, DequeueRemovesCaseInsensitivelyFromItsOwnLists) {
  MockAdapterSDK<State> adapter;
  adapter.QueueUpStages({"tessaline", "Connect", "kestrine", "CONNECT"});
  adapter.QueueUpAdapters({R"({"name":"X"})", R"({"name":"y"})"});
  // One name takes out each entry that matches it without regard to case, here both Connect and
  // CONNECT. The name drovik is not queued and changes nothing.
  adapter.DeQueStages({"connect", "drovik"});
  // Both the key and the value differ in case from the queued entry named X, yet that entry goes
  // and the one named y stays.
  adapter.DeQueAdapters({R"({"NAME":"x"})"});
  EXPECT_EQ(adapter.GetStages(), (Strings{"tessaline", "kestrine"}));
  EXPECT_EQ(adapter.GetAdapters(), (std::vector<json::Raw>{{R"({"name":"y"})"}}));
}

TEST_F(MockAdapterSDKTest, ConstructorTakesRecordAndLogger) {
  auto data = std::make_unique<Accepted>();
  data->API.Token = "t0";
  auto logger = std::make_shared<log::MockLogger>();
  // Ownership of the record passes to the adapter here, so later checks read it through
  // GetSavedData and not through data.
  MockAdapterSDK<Accepted> adapter(std::move(data), logger);
  EXPECT_EQ(adapter.GetLogger(), logger);
  std::string seen;
  adapter.Run([&](SDKState&, Accepted& d) {
    seen = d.API.Token;
    d.API.Token = "t1";
    return 0;
  });
  EXPECT_EQ(seen, "t0");
  EXPECT_EQ(adapter.GetSavedData().API.Token, "t1");

  MockAdapterSDK<Accepted> plain;
  ASSERT_NE(plain.GetLogger(), nullptr);
  EXPECT_NE(plain.GetLogger(), logger);
  EXPECT_EQ(plain.GetSavedData().API.Token, "");
  EXPECT_EQ(plain.GetExitCode(), 0);
}

TEST_F(MockAdapterSDKTest, GetModelMatchesADirectBuildWithEmptyNameAndType) {
  MockAdapterSDK<Accepted> adapter;
  // This value must not reach the model, which is built from the fields and tags of the type. The
  // direct build below has no record to read from, and the two must be equal.
  adapter.GetSavedData().API.Token = "values are never read";
  auto [model, err] = adapter.GetModel();
  ASSERT_FALSE(err) << err.Message();
  AdapterModel direct = NewAdapterModel();
  ASSERT_FALSE(parseStructTagsFromState(direct, json::TypeOf<Accepted>()));
  EXPECT_EQ(model, direct);
  EXPECT_EQ(model.Name, "");
  EXPECT_EQ(model.Type, "");
  EXPECT_EQ(model.Config.Command, Strings{"ostrelle"});
  EXPECT_EQ(model.Model, (std::map<std::string, CustomField>{{"api.token", CustomField{"", "string", true}}}));
  // A second call starts afresh.
  auto [again, err2] = adapter.GetModel();
  EXPECT_FALSE(err2);
  // Appending to the first model instead would list api.token twice in Config.In and break this
  // equality.
  EXPECT_EQ(again, model);
}

TEST_F(MockAdapterSDKTest, GetModelPassesTheBuilderErrorOn) {
  MockAdapterSDK<State> adapter;
  auto [model, err] = adapter.GetModel();
  // The builder's text arrives without an added prefix, and the model that comes with it still has
  // the placeholder stage and no entries.
  EXPECT_EQ(err.Message(), "add resource 'tessaline.url' to model error: should have state tag");
  EXPECT_TRUE(model.Model.empty());
  EXPECT_EQ(model.Stage, "STAGE_PLACE_HOLDER");
  EXPECT_TRUE(packageLogger_->GetLogs().empty());
}

TEST_F(MockAdapterSDKTest, InjectedSlotStartsEmptyPerRecordType) {
  EXPECT_EQ(injectedAdapter<State>(), nullptr);
  EXPECT_EQ(injectedAdapter<Accepted>(), nullptr);
  auto adapter = std::make_shared<MockAdapterSDK<State>>();
  injectedAdapter<State>() = adapter;
  EXPECT_EQ(injectedAdapter<State>(), adapter);
  EXPECT_EQ(injectedAdapter<Accepted>(), nullptr);
  // The slot outlives this test, so it is emptied again; a leftover adapter would fail the first
  // check if the test were repeated in the same process.
  injectedAdapter<State>().reset();
  EXPECT_EQ(injectedAdapter<State>(), nullptr);
}

}  // namespace
}  // namespace ostrelle::sdk
