// The JSON line: the entry's fields plus "time", "msg" and "level" as one
// compact object with its keys in byte order, and a line feed.
#pragma once

#include <string>

#include "log/formatter.h"

namespace ostrelle::log {

class JSONFormatter : public Formatter {
 public:
  // Error fields are written as their message; fields named "time", "msg" or
  // "level" move to "fields.time" etc. "time" is the console timestamp layout,
  // "level" the lower-case level name. Texts are escaped by json::AppendString,
  // integers written as numbers, booleans as true/false, lists as arrays.
  // Fails with "failed to marshal fields to JSON, %w" when a value cannot be
  // written (lists nested more than kMaxDepth deep).
  Result<std::string> Format(const Entry& entry) const override;

  static constexpr int kMaxDepth = 512;
};

}  // namespace ostrelle::log
