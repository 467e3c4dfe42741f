/*
 * Builds the adapter model by walking a record type breadth-first. parseStructTagsFromState queues
 * the root's fields; processTask takes them one by one, queues the non-primitive fields it finds
 * and fills the model: state-tagged paths go to Config and Model, described records to Types.
 * Paths are JSON keys joined by dots, with * for a map's keys or a whole record. The first error
 * stops the walk and leaves the model partly filled, while a missing JSON tag or description only
 * logs a warning.
 */
#include "sdk/model.h"

#include <algorithm>
#include <deque>

#include "log/log.h"
#include "platform/platform.h"
#include "text/text.h"

namespace ostrelle::sdk {

namespace {

constexpr std::string_view kStagePlaceHolder = "STAGE_PLACE_HOLDER";

bool isPathSeparator(char c) { return c == '/' || c == '\\'; }

// The last segment of a program path, either separator counting.
std::string baseName(std::string_view path) {
  while (!path.empty() && isPathSeparator(path.back())) path.remove_suffix(1);
  if (path.empty()) return ".";
  std::size_t cut = path.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

// Gives at least one piece, so callers may read the first unchecked. Empty pieces are kept: "in,"
// gives "in" and an empty piece, which getValidStateTag rejects.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    std::size_t at = s.find(sep, start);
    if (at == std::string_view::npos) {
      pieces.push_back(s.substr(start));
      return pieces;
    }
    pieces.push_back(s.substr(start, at - start));
    start = at + 1;
  }
}

// ASCII letters, digits and the underscore continue a word and other ASCII characters end it;
// beyond ASCII only a space does.
bool isTitleSeparator(char32_t cp) {
  if (cp <= 0x7F) {
    bool word = (cp >= '0' && cp <= '9') || (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || cp == '_';
    return !word;
  }
  return text::IsSpace(cp);
}

// Upper-cases the first character and every character after a separator.
std::string titleCase(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool afterSeparator = true;
  for (std::size_t i = 0; i < s.size();) {
    text::Rune r = text::DecodeRune(s, i);
    char32_t cp = r.valid ? r.cp : U'\uFFFD';
    text::AppendRune(out, afterSeparator ? text::ToUpper(cp) : cp);
    afterSeparator = isTitleSeparator(cp);
    i += r.len == 0 ? 1 : r.len;
  }
  return out;
}

std::string_view trimPrefix(std::string_view s, std::string_view prefix) {
  return s.starts_with(prefix) ? s.substr(prefix.size()) : s;
}

std::string_view trimSuffix(std::string_view s, std::string_view suffix) {
  return s.ends_with(suffix) ? s.substr(0, s.size() - suffix.size()) : s;
}

bool isPrimitive(const json::TypeInfo& type) {
  const std::string name = vandrelTypeName("", type);
  // The binary search needs primitiveTypeNames sorted. The name has lost its pointer, so "*string"
  // is looked up as "string", but a list keeps its brackets.
  return std::binary_search(primitiveTypeNames.begin(), primitiveTypeNames.end(), std::string_view(name));
}

// Logs the message of a failed description lookup as a warning.
std::string descriptionOrWarn(const json::TypeInfo& parent, const json::FieldInfo& field) {
  Result<std::string> desc = parseDescription(parent, field);
  if (!desc.ok()) {
    log::Current->Warn(desc.error().Message());
    return {};
  }
  return *desc;
}

// The entry of a field without its state tag part.
CustomField fieldEntry(const std::string& name, const json::TypeInfo& parent, const json::FieldInfo& field,
                       bool sensitive) {
  CustomField entry;
  entry.Type = vandrelTypeName(name, field.Type());
  entry.Description = descriptionOrWarn(parent, field);
  entry.IsSensitive = sensitive;
  return entry;
}

Error taskError(const std::string& path, const std::string& typeName, std::string_view what) {
  return Error::New("parse " + path + " of type " + typeName + " error: " + std::string(what));
}

// Processes one task of the walk; appends the tasks it finds to `queue`.
Error processTask(AdapterModel& model, const bfsTask& task, std::deque<bfsTask>& queue) {
  const bool tagged = !task.Field.StateTag.empty();
  const json::TypeInfo* e = &task.Field.Type();
  const bool list = isArrayType(*e);
  if (list) {
    if (!tagged && !task.OnlyParseType) {
      return taskError(task.Namespace, vandrelTypeName(task.Namespace, *e), "array custom type must have state tag");
    }
    e = &e->Elem();
  }
  if (e->Kind == json::TypeKind::Pointer) e = &e->Elem();
  std::string ns = task.Namespace;
  if (e->Kind == json::TypeKind::Map) {
    // The * stands for the map's keys: field b of the records in map a gets the path a.*.b.
    ns += ".*";
    e = &e->Elem();
    if (e->Kind == json::TypeKind::Pointer) e = &e->Elem();
    if (tagged) return taskError(task.Namespace, vandrelTypeName(ns, *e), "map field cannot have state tag");
    if (e->Kind != json::TypeKind::Record) {
      return taskError(task.Namespace, vandrelTypeName(ns, *e), "map value must be a struct");
    }
  }
  if (e->Kind != json::TypeKind::Record) {
    return taskError(task.Namespace, vandrelTypeName(ns, *e), "field type must lead to a struct");
  }

  // Once a list is crossed the flag stays set for everything below: those records are described in
  // Types, and their fields add nothing to Config or Model.
  const bool childOnlyParseType = list || task.OnlyParseType;
  // The flag is part of the identity: a record A holding a tagged list of A is met as (A, false),
  // then described as (A, true), and the next meeting ends the branch. Without this check a
  // recursive type would queue tasks forever.
  const std::pair<const json::TypeInfo*, bool> self{e, childOnlyParseType};
  if (std::find(task.Ancestors.begin(), task.Ancestors.end(), self) != task.Ancestors.end()) {
    // Described already by the task above; below a list nothing else would come of it.
    if (task.OnlyParseType) return {};
    return taskError(task.Namespace, vandrelTypeName(ns, *e), "record type contains itself");
  }

  // An untagged record outside lists is only a container: it gets no entry in Types, and each
  // primitive field with a key needs its own in or out tag, or addFieldToModel fails.
  const bool describe = task.OnlyParseType || tagged;
  std::map<std::string, CustomField> fields;
  for (const json::FieldInfo& g : e->Fields) {
    std::string key = getValidJSONTag(*e, g);
    if (key.empty()) continue;
    std::string path = ns.empty() ? key : ns + "." + key;
    if (describe) {
      Result<CustomField> entry = createCustomField(path, *e, g);
      if (!entry.ok()) return entry.error();
      fields[key] = std::move(*entry);
    }
    if (!isPrimitive(g.Type())) {
      // Each child has its own copy of the ancestors, so a record used by two sibling fields is
      // not taken for a cycle.
      bfsTask child{path, g, e, childOnlyParseType, task.Ancestors};
      child.Ancestors.push_back(self);
      queue.push_back(std::move(child));
    } else if (!describe) {
      if (Error err = addFieldToModel(path, model, *e, g); err) return err;
    }
  }
  // For a record type written in place the key is made from the path. fieldEntry makes the same
  // name, apart from a list's brackets, which ties the entry to this record.
  if (describe) model.Types[vandrelTypeName(ns, *e)] = std::move(fields);
  if (tagged && !task.OnlyParseType) {
    // A record at vpc is listed as vpc.* and a list at subnets as subnets; addFieldToModel drops
    // the suffix for the Model key.
    std::string name = list ? ns : ns + ".*";
    if (Error err = addFieldToModel(name, model, *task.ParentType, task.Field); err) return err;
  }
  return {};
}

}  // namespace

// The command is the program's name without its folders, or "." when the process has no arguments.
// Name and Type are left to the caller.
AdapterModel NewAdapterModel() {
  AdapterModel model;
  model.Stage = std::string(kStagePlaceHolder);
  const std::vector<std::string>& args = platform::ProcessArgs();
  model.Config.Command.push_back(baseName(args.empty() ? std::string_view() : std::string_view(args.front())));
  return model;
}

bool isArrayType(const json::TypeInfo& type) {
  return type.Kind == json::TypeKind::List || type.Kind == json::TypeKind::Array;
}

std::string vandrelTypeName(std::string_view ns, const json::TypeInfo& type) { return vandrelTypeName(ns, type.Text); }

// Keeps the last dotted part of the type's text, without pointers but with list brackets:
// "[]*pkg.Subnet" gives "[]Subnet". A record type written in place has no name, so a non-empty
// path supplies one: "vpc.subnet.*" gives "VpcSubnet".
std::string vandrelTypeName(std::string_view ns, std::string_view s) {
  const bool list = s.starts_with("[]") || s.starts_with("*[]");
  std::string name;
  if (s.find("struct {") != std::string_view::npos && !ns.empty()) {
    for (std::string_view piece : split(trimSuffix(ns, ".*"), '.')) name += titleCase(piece);
  } else {
    std::string_view rest = trimPrefix(trimPrefix(s, "*"), "[]");
    std::size_t dot = rest.rfind('.');
    if (dot != std::string_view::npos) rest = rest.substr(dot + 1);
    name = std::string(trimPrefix(rest, "*"));
  }
  return list ? "[]" + name : name;
}

// The key is what stands before the first comma: "id,omitempty" gives "id". An empty result tells
// callers to skip the field; "-" gives it silently, a missing key with a warning.
std::string getValidJSONTag(const json::TypeInfo& parent, const json::FieldInfo& field) {
  std::string_view tag = field.JsonTag;
  std::string_view key = tag.substr(0, tag.find(','));
  if (key.empty()) {
    log::Current->Warnf("Field %s in %s do not have JSON tag", field.Name, vandrelTypeName("", parent));
    return {};
  }
  if (key == "-") return {};
  return std::string(key);
}

// A field without a tag gives an empty result, not an error. "in,sensitive" sets both parts,
// "sensitive" alone only the flag. The state type is passed on unchecked; addFieldToModel is what
// limits it to in or out.
Result<StateTagInfo> getValidStateTag(const std::string& name, const json::FieldInfo& field) {
  StateTagInfo info;
  if (field.StateTag.empty()) return info;
  std::vector<std::string_view> pieces = split(field.StateTag, ',');
  if (pieces.size() > 2) {
    return Error::New("parse resource '" + name + "' state tag '" + field.StateTag +
                      "' error: the correct syntax should be 'state:\"stateType[,sensitive]\"' or "
                      "'state:\"sensitive\"'");
  }
  if (pieces.size() == 2) {
    if (pieces[1] != "sensitive") {
      return Error::New("parse resource '" + name + "' state tag error: invalid sensitive tag '" +
                        std::string(pieces[1]) + "', it can only be 'sensitive'");
    }
    info.StateType = std::string(pieces[0]);
    info.Sensitive = true;
    return info;
  }
  if (pieces[0] == "sensitive") {
    info.Sensitive = true;
  } else {
    info.StateType = std::string(pieces[0]);
  }
  return info;
}

// The text for a field Region comes from the operation RegionDesc of the record holding it, called
// only after its signature is checked.
Result<std::string> parseDescription(const json::TypeInfo& parent, const json::FieldInfo& field) {
  const std::string op = field.Name + "Desc";
  auto it = parent.Descriptions.find(op);
  const std::string typeName = vandrelTypeName("", parent);
  if (it == parent.Descriptions.end()) {
    return Error::New("cant find description method for " + field.Name + ", please define a method '" + op +
                      "() string' in " + typeName);
  }
  const json::DescriptionOp& d = it->second;
  if (d.NumArgs != 0 || d.NumResults != 1 || !d.ResultIsText || !d.Invoke) {
    return Error::New("wrong signature of " + typeName + "." + op + ", should be '" + op + "() string'");
  }
  return d.Invoke();
}

Result<CustomField> createCustomField(const std::string& name, const json::TypeInfo& parent,
                                      const json::FieldInfo& field) {
  Result<StateTagInfo> tag = getValidStateTag(name, field);
  if (!tag.ok()) return tag.error();
  return fieldEntry(name, parent, field, tag->Sensitive);
}

Error addFieldToModel(const std::string& name, AdapterModel& model, const json::TypeInfo& parent,
                      const json::FieldInfo& field) {
  Result<StateTagInfo> tag = getValidStateTag(name, field);
  if (!tag.ok()) return tag.error();
  // The state type is empty when the field has no tag or only "sensitive", and then neither list
  // could take it.
  if (tag->StateType.empty()) return Error::New("add resource '" + name + "' to model error: should have state tag");
  std::optional<std::vector<std::string>>* list = nullptr;
  if (tag->StateType == "in") {
    list = &model.Config.In;
  } else if (tag->StateType == "out") {
    list = &model.Config.Out;
  } else {
    return Error::New("parse state type of resource '" + name + "' error: invalid state type '" + tag->StateType +
                      "', available types are 'in' or 'out'");
  }
  // The list is created with its first path, so a model without inputs or without outputs keeps
  // that list unset rather than empty.
  if (!*list) list->emplace();
  (*list)->push_back(name);
  model.Model[std::string(trimSuffix(name, ".*"))] = fieldEntry(name, parent, field, tag->Sensitive);
  return {};
}

Error parseStructTagsFromState(AdapterModel& model, const json::TypeInfo& root) {
  const json::TypeInfo* r = &root;
  if (r->Kind == json::TypeKind::Pointer) r = &r->Elem();
  if (r->Kind != json::TypeKind::Record) {
    return Error::New("The state " + vandrelTypeName("", *r) + " should be a pointer to a struct");
  }
  std::deque<bfsTask> queue;
  for (const json::FieldInfo& f : r->Fields) {
    std::string key = getValidJSONTag(*r, f);
    if (key.empty() || key == "adapters" || key == "stages") continue;
    if (isPrimitive(f.Type())) return Error::New("cannot have first level resources: " + f.Name);
    queue.push_back(bfsTask{key, f, r, false, {}});
  }
  // Tasks leave at the front and children join at the back, so one level is finished before the
  // next. The walk ends because processTask cuts cycles.
  while (!queue.empty()) {
    bfsTask task = std::move(queue.front());
    queue.pop_front();
    if (Error err = processTask(model, task, queue); err) return err;
  }
  return {};
}

}  // namespace ostrelle::sdk
