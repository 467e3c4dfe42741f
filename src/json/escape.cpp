#include "json/escape.h"

#include "json/written_form.h"
#include "text/text.h"

namespace ostrelle::json {

void AppendString(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  const char* const end = s.data() + s.size();
  out.push_back('"');
  const char* p = s.data();
  const char* run = p;  // [run, p) is copied unchanged
  const auto flush = [&] { out.append(run, static_cast<std::size_t>(p - run)); };
  for (;;) {
    p = detail::SkipUntil<detail::kEscapeStops>(p, end);
    if (p == end) break;
    const unsigned char c = static_cast<unsigned char>(*p);
    std::size_t len = 1;
    std::string_view esc = detail::AlwaysEscapedAt(p, end, len);
    if (esc.empty() && c >= 0x80) {
      text::Rune r = text::DecodeRune(s, static_cast<std::size_t>(p - s.data()));
      len = r.len;
      if (r.valid) {
        p += len;
        continue;
      }
      esc = "\\ufffd";
    }
    flush();
    if (!esc.empty()) {
      out += esc;
    } else {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 15]);
      }
    }
    p += len;
    run = p;
  }
  flush();
  out.push_back('"');
}

}  // namespace ostrelle::json
