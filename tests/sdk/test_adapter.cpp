// A small adapter built on the runtime, run as a real process by the runtime's
// end-to-end tests: it queues a stage, logs at each level and returns the code
// that the state file asks for; a code of -1 asks it to run out of memory.
// TEST_ADAPTER_LARGEST_ALLOCATION=N makes every allocation of more than N
// bytes fail as operator new reports it, wherever the runtime makes it.
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>

#include "platform/platform.h"
#include "sdk/adapter.h"
#include "support/failing_new.h"

using namespace ostrelle;

// Records at file scope: a member may then carry its type's name.
struct Settings {
  std::int64_t Code = 0;
  bool BadEntry = false;
  std::string Result;
  static constexpr std::string_view TypeText = "test.Settings";
  static constexpr auto Fields() {
    return std::tuple{json::Field("Code", &Settings::Code, "code,omitempty", "in"),
                      json::Field("BadEntry", &Settings::BadEntry, "badEntry,omitempty", "in"),
                      json::Field("Result", &Settings::Result, "result,omitempty", "out,sensitive")};
  }
};

struct TestData {
  ::Settings Settings;
  static constexpr std::string_view TypeText = "TestData";
  static constexpr auto Fields() { return std::tuple{json::Field("Settings", &TestData::Settings, "settings")}; }
};

namespace {

int action(ostrelle::sdk::SDKState& state, TestData& data) {
  // As operator new reports it (which a sanitizer build never does: it ends the process).
  if (data.Settings.Code == -1) throw std::bad_alloc();
  state.QueueUpStages({"stage-a"});
  if (data.Settings.BadEntry) state.QueueUpAdapters({"{not json"});
  log::Current->Log(log::Level::kTrace, "trace line");
  log::Current->Debugf("debug line %d", data.Settings.Code);
  log::Current->Info("info line");
  log::Current->Warn("warn <line>");
  log::Current->Error("error line");
  data.Settings.Result = "done";
  return static_cast<int>(data.Settings.Code);
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* largest = std::getenv("TEST_ADAPTER_LARGEST_ALLOCATION"); largest != nullptr) {
    testing::FailAllocationsOver(static_cast<std::size_t>(std::strtoull(largest, nullptr, 10)));
  }
  platform::InitProcess();
  platform::InitArgs(argc, argv);
  sdk::New<TestData>("test-adapter", "TestType")->Run(action);
  return 1;
}
