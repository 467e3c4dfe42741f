// The state file: the one document shared with the orchestrator, read whole at
// start and written whole at the end, with its two work queues.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/error.h"
#include "json/json.h"
#include "json/written_file.h"
#include "platform/platform.h"
#include "text/text.h"

namespace ostrelle::sdk {

// The queue operations handed to an action.
class SDKState {
 public:
  virtual ~SDKState() = default;
  // Removes every item whose lower-cased text equals a lower-cased given one.
  virtual void DeQueAdapters(std::vector<std::string> adapters) = 0;
  virtual void DeQueStages(std::vector<std::string> stages) = 0;
  // Appends the items in the order given, without any check.
  virtual void QueueUpAdapters(std::vector<std::string> adapters) = 0;
  virtual void QueueUpStages(std::vector<std::string> stages) = 0;
};

// An orchestrator description of one data value; empty members are left out.
struct Schema {
  std::string Description;
  std::string Type;
  bool IsSensitive = false;

  static constexpr std::string_view TypeText = "sdk.Schema";
  static constexpr auto Fields() {
    return std::tuple{json::Field("Description", &Schema::Description, "description,omitempty"),
                      json::Field("Type", &Schema::Type, "type,omitempty"),
                      json::Field("IsSensitive", &Schema::IsSensitive, "isSensitive,omitempty")};
  }
};

// An orchestrator description of one field of a type; always written whole.
struct Field {
  std::string Description;
  std::string Type;
  bool IsSensitive = false;

  static constexpr std::string_view TypeText = "sdk.Field";
  static constexpr auto Fields() {
    return std::tuple{json::Field("Description", &Field::Description, "description"),
                      json::Field("Type", &Field::Type, "type"),
                      json::Field("IsSensitive", &Field::IsSensitive, "isSensitive")};
  }
};

namespace detail {

// The queue operations over one list, shared by the state file and the
// in-memory adapter, which each keep their own lists.
inline std::string_view textOf(const std::string& item) { return item; }
inline std::string_view textOf(const json::Raw& item) { return item.Text(); }

// Keeps the items whose lower-cased text is not among the lower-cased `remove`.
template <class Item>
void dequeue(std::vector<Item>& list, const std::vector<std::string>& remove) {
  if (remove.empty() || list.empty()) return;
  std::unordered_set<std::string> gone;
  for (const std::string& r : remove) gone.insert(text::ToLowerString(r));
  std::erase_if(list, [&](const Item& item) { return gone.count(text::ToLowerString(textOf(item))) != 0; });
}

// Appends the items in the order given, without any check.
template <class Item>
void queueUp(std::vector<Item>& list, std::vector<std::string>& items) {
  for (std::string& item : items) list.push_back(Item{std::move(item)});
}

}  // namespace detail

// The state file document over the data record T.
template <class T>
struct stateFile final : SDKState {
  std::unique_ptr<T> Data = std::make_unique<T>();
  std::map<std::string, std::unique_ptr<sdk::Schema>> Schema;
  std::map<std::string, std::map<std::string, sdk::Field>> Types;
  std::vector<json::Raw> Adapters;
  std::vector<std::string> Stages;
  // Not a member of the JSON document: the text it was loaded from, which its
  // raw values (Adapters) view instead of holding copies.
  json::Document Source;

  static constexpr std::string_view TypeText = "sdk.stateFile";
  static constexpr auto Fields() {
    return std::tuple{json::Field("Data", &stateFile::Data, "data,omitempty"),
                      json::Field("Schema", &stateFile::Schema, "schema,omitempty"),
                      json::Field("Types", &stateFile::Types, "types,omitempty"),
                      json::Field("Adapters", &stateFile::Adapters, "adapters,omitempty"),
                      json::Field("Stages", &stateFile::Stages, "stages,omitempty")};
  }

  void DeQueAdapters(std::vector<std::string> adapters) override { detail::dequeue(Adapters, adapters); }
  void DeQueStages(std::vector<std::string> stages) override { detail::dequeue(Stages, stages); }
  void QueueUpAdapters(std::vector<std::string> adapters) override { detail::queueUp(Adapters, adapters); }
  void QueueUpStages(std::vector<std::string> stages) override { detail::queueUp(Stages, stages); }
};

// The state file's path: the last element of the process's argument vector.
std::string StateFilePath();

// The error of a failed load, wrapping its cause.
Error LoadError(const std::string& path, const Error& cause);

// Reads the state file into `source` and decodes it from there into
// `record`, whose raw values then view the text that `source` holds. Members
// the file does not mention keep their values. Fails with LoadError when the
// file cannot be read, is not JSON, or holds a value of the wrong kind (the
// rest is still decoded). A `source` that read the same file before keeps
// what it knows of the same bytes, and the bytes of a pipe or a device, which
// give them only once (see json::Document::Read).
template <class R>
Error Load(R& record, json::Document& source) {
  std::string path = StateFilePath();
  if (Error e = source.Read(path); e) return LoadError(path, e);
  if (Error e = source.Decode(record); e) return LoadError(path, e);
  return {};
}

// As above, the document being read from and kept in its own Source. A
// document whose data member held null gets a fresh empty record, so the
// action always has one.
template <class T>
Error Load(stateFile<T>& doc) {
  Error e = Load(doc, doc.Source);
  if (!doc.Data) doc.Data = std::make_unique<T>();
  return e;
}

// Writes `record` as the state file, the whole written file of
// json::EncodeFileTo, as it is encoded (see platform::WriteFile): a failed
// encoding leaves the file as it was and is the error given. A failed open,
// write or close is an error.
template <class R>
Error Save(const R& record) {
  return platform::WriteFile(StateFilePath(),
                             [&record](const platform::PutPiece& put) { return json::EncodeFileTo(record, put); });
}

}  // namespace ostrelle::sdk
