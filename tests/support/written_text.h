// The written text the tests expect, derived from a compact JSON text by the
// plain layout of json/layout_reference.h (indent, separators and line breaks
// as json/written_form.h states them), and the written text of an empty State.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "json/layout_reference.h"
#include "json/written_file.h"

namespace ostrelle::testing {

// The valid JSON text `json` laid out as the value of a line at `depth`
// (its first line not indented).
inline std::string Written(std::string_view json, std::size_t depth = 0) {
  return json::reference::LayOut(json, depth);
}

// `json` as the whole written file: laid out at the top, then the end of the file.
inline std::string WrittenFile(std::string_view json) {
  std::string s = Written(json);
  s.append(json::kFileEnd);
  return s;
}

// A line at `depth` that holds the member `key` with the value `json`
// laid out there, without a separator after it.
inline std::string WrittenMember(std::string_view key, std::string_view json, std::size_t depth) {
  std::string s(depth * json::detail::kIndentWidth, ' ');
  s.push_back('"');
  s.append(key).append("\"").append(json::detail::kNameSeparator).append(Written(json, depth));
  return s;
}

// The sections of an empty State in their order, as compact JSON: every
// section and nested record is present; only the members without the omit
// mark carry values.
struct StateSection {
  std::string_view key;
  std::string_view json;
};
inline constexpr std::array<StateSection, 6> kEmptyStateSections = {{
    {"tessaline", R"({"scan":{"full":false,"failure":{}},"automation":{"prcomment":false},)"
                  R"("fixpr":{"enabled":false,"createSinglePR":false,"filter":{}}})"},
    {"zelvor", R"({"install":{},"execution":{}})"},
    {"morvane", R"({"connect":{"user":{},"project":{},"stream":{}},"install":{},"automation":{"prcomment":false},)"
                R"("execution":{}})"},
    {"kestrine", R"({"application":{},"project":{},"assessment":{},"branch":{},"prComment":{"enabled":false}})"},
    {"bitbucket",
     R"({"api":{"token":""},"project":{"repository":{"name":"","branch":{"name":""},"pull":{"number":0}}},)"
     R"("workspace":{}})"},
    {"drovik", R"({"assessment":{},"project":{},"branch":{}})"},
}};

// The empty section `key` of kEmptyStateSections as compact JSON; empty when there is none.
inline std::string_view EmptyStateSection(std::string_view key) {
  for (const StateSection& s : kEmptyStateSections) {
    if (s.key == key) return s.json;
  }
  return {};
}

// An empty State as compact JSON.
inline std::string EmptyStateJson() {
  std::string s = "{";
  for (const StateSection& section : kEmptyStateSections) {
    if (s.size() > 1) s.push_back(',');
    s.append("\"").append(section.key).append("\":").append(section.json);
  }
  s.push_back('}');
  return s;
}

}  // namespace ostrelle::testing
