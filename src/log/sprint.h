// Building log messages from values: the print-style join and printf-style
// templates, with the default text forms of Value.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "log/value.h"

namespace ostrelle::log {

// Each value in its default text form (texts unchanged, integers in decimal,
// booleans as true/false, lists as "[a b]", errors as their message, an empty
// error as "<nil>"), with one blank between two neighbouring values only when
// neither of them is a text.
std::string Sprint(const std::vector<Value>& values);

// Fills `format` with `values`. Verbs: %s and %v (default form; %s on a
// non-text scalar is a mismatch), %d (integer), %t (boolean), %q (quoted text
// or error message), %w (error message), %% (a percent sign). A list takes the
// verb element by element and prints as "[a b]". No flags, width or precision
// are understood. Mismatches print as "%!d(string=x)", a missing value as
// "%!s(MISSING)", a lone "%" at the end as "%!(NOVERB)" and unused values as
// "%!(EXTRA string=x, int=1)".
std::string Sprintf(std::string_view format, const std::vector<Value>& values);

}  // namespace ostrelle::log
