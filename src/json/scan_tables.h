// Small helpers shared by the JSON syntax check, decoder and encoder: hex
// digits and the quoting of a byte in syntax error messages.
#pragma once

#include <string>

namespace ostrelle::json::detail {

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
