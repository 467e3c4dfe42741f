// The adapter runtime shared by every adapter of the orchestrator: New parses
// the command line, reads the log options from the state file, sets up the
// package logger, answers -model and loads the state file; Run runs the
// action, saves the state file and ends the process with the exit code.
#pragma once

#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/writer.h"
#include "cliopt/command_line.h"
#include "json/json.h"
#include "json/written_file.h"
#include "log/log.h"
#include "platform/platform.h"
#include "sdk/adapter_sdk.h"
#include "sdk/flags.h"
#include "sdk/mock_adapter_sdk.h"
#include "sdk/model.h"
#include "sdk/state_file.h"

namespace ostrelle::sdk {

// The orchestrator's log options, read from data.vandrel.log of the state file.
struct logOption {
  bool Debug = false;
  bool JSONLog = false;
  bool NewLog = false;
  static constexpr std::string_view TypeText = "sdk.logOption";
  static constexpr auto Fields() {
    return std::tuple{json::Field("Debug", &logOption::Debug, "debug"),
                      json::Field("JSONLog", &logOption::JSONLog, "jsonlog"),
                      json::Field("NewLog", &logOption::NewLog, "newlog")};
  }
};

struct vandrel {
  logOption Log;
  static constexpr std::string_view TypeText = "sdk.vandrel";
  static constexpr auto Fields() { return std::tuple{json::Field("Log", &vandrel::Log, "log")}; }
};

struct VandrelOption {
  sdk::vandrel Vandrel;
  static constexpr std::string_view TypeText = "sdk.VandrelOption";
  static constexpr auto Fields() { return std::tuple{json::Field("Vandrel", &VandrelOption::Vandrel, "vandrel")}; }
};

// The view through which the whole state file is read for the log options.
struct vandrelOptionFile {
  VandrelOption Data;
  static constexpr std::string_view TypeText = "sdk.vandrelOptionFile";
  static constexpr auto Fields() { return std::tuple{json::Field("Data", &vandrelOptionFile::Data, "data")}; }
};

namespace detail {

// Memory set aside at start and given back when memory runs out, so that the
// failure can still be logged.
inline constexpr std::size_t kMemoryReserve = std::size_t{64} << 10;
inline std::unique_ptr<char[]>& memoryReserve() {
  static std::unique_ptr<char[]> reserve;
  return reserve;
}

}  // namespace detail

// The plain log hook: every entry's bare message on its own line.
class simpleWriter final : public log::Hook {
 public:
  explicit simpleWriter(Writer& out) : w(&out) {}
  std::vector<log::Level> Levels() const override { return {log::AllLevels.begin(), log::AllLevels.end()}; }
  // Writes the message followed by a line feed unless the message already ends
  // with one, in one write. Gives the error of that write.
  ostrelle::Error Fire(const log::Entry& entry) override;

  Writer* w;
};

// The runtime object. Its operation fields are replaceable (tests); New fills
// them with the real operations. The flags' values are its members model,
// debug, newLog, jsonLog, stage and name (AdapterFlags).
template <class T>
class Adapter final : public AdapterSDK<T>, public AdapterFlags {
 public:
  stateFile<T> state;
  AdapterModel parsedModel;
  std::string defaultName;
  std::function<ostrelle::Error(stateFile<T>&)> saveFn;
  std::function<void(int)> quitFn;
  std::function<ostrelle::Error(stateFile<T>&)> loadFn;
  std::function<ostrelle::Error(AdapterModel&, const json::TypeInfo&)> parseFn;
  Writer* out = nullptr;
  VandrelOption vandrel;     // the log options as read from the state file
  bool loggerReady = false;  // the adapter's own logger has replaced the package logger

  Adapter(std::string defaultAdapterName, const std::string& adapterType)
      : parsedModel(NewAdapterModel()), defaultName(std::move(defaultAdapterName)) {
    saveFn = [](stateFile<T>& doc) { return Save(doc); };
    loadFn = [](stateFile<T>& doc) { return Load(doc); };
    quitFn = [](int code) { platform::Exit(code); };
    parseFn = parseStructTagsFromState;
    out = &platform::Stdout();
    parsedModel.Name = defaultName;
    parsedModel.Type = adapterType;
  }

  // Defines the six flags (kAdapterFlags) on the process-wide flag set and
  // parses the arguments; ends the process with 0 after -h and 2 after an
  // error. Gives false when the process was to end (and quitFn returned).
  bool initOptions() {
    cliopt::FlagSet& flags = cliopt::CommandLine();
    // A flag defined before (by a test) is rebound to this adapter, as it should be.
    (void)DefineAdapterFlags(flags, *this, defaultName);
    const std::vector<std::string>& args = platform::ProcessArgs();
    flags.SetName(args.empty() ? std::string() : args[0]);
    cliopt::ParseResult parsed =
        flags.Parse(args.empty() ? std::vector<std::string>{} : std::vector<std::string>(args.begin() + 1, args.end()));
    if (parsed.status == cliopt::ParseStatus::kHelp) {
      quitFn(0);
      return false;
    }
    if (parsed.status == cliopt::ParseStatus::kError) {
      quitFn(2);
      return false;
    }
    return true;
  }

  // Or-s the state file's log options into the flags; a file that cannot be
  // read for them is ignored silently (nothing can be logged yet). The text
  // read stays with the document, whose load then need not check it again.
  void loadVandrelOptions() {
    vandrelOptionFile view;
    if (Load(view, state.Source)) return;
    vandrel = view.Data;
    const logOption& opt = vandrel.Vandrel.Log;
    debug = debug || opt.Debug;
    newLog = newLog || opt.NewLog;
    jsonLog = jsonLog || opt.JSONLog;
  }

  // Replaces the package logger by the adapter's own: plain messages, or
  // console/JSON lines with the new log layout.
  void initLogger() {
    std::shared_ptr<log::Hook> hook;
    if (!newLog) {
      hook = std::make_shared<simpleWriter>(platform::Stdout());
    } else {
      hook = log::NewConsoleWriter(debug ? log::Level::kDebug : log::Level::kInfo, jsonLog);
    }
    log::Init(name, {hook});
    loggerReady = true;
  }

  // With -model: prints the adapter model and ends the process (0), or logs
  // why it cannot be built or written and ends it with 1.
  bool handleModel() {
    if (!model) return true;
    if (ostrelle::Error e = parseFn(parsedModel, json::TypeOf<T>()); e) {
      log::Current->Error(e.Message());
      quitFn(1);
      return false;
    }
    Result<std::string> text = json::EncodeFile(parsedModel);
    if (!text.ok()) {
      log::Current->Errorf("marshal parsed model error: %s", text.error().Message());
      quitFn(1);
      return false;
    }
    out->Write(*text);
    quitFn(0);
    return false;
  }

  // Loads the state file into the document; a failure is logged and ends the process with 1.
  bool load() {
    if (ostrelle::Error e = loadFn(state); e) {
      log::Current->Error(e.Message());
      quitFn(1);
      return false;
    }
    return true;
  }

  // Runs the action, saves the state file whatever it returned, and ends the
  // process with its code (1 instead of 0 when saving failed). Memory that
  // runs out ends it with 1 (see OutOfMemory).
  void Run(const Action<T>& action) override {
    int code = 0;
    try {
      code = action(state, *state.Data);
      if (ostrelle::Error e = saveFn(state); e) {
        log::Current->Error(e.Message());
        if (code == 0) code = 1;
      }
    } catch (const std::bad_alloc&) {
      OutOfMemory();
      return;
    }
    quitFn(code);
  }

  // Logs "out of memory" and ends the process with 1, leaving the state file
  // as it was: a save is never begun after memory ran out, and one under way
  // has left the old bytes in place. The line has the form of the run's other
  // lines, also when memory ran out before the adapter's logger was set up.
  void OutOfMemory() {
    detail::memoryReserve().reset();  // room for the line to be logged
    try {
      if (!loggerReady) initLogger();
      log::Current->Error("out of memory");
    } catch (const std::bad_alloc&) {
      (void)platform::WriteStdout("out of memory\n");
    }
    quitFn(1);
  }
};

// Creates the runtime for the data record T and readies it to run: it returns
// only when the action is to be run; -h, a command-line error, -model and a
// state file that cannot be loaded end the process inside. When the process-wide
// slot injectedAdapter<T>() holds an in-memory adapter, that one is returned
// at once and nothing else happens. The state file's large values are
// decoded under `large` (json/large.h; test programs lower its sizes).
template <class T>
std::shared_ptr<AdapterSDK<T>> New(const std::string& defaultName, const std::string& adapterType,
                                   const json::LargeSettings& large = {}) {
  if (std::shared_ptr<MockAdapterSDK<T>> injected = injectedAdapter<T>(); injected) return injected;
  detail::memoryReserve().reset(new char[detail::kMemoryReserve]);
  auto adapter = std::make_shared<Adapter<T>>(defaultName, adapterType);
  adapter->state.Source.SetLargeSettings(large);
  try {
    if (!adapter->initOptions()) return adapter;
    adapter->loadVandrelOptions();
    adapter->initLogger();
    if (!adapter->handleModel()) return adapter;
    adapter->load();
  } catch (const std::bad_alloc&) {
    adapter->OutOfMemory();
  }
  return adapter;
}

}  // namespace ostrelle::sdk
