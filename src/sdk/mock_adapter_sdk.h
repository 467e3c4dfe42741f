// The in-memory adapter: runs an action against a record held in memory and
// keeps the queued stages, adapter entries and exit code for its caller, instead
// of writing the state file and ending the process. It also builds the model.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "json/json.h"
#include "log/mock_logger.h"
#include "sdk/adapter_sdk.h"
#include "sdk/model.h"
#include "sdk/state_file.h"

namespace ostrelle::sdk {

template <class T>
class MockAdapterSDK final : public AdapterSDK<T>, public SDKState {
 public:
  // `data` becomes the record the action works on (a fresh one when null);
  // `logger` is what GetLogger hands out (a fresh one when null). The logger is
  // not installed as log::Current: a caller that wants the action's lines in it
  // sets log::Current itself.
  explicit MockAdapterSDK(std::unique_ptr<T> data = nullptr, std::shared_ptr<log::MockLogger> logger = nullptr)
      : mockLogger(logger ? std::move(logger) : std::make_shared<log::MockLogger>()) {
    if (data) state.Data = std::move(data);
  }

  // Calls the action with this object as the queues and the record, and keeps
  // its code. Nothing is saved or logged; the process goes on.
  void Run(const Action<T>& action) override { exitCode = action(*this, *state.Data); }

  void DeQueAdapters(std::vector<std::string> remove) override { detail::dequeue(adapters, remove); }
  void DeQueStages(std::vector<std::string> remove) override { detail::dequeue(stages, remove); }
  void QueueUpAdapters(std::vector<std::string> add) override { detail::queueUp(adapters, add); }
  void QueueUpStages(std::vector<std::string> add) override { detail::queueUp(stages, add); }

  const std::vector<json::Raw>& GetAdapters() const { return adapters; }
  const std::vector<std::string>& GetStages() const { return stages; }
  int GetExitCode() const { return exitCode; }
  // The record as the last action left it.
  T& GetSavedData() { return *state.Data; }
  const T& GetSavedData() const { return *state.Data; }
  std::shared_ptr<log::MockLogger> GetLogger() const { return mockLogger; }

  // A fresh model of T (Name and Type left empty) and the builder's error, if any.
  std::pair<AdapterModel, Error> GetModel() const {
    AdapterModel model = NewAdapterModel();
    Error err = parseStructTagsFromState(model, json::TypeOf<T>());
    return {std::move(model), std::move(err)};
  }

 private:
  stateFile<T> state;  // holds the record; its own queues are not used
  std::shared_ptr<log::MockLogger> mockLogger;
  std::vector<std::string> stages;
  std::vector<json::Raw> adapters;
  int exitCode = 0;
};

// The process-wide slot from which New hands out an in-memory adapter for T
// instead of the real runtime; empty at start.
template <class T>
std::shared_ptr<MockAdapterSDK<T>>& injectedAdapter() {
  static std::shared_ptr<MockAdapterSDK<T>> slot;
  return slot;
}

}  // namespace ostrelle::sdk
