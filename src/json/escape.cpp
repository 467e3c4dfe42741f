#include "json/escape.h"

#include <array>

#include "json/written_form.h"
#include "text/text.h"

namespace ostrelle::json {
namespace {

// The escape of each ASCII byte that a string never holds as it is: JSON's
// own escapes and the always-escaped characters of the written form; empty
// for a byte that stands for itself.
struct AsciiEscape {
  std::array<char, 6> text{};
  std::size_t len = 0;
  constexpr std::string_view View() const { return {text.data(), len}; }
};

constexpr std::array<AsciiEscape, 128> asciiEscapes() {
  constexpr std::string_view kHex = "0123456789abcdef";
  std::array<AsciiEscape, 128> table{};
  const auto set = [&table](unsigned char c, std::string_view esc) {
    for (std::size_t i = 0; i < esc.size(); ++i) table[c].text[i] = esc[i];
    table[c].len = esc.size();
  };
  for (unsigned char c = 0; c < 0x20; ++c) {
    const char hex[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
    set(c, std::string_view(hex, sizeof hex));
  }
  set('"', "\\\"");
  set('\\', "\\\\");
  set('\n', "\\n");
  set('\r', "\\r");
  set('\t', "\\t");
  for (const detail::AlwaysEscaped& e : detail::kAlwaysEscaped) {
    if (e.cp < 0x80) set(static_cast<unsigned char>(e.cp), e.as);
  }
  return table;
}

constexpr std::array<AsciiEscape, 128> kAsciiEscapes = asciiEscapes();

// The escape of the character `cp` (U+0080 and above) in every string, or
// an empty text when it stands for itself.
std::string_view wideEscape(char32_t cp) {
  for (const detail::AlwaysEscaped& e : detail::kAlwaysEscaped) {
    if (e.cp == cp) return e.as;
  }
  return {};
}

}  // namespace

void AppendString(std::string& out, std::string_view s) {
  const char* const end = s.data() + s.size();
  out.push_back('"');
  const char* p = s.data();
  const char* run = p;  // [run, p) is copied unchanged
  for (;;) {
    p = detail::SkipUntil<detail::kEscapeStops>(p, end);
    if (p == end) break;
    const unsigned char c = static_cast<unsigned char>(*p);
    std::string_view esc;
    std::size_t len = 1;
    if (c < 0x80) {
      esc = kAsciiEscapes[c].View();
    } else {
      const text::Rune r = text::DecodeRune(s, static_cast<std::size_t>(p - s.data()));
      len = r.len;
      esc = r.valid ? wideEscape(r.cp) : std::string_view("\\ufffd");
    }
    if (esc.empty()) {
      p += len;
      continue;
    }
    out.append(run, static_cast<std::size_t>(p - run));
    out.append(esc);
    p += len;
    run = p;
  }
  out.append(run, static_cast<std::size_t>(p - run));
  out.push_back('"');
}

}  // namespace ostrelle::json
