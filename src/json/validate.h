// The syntax check of a whole document (Validate, part of json/json.h), and
// its two passes apart: the structural pass that checks valid documents fast,
// and the plain check that words errors.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/error.h"
#include "json/large.h"
#include "json/structural.h"

namespace ostrelle::json {

inline constexpr std::size_t kMaxDepth = 10000;

// Checks that `doc` is exactly one JSON value with optional white space around
// it, nested at most kMaxDepth deep. An empty document is an error. The error
// is worded for the person who wrote the file (json/position.h counts lines
// and columns, only once there is an error to word):
//   - a file that starts with a UTF-8 byte order mark, or is UTF-16 or
//     UTF-32 (either byte order, with or without a mark): what it is and the
//     fix, "the file is UTF-16 little endian with a byte order mark (FF FE),
//     not UTF-8: save the file as UTF-8 without a byte order mark";
//   - a fault at a byte: its line, column and offset, what was expected and
//     what was found, "invalid JSON at line 3, column 14 (offset 57):
//     expected a value, found '}'";
//   - an end before the value ends: where, in what string, number or
//     literal, and which containers are not closed (the innermost three),
//     "unexpected end of the file at line 9, column 1 (offset 210); not
//     closed: the object opened at line 1, column 1".
Error Validate(std::string_view doc);

}  // namespace ostrelle::json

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
