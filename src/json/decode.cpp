#include "json/decode.h"

#include "text/text.h"

namespace ostrelle::json::detail {

std::size_t FindKey(const TagInfo* tags, std::size_t n, std::string_view key) {
  for (std::size_t i = 0; i < n; ++i) {
    if (!tags[i].skip && tags[i].key == key) return i;
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (!tags[i].skip && text::EqualFold(tags[i].key, key)) return i;
  }
  return n;
}

bool ParseInt64(std::string_view s, std::int64_t& out) {
  // A validated number literal: only one without fraction or exponent is an integer.
  if (s.find_first_of(".eE") != std::string_view::npos) return false;
  return text::ParseInt64(s, out) == text::IntParse::kOk;
}
}  // namespace ostrelle::json::detail
