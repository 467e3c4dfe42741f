// Text services on UTF-8 strings: decoding runes, Unicode case mapping and
// white space, and Go-style quoting (%q) of texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ostrelle::text {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// One decoded UTF-8 sequence. An invalid sequence decodes as U+FFFD with
// length 1, so every invalid byte stands for one replacement character.
struct Rune {
  char32_t cp;
  std::size_t len;
  bool valid;
};
Rune DecodeRune(std::string_view s, std::size_t i);

// Appends the UTF-8 form of `cp` (surrogates and values beyond U+10FFFF as U+FFFD).
void AppendRune(std::string& out, char32_t cp);

// Simple (one-to-one) Unicode mappings; characters without one map to themselves.
char32_t ToLower(char32_t cp);
char32_t ToUpper(char32_t cp);
char32_t FoldCase(char32_t cp);

// Maps every character of `s`; invalid bytes become U+FFFD.
std::string ToLowerString(std::string_view s);
std::string ToUpperString(std::string_view s);

// True when `a` and `b` are equal under simple Unicode case folding.
bool EqualFold(std::string_view a, std::string_view b);

// The Unicode white-space set: U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool IsSpace(char32_t cp);

// `s` without leading and trailing white space.
std::string_view TrimSpace(std::string_view s);

// Letters, marks, numbers, punctuation, symbols and the ASCII space.
bool IsPrint(char32_t cp);

// Parses an optional sign ('+' or '-') and one or more ASCII digits, the
// whole text, as a signed 64-bit integer.
enum class IntParse { kOk, kSyntax, kRange };
IntParse ParseInt64(std::string_view s, std::int64_t& out);

// `s` in double quotes with Go's escapes: \" and \\, \a \b \f \n \r \t \v,
// \xNN for other control bytes and invalid UTF-8, \uNNNN or \UNNNNNNNN for
// other unprintable characters.
std::string Quote(std::string_view s);

}  // namespace ostrelle::text
