/*
 * Turns path status queries and the text services' results into yes-or-no answers; texts are
 * trimmed before they are judged.
 */
#include "utility/utility.h"

#include <string_view>

#include "platform/platform.h"
#include "text/text.h"

namespace ostrelle::utility {

std::pair<bool, Error> IsPathExists(const std::string& path) {
  platform::PathQuery query = platform::StatPath(path);
  switch (query.status) {
    case platform::PathStatus::kExists: return {true, Error{}};
    case platform::PathStatus::kNotExist: return {false, Error{}};
    case platform::PathStatus::kFailed: break;
  }
  // Here false comes with an error and means unknown, not absent.
  return {false, query.error};
}

bool IsEmptyString(const std::string& value) { return text::TrimSpace(value).empty(); }

bool IsEmptyArray(const std::vector<std::string>& values) { return values.empty(); }

bool ValidInputValues(const std::vector<std::string>& values, const std::map<std::string, std::string>& vocabulary) {
  for (const std::string& value : values) {
    // Keys match only if stored in upper case: " high " is looked up as "HIGH".
    if (vocabulary.find(text::ToUpperString(text::TrimSpace(value))) == vocabulary.end()) return false;
  }
  return true;
}

std::pair<bool, Error> IsAlphabeticString(const std::string& value) {
  std::string_view rest = text::TrimSpace(value);
  // Without this test an empty text would pass the loop untouched and count as alphabetic.
  if (rest.empty()) return {false, Error{}};
  // Bytes are enough here: every byte of a non-ASCII letter fails the range test.
  for (char c : rest) {
    bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!letter) return {false, Error{}};
  }
  return {true, Error{}};
}

}  // namespace ostrelle::utility
