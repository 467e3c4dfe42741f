// The two passes of the syntax check behind Validate, apart: the structural
// pass that checks valid documents fast, and the plain check that words errors.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/error.h"
#include "json/decode.h"
#include "json/structural.h"

namespace ostrelle::json::detail {

// The plain check, byte by byte: what Validate gives; `index`, when given, is
// filled as ValidateAndIndex fills it.
Error CheckPlain(std::string_view doc, ContainerIndex* index);

// The structural pass with classifier `c` (which this CPU must run): true when
// `doc` is valid, and then `index`, when given, holds what CheckPlain would
// fill in. False when `doc` is invalid (`index` then holds no meaning), and
// Validate asks CheckPlain for the words. A large document is listed ahead
// on threads of their own, in chunks; `chunk` makes any document listed in
// chunks as it says.
struct ChunkedListing {
  std::size_t blocks = 0;  // 64-byte blocks per chunk; 0: chosen by the document's size
  bool threads = true;     // listed ahead on two threads, or in turns on the calling one
};
bool CheckStructural(std::string_view doc, ContainerIndex* index, Classifier c, const ChunkedListing& chunk = {});

}  // namespace ostrelle::json::detail
