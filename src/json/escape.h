// Writing JSON strings: the escapes every JSON output of the program uses.
#pragma once

#include <string>
#include <string_view>

namespace ostrelle::json {

// Appends `s` as a JSON string in double quotes: \" and \\, \n \r \t, other
// characters below U+0020 as \u00xx (lower-case hex), "<" ">" "&" as \u003c
// \u003e \u0026, U+2028 and U+2029 as \u2028 \u2029, and every byte that is
// not part of valid UTF-8 as \ufffd. All other characters are copied.
void AppendString(std::string& out, std::string_view s);

}  // namespace ostrelle::json
