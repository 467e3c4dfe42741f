// The two passes of the syntax check behind Validate, apart: the structural
// pass that checks valid documents fast, and the plain check that words errors.
#pragma once

#include <string_view>

#include "base/error.h"
#include "json/large.h"
#include "json/structural.h"

namespace ostrelle::json::detail {

// Checks the syntax of `doc` as Validate does and, when it is valid, fills `index` (emptied otherwise).
Error ValidateAndIndex(std::string_view doc, ContainerIndex& index);

// The plain check, byte by byte: what Validate gives; `index`, when given, is
// filled as ValidateAndIndex fills it.
Error CheckPlain(std::string_view doc, ContainerIndex* index);

// The syntax check of a raw value handed over by the program, which the save
// makes before it writes the value: Validate's verdict, in the words the
// check gave before load errors said where and why ("invalid character 'n'
// looking for beginning of value at offset 0", "unexpected end of JSON
// input", "exceeded max depth"), which the save's error still gives.
Error ValidateRawValue(std::string_view text);

// The structural pass with classifier `c` (which this CPU must run): true when
// `doc` is valid, and then `index`, when given, holds what CheckPlain would
// fill in. False when `doc` is invalid (`index` then holds no meaning), and
// Validate asks CheckPlain for the words.
bool CheckStructural(std::string_view doc, ContainerIndex* index, Classifier c);

}  // namespace ostrelle::json::detail
