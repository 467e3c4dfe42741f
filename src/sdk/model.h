// The adapter model: the adapter's self-description for the orchestrator (which
// values of `data` it reads and writes, their types and the compound types among
// them), and the builder that derives it from the data record's type description.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "base/error.h"
#include "json/describe.h"

namespace ostrelle::sdk {

// One entry of the model, or one field of a compound type.
struct CustomField {
  std::string Description;
  std::string Type;
  bool IsSensitive = false;

  friend bool operator==(const CustomField&, const CustomField&) = default;

  static constexpr std::string_view TypeText = "sdk.CustomField";
  static constexpr auto Fields() {
    return std::tuple{json::Field("Description", &CustomField::Description, "description"),
                      json::Field("Type", &CustomField::Type, "type"),
                      json::Field("IsSensitive", &CustomField::IsSensitive, "isSensitive,omitempty")};
  }
};

// The command that runs the adapter and its resource names in the order added.
// In and Out are absent (written as null) until their first name is added.
struct AdapterConfig {
  std::vector<std::string> Command;
  std::optional<std::vector<std::string>> In;
  std::optional<std::vector<std::string>> Out;

  friend bool operator==(const AdapterConfig&, const AdapterConfig&) = default;

  static constexpr std::string_view TypeText = "sdk.AdapterConfig";
  static constexpr auto Fields() {
    return std::tuple{json::Field("Command", &AdapterConfig::Command, "command"),
                      json::Field("In", &AdapterConfig::In, "in"), json::Field("Out", &AdapterConfig::Out, "out")};
  }
};

// The adapter model. Its JSON form is json::EncodeIndented of it.
struct AdapterModel {
  std::string Name;
  std::string Type;
  std::string Stage;
  AdapterConfig Config;
  // Type name -> JSON key -> field entry.
  std::map<std::string, std::map<std::string, CustomField>> Types;
  // Resource path -> entry.
  std::map<std::string, CustomField> Model;

  friend bool operator==(const AdapterModel&, const AdapterModel&) = default;

  static constexpr std::string_view TypeText = "sdk.AdapterModel";
  static constexpr auto Fields() {
    return std::tuple{
        json::Field("Name", &AdapterModel::Name, "name"),    json::Field("Type", &AdapterModel::Type, "type"),
        json::Field("Stage", &AdapterModel::Stage, "stage"), json::Field("Config", &AdapterModel::Config, "config"),
        json::Field("Types", &AdapterModel::Types, "types"), json::Field("Model", &AdapterModel::Model, "model")};
  }
};

// A new model: Name and Type empty, Stage "STAGE_PLACE_HOLDER", Config.Command
// holding the program's file name (the last segment of argument 0 of
// platform::ProcessArgs(), cut after the last '/' or '\\', trailing separators
// ignored; "." when there is no argument 0 or it is empty), In and Out absent,
// Types and Model empty.
AdapterModel NewAdapterModel();

// Fills `model` from the type description `root` of the data record (a record
// or a pointer to one). Types only are read, never values. Warnings (missing
// JSON tag, missing or ill-shaped description operation) are logged at Warn
// level through log::Current and the walk goes on; the first error ends it and
// is returned, leaving in `model` what was added before.
//
// A record type that contains itself (through pointers, lists or maps): a field
// whose record type and list-ness are those of a task above it is described
// already; below a list it is not walked again, elsewhere (where it would give
// resources without end) the walk fails with
// "parse PATH of type NAME error: record type contains itself".
Error parseStructTagsFromState(AdapterModel& model, const json::TypeInfo& root);

// ---- The builder's parts ------------------------------------------------------

// The type names of fields that hold a plain value, in byte order. A constant,
// so that a model can be built from any static initialiser of a program.
inline constexpr std::array<std::string_view, 8> primitiveTypeNames = {"[]bool", "[]float", "[]int", "[]string",
                                                                       "bool",   "float",   "int",   "string"};

// One item of the walk's work queue.
struct bfsTask {
  std::string Namespace;                       // the field's path
  json::FieldInfo Field;                       // the field
  const json::TypeInfo* ParentType = nullptr;  // the record that declares it
  bool OnlyParseType = false;                  // below a list: described in Types only
  // The (record type, below-a-list) pairs of the tasks this one descends from,
  // so that a record that contains itself is not walked without end.
  std::vector<std::pair<const json::TypeInfo*, bool>> Ancestors;
};

// The field's JSON key, or empty when it is left out of the model ("-", or no
// key, which logs "Field NAME in TYPE do not have JSON tag" at Warn level).
std::string getValidJSONTag(const json::TypeInfo& parent, const json::FieldInfo& field);

// The parts of a state tag: "in"/"out"/anything (unchecked here), and "sensitive".
struct StateTagInfo {
  std::string StateType;
  bool Sensitive = false;
};
// Splits the field's state tag; `name` is the resource path used in messages.
Result<StateTagInfo> getValidStateTag(const std::string& name, const json::FieldInfo& field);

// The text of the description operation "<Field>Desc" of `parent`, invoked on a
// default-constructed record; an error (to be logged as a warning) when there is
// no such operation or it has another shape than "() string".
Result<std::string> parseDescription(const json::TypeInfo& parent, const json::FieldInfo& field);

// The entry of `field` (declared in `parent`) inside a compound type; its type
// name is taken with `name` as namespace. Only a state-tag error fails it.
Result<CustomField> createCustomField(const std::string& name, const json::TypeInfo& parent,
                                      const json::FieldInfo& field);

// Adds one resource: `name` goes to Config.In or Config.Out by its state type,
// its entry into Model under `name` without a trailing ".*".
Error addFieldToModel(const std::string& name, AdapterModel& model, const json::TypeInfo& parent,
                      const json::FieldInfo& field);

// True for lists and fixed-size arrays.
bool isArrayType(const json::TypeInfo& type);

// The model's name of a type: its text without qualifier and pointer steps,
// "[]" kept for lists (a fixed-size array is not named as a list). An inline
// record under a non-empty namespace is named after the namespace: its pieces
// title-cased and joined ("a.b.*" -> "AB").
std::string vandrelTypeName(std::string_view ns, const json::TypeInfo& type);
std::string vandrelTypeName(std::string_view ns, std::string_view typeText);

}  // namespace ostrelle::sdk
