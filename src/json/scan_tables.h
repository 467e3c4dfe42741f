// Byte classes shared by the JSON validator, decoder and encoder.
#pragma once

#include <array>
#include <string>

namespace ostrelle::json::detail {

constexpr std::array<bool, 256> makeWhitespace() {
  std::array<bool, 256> t{};
  t[' '] = t['\t'] = t['\n'] = t['\r'] = true;
  return t;
}
inline constexpr std::array<bool, 256> kWhitespace = makeWhitespace();

// Bytes that stand for themselves inside a string: not '"', '\\' or a control byte.
constexpr std::array<bool, 256> makeStringPlain() {
  std::array<bool, 256> t{};
  for (int c = 0x20; c < 0x100; ++c) t[c] = true;
  t['"'] = t['\\'] = false;
  return t;
}
inline constexpr std::array<bool, 256> kStringPlain = makeStringPlain();

constexpr bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

constexpr int HexValue(char c) { return c <= '9' ? c - '0' : (c >= 'a' ? c - 'a' + 10 : c - 'A' + 10); }

// A byte as it appears in syntax error messages: 'x', or '\x01' when unprintable.
inline std::string QuoteChar(char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  unsigned char u = static_cast<unsigned char>(c);
  if (c == '\'') return "'\\''";
  if (u >= 0x20 && u < 0x7F) return std::string("'") + c + "'";
  return std::string("'\\x") + kHex[u >> 4] + kHex[u & 15] + "'";
}

}  // namespace ostrelle::json::detail
