// Writing JSON strings: the escapes every JSON output of the program uses.
#pragma once

#include <string>
#include <string_view>

namespace ostrelle::json {

// Appends `s` as a JSON string in double quotes: \" and \\, \n \r \t, other
// characters below U+0020 as \u00xx (lower-case hex), the always-escaped
// characters of the written form (json/written_form.h: "<", ">", "&", U+2028,
// U+2029) as their escapes, and every byte that is not part of valid UTF-8 as
// \ufffd. All other characters are copied.
void AppendString(std::string& out, std::string_view s);

}  // namespace ostrelle::json
