/*
 * Turns an entry into one JSON object on one line. Format first collects pointers to all members
 * in a sorted map, moving fields whose names clash with the fixed ones, and then writes them in
 * key order through appendValue, which calls itself for nested lists.
 */
#include "log/json_formatter.h"

#include <map>

#include "json/escape.h"
#include "log/sprint.h"
#include "log/timestamp.h"

namespace ostrelle::log {
namespace {

// Appends `v` to `out` as JSON; `depth` is the number of lists around it. After an error `out`
// keeps the part already written, which Format drops by returning the error instead.
Error appendValue(std::string& out, const Value& v, int depth) {
  switch (v.kind()) {
    case Value::Kind::kText: json::AppendString(out, v.Text()); return {};
    case Value::Kind::kInt: out += std::to_string(v.Int()); return {};
    case Value::Kind::kBool: out += v.Bool() ? "true" : "false"; return {};
    case Value::Kind::kError:
      // An error value that holds no error has no message to write and becomes null.
      if (v.Err()) {
        json::AppendString(out, v.Err().Message());
      } else {
        out += "null";
      }
      return {};
    case Value::Kind::kTexts: {
      out += '[';
      bool first = true;
      for (const std::string& s : v.Texts()) {
        if (!first) out += ',';
        first = false;
        json::AppendString(out, s);
      }
      out += ']';
      return {};
    }
    case Value::Kind::kList: {
      // The outermost list has depth 0, so 512 nested lists are written and the 513th, at depth
      // 512, fails. This bounds the recursion.
      if (depth >= JSONFormatter::kMaxDepth) {
        return Error::New("json: lists nested more than " + std::to_string(JSONFormatter::kMaxDepth) + " deep");
      }
      out += '[';
      bool first = true;
      for (const Value& e : v.List()) {
        if (!first) out += ',';
        first = false;
        if (Error err = appendValue(out, e, depth + 1)) return err;
      }
      out += ']';
      return {};
    }
  }
  return {};
}

}  // namespace

Result<std::string> JSONFormatter::Format(const Entry& entry) const {
  // Keys point into the entry or at the fixed names below; std::map orders
  // them as unsigned bytes.
  std::map<std::string, const Value*> members;
  for (const auto& [key, value] : entry.fields) members.insert_or_assign(key, &value);
  // Has to run before the fixed members are set, which would otherwise overwrite these fields. A
  // field "time" becomes "fields.time" and replaces a field already called that.
  for (const char* clash : {"time", "msg", "level"}) {
    auto it = members.find(clash);
    if (it == members.end()) continue;
    const Value* moved = it->second;
    members.erase(it);
    members.insert_or_assign(std::string("fields.") + clash, moved);
  }
  // The map keeps only addresses, so these three values must live until the loop below has written
  // them.
  const Value time(FormatTimestamp(entry.time));
  const Value msg(entry.message);
  const Value level(LevelName(entry.level));
  members["time"] = &time;
  members["msg"] = &msg;
  members["level"] = &level;

  std::string out = "{";
  bool first = true;
  for (const auto& [key, value] : members) {
    if (!first) out += ',';
    first = false;
    json::AppendString(out, key);
    out += ':';
    if (Error err = appendValue(out, *value, 0)) {
      return Error::New(Sprintf("failed to marshal fields to JSON, %w", {Value(err)}), err);
    }
  }
  out += "}\n";
  return out;
}

}  // namespace ostrelle::log
