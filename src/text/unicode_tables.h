// Tables generated from the Unicode Character Database (unicode_tables.cpp): simple
// case mappings, simple case folding and the printable characters.
#pragma once

#include <cstddef>

namespace ostrelle::text::detail {

struct CasePair {
  char32_t from;
  char32_t to;
};
struct CodeRange {
  char32_t first;
  char32_t last;
};

extern const CasePair kLower[];
extern const std::size_t kLowerSize;
extern const CasePair kUpper[];
extern const std::size_t kUpperSize;
extern const CasePair kFold[];
extern const std::size_t kFoldSize;
extern const CodeRange kPrintable[];
extern const std::size_t kPrintableSize;

}  // namespace ostrelle::text::detail
