// The layout of raw values written plainly, token by token and byte by byte:
// what json/written_form.h's LayOutRaw and LayOutRawInto must agree with, for
// the tests and the fuzz targets.
#pragma once

#include <string>
#include <string_view>

#include "json/written_form.h"

namespace ostrelle::json::reference {

inline void putNewline(std::string& out, std::size_t depth) {
  out.push_back(detail::kLineBreak);
  out.append(depth * detail::kIndentWidth, ' ');
}

// The valid JSON text `raw` compacted and laid out at `depth`.
inline std::string LayOut(std::string_view raw, std::size_t depth) {
  std::string out;
  const char* p = raw.data();
  const char* end = p + raw.size();
  bool opened = false;  // an opening bracket waits for its first element or its close
  while (p != end) {
    const char c = *p;
    if (detail::kWhitespace[static_cast<unsigned char>(c)]) {
      ++p;
      continue;
    }
    const bool afterOpen = opened;
    opened = false;
    if (afterOpen && c != '}' && c != ']') putNewline(out, ++depth);
    switch (c) {
      case '{':
      case '[':
        out.push_back(c);
        opened = true;
        ++p;
        break;
      case '}':
      case ']':
        if (!afterOpen) putNewline(out, --depth);
        out.push_back(c);
        ++p;
        break;
      case ',':
        out.push_back(detail::kValueSeparator);
        putNewline(out, depth);
        ++p;
        break;
      case ':':
        out.append(detail::kNameSeparator);
        ++p;
        break;
      case '"':
        out.push_back(*p++);
        while (*p != '"') {
          if (*p == '\\') {
            out.append(p, 2);  // kept as written; the digits of \u are plain bytes
            p += 2;
            continue;
          }
          std::size_t len;
          if (std::string_view esc = detail::AlwaysEscapedAt(p, end, len); !esc.empty()) {
            out.append(esc);
          } else {
            out.append(p, len);
          }
          p += len;
        }
        out.push_back(*p++);
        break;
      default:  // a number or a literal
        while (p != end && !detail::kWhitespace[static_cast<unsigned char>(*p)] && *p != ',' && *p != '}' &&
               *p != ']') {
          out.push_back(*p++);
        }
    }
  }
  return out;
}

// Whether LayOutRaw and LayOutRawInto give what the plain layout gives for
// `raw` at `depth`: the same bytes, and true exactly when those are `raw`.
inline bool AgreesWithLayout(std::string_view raw, std::size_t depth) {
  const std::string expected = LayOut(raw, depth);
  std::string written;
  detail::StringOut out{written};
  detail::LayOutRaw(out, raw, depth);
  if (written != expected) return false;
  std::string into = "x";
  const bool inForm = detail::LayOutRawInto(into, raw, depth);
  return inForm == (expected == raw) && into == (inForm ? "x" : "x" + expected);
}

}  // namespace ostrelle::json::reference
