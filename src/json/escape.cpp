#include "json/escape.h"

#include <array>

#include "json/scan.h"
#include "text/text.h"

namespace ostrelle::json {
namespace {

// 0: copy as is; 1: needs an escape; 2: start of a multi-byte sequence.
constexpr std::array<unsigned char, 256> makeClass() {
  std::array<unsigned char, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = 1;
  t['"'] = t['\\'] = t['<'] = t['>'] = t['&'] = 1;
  for (int c = 0x80; c < 0x100; ++c) t[c] = 2;
  return t;
}
constexpr std::array<unsigned char, 256> kClass = makeClass();

}  // namespace

void AppendString(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t i = 0, run = 0;  // [run, i) is copied unchanged
  const auto flush = [&] { out.append(s.data() + run, i - run); };
  while (i < s.size()) {
    i = static_cast<std::size_t>(detail::SkipEscapePlain(s.data() + i, s.data() + s.size()) - s.data());
    if (i == s.size()) break;
    unsigned char c = static_cast<unsigned char>(s[i]);
    unsigned char k = kClass[c];
    if (k == 2) {
      text::Rune r = text::DecodeRune(s, i);
      if (r.valid && r.cp != 0x2028 && r.cp != 0x2029) {
        i += r.len;
        continue;
      }
      flush();
      out += !r.valid ? "\\ufffd" : (r.cp == 0x2028 ? "\\u2028" : "\\u2029");
      i += r.len;
      run = i;
      continue;
    }
    flush();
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
    ++i;
    run = i;
  }
  flush();
  out.push_back('"');
}

}  // namespace ostrelle::json
