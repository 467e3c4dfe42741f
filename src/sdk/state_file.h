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
  // Not a member of the document: the texts it was loaded from, which its
  // raw values (Adapters) view instead of holding copies.
  std::vector<std::shared_ptr<const std::string>> Buffers;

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

  // A little more than the size of the written document (the data record
  // aside), so that Save reserves its text once. Not a member of the document.
  std::size_t SizeHint() const {
    std::size_t n = 1 << 16;
    for (const json::Raw& a : Adapters) n += a.text.size() + 16;  // a viewed text is seldom copied
    for (const auto& [key, s] : Schema) n += key.size() + 96 + (s ? s->Description.size() + s->Type.size() : 0);
    for (const auto& [key, fields] : Types) {
      n += key.size() + 16;
      for (const auto& [name, f] : fields) n += name.size() + f.Description.size() + f.Type.size() + 112;
    }
    for (const std::string& s : Stages) n += s.size() + 8;
    return n + n / 8;  // room for escapes and indents
  }
};

// The state file's path: the last element of the process's argument vector.
std::string StateFilePath();

// The error of a failed load, wrapping its cause.
Error LoadError(const std::string& path, const Error& cause);

// What a load keeps of a state file for the next load of the same path: the
// text of a file found to be valid JSON, so that the next load of the same
// unchanged file need not check its syntax again (the file is still read again
// and compared byte for byte); and the text of a pipe or a device, which gives
// its bytes only once, so that the next load takes them instead of reading.
struct LoadMemo {
  std::string path;
  std::shared_ptr<const std::string> text;
  json::SkipIndex index;
  bool valid = false;   // `text` passed the syntax check; `index` is its
  bool regular = true;  // `text` came from a regular file, which can be read again
};

// Reads the state file into `record`. Members the file does not mention keep
// their values. Fails with LoadError when the file cannot be read, is not
// JSON, or holds a value of the wrong kind (the rest is still decoded).
// A record with Buffers keeps the file's text there, and its raw values view it.
// With `memo`: a file whose bytes equal the remembered valid text is decoded
// from it without a second syntax check, and the remembered bytes of a pipe or
// device are taken without reading (the memo is used up); otherwise what this
// load read is remembered for the next load.
template <class R>
Error Load(R& record, LoadMemo* memo = nullptr) {
  std::string path = StateFilePath();
  std::shared_ptr<const std::string> content;
  json::SkipIndex index;
  bool checked = false;  // the content is the memo's, known to be valid JSON
  bool regular = true;
  const bool remembered = memo != nullptr && memo->text != nullptr && memo->path == path;
  if (remembered && !memo->regular) {
    content = std::move(memo->text);
    index = std::move(memo->index);
    checked = memo->valid;
    regular = false;
    *memo = {};
  } else if (remembered && memo->valid) {
    std::string changed;
    Result<bool> same = platform::ReadFileSameAs(path, *memo->text, changed);
    if (!same.ok()) return LoadError(path, same.error());
    if (*same) {
      content = std::move(memo->text);
      index = std::move(memo->index);
      checked = true;
    } else {
      content = std::make_shared<const std::string>(std::move(changed));
    }
    *memo = {};
  } else {
    Result<std::string> read = platform::ReadFile(path, &regular);
    if (!read.ok()) return LoadError(path, read.error());
    content = std::make_shared<const std::string>(std::move(*read));
  }
  if (!checked) {
    if (Error e = json::Validate(*content, &index); e) {
      if (memo != nullptr && !regular) *memo = {path, std::move(content), {}, false, false};
      return LoadError(path, e);
    }
  }
  constexpr bool keepsText = requires { record.Buffers; };
  Error e = json::DecodeValidated(*content, record, &index, keepsText);
  if constexpr (keepsText) record.Buffers.push_back(content);
  if (memo != nullptr && !checked) *memo = {path, std::move(content), std::move(index), true, regular};
  if (e) return LoadError(path, e);
  return {};
}

// As above; a document whose data member held null gets a fresh empty record,
// so the action always has one.
template <class T>
Error Load(stateFile<T>& doc, LoadMemo* memo = nullptr) {
  Error e = Load<stateFile<T>>(doc, memo);
  if (!doc.Data) doc.Data = std::make_unique<T>();
  return e;
}

// Writes `record` as the state file: encoded whole first, so a failed
// encoding never touches the file; then the file is created if missing and
// written whole (see platform::WriteFile). A failed open, write or close is an
// error.
template <class R>
Error Save(const R& record) {
  std::string path = StateFilePath();
  std::size_t sizeHint = 1 << 16;
  if constexpr (requires { record.SizeHint(); }) sizeHint = record.SizeHint();
  Result<json::Rope> text = json::EncodeIndentedRope(record, sizeHint);
  if (!text.ok()) return text.error();
  text->text.push_back('\n');
  return platform::WriteFile(path, text->Parts());
}

}  // namespace ostrelle::sdk
