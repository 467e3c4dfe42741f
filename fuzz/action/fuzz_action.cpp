// The whole action on arbitrary input: a state file and the BITBUCKET_* values,
// run through the in-memory adapter. Every entry the action queues must be
// valid JSON and the resulting document must save.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

#include "action.h"
#include "json/json.h"
#include "log/log.h"
#include "sdk/mock_adapter_sdk.h"
#include "state.h"

namespace {

const char* const kVariables[] = {"BITBUCKET_PR_ID",     "BITBUCKET_REPO_SLUG", "BITBUCKET_PROJECT_KEY",
                                  "BITBUCKET_WORKSPACE", "BITBUCKET_BRANCH",    "BITBUCKET_PR_DESTINATION_BRANCH"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ostrelle;
  // The input is the state file, then a NUL and one NUL-separated value per variable.
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t cut = input.find('\0');
  std::string_view doc = input.substr(0, cut);
  std::map<std::string, std::string> env;
  std::string_view rest = cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);
  for (const char* name : kVariables) {
    if (rest.empty()) break;
    std::size_t end = rest.find('\0');
    env[name] = std::string(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }

  auto record = std::make_unique<State>();
  if (json::Decode(doc, *record)) return 0;

  static auto logger = std::make_shared<log::MockLogger>();
  log::Current = logger;
  actionGetenv = [&env](const std::string& name) {
    auto it = env.find(name);
    return it == env.end() ? std::string() : it->second;
  };
  sdk::MockAdapterSDK<State> adapter(std::move(record));
  adapter.Run(bitbucketAction);
  logger->Reset();
  if (adapter.GetExitCode() != 0 && adapter.GetExitCode() != 1) std::abort();
  for (const json::Raw& entry : adapter.GetAdapters()) {
    if (json::Validate(entry.Text())) std::abort();
  }
  sdk::stateFile<State> out;
  out.Data = std::make_unique<State>(adapter.GetSavedData());
  for (const json::Raw& entry : adapter.GetAdapters()) out.Adapters.push_back(entry);
  out.Stages = adapter.GetStages();
  if (!json::EncodeIndented(out).ok()) std::abort();
  return 0;
}
