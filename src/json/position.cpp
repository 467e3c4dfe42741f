/*
 * Turns a byte offset into a line and column by scanning the document up to that offset, and words
 * the result for error messages.
 */
#include "json/position.h"

#include <algorithm>

namespace ostrelle::json::detail {

namespace {

// Whether the byte at `i` of `doc` ends a line.
bool endsLine(std::string_view doc, std::size_t i) {
  return doc[i] == '\n' || (doc[i] == '\r' && (i + 1 == doc.size() || doc[i + 1] != '\n'));
}

}  // namespace

Position PositionOf(std::string_view doc, std::size_t at) {
  // An offset past the end is placed at the end.
  at = std::min(at, doc.size());
  const std::string_view before = doc.substr(0, at);
  // Line feeds, then the carriage returns that stand alone.
  std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  for (std::size_t cr = before.find('\r'); cr != std::string_view::npos; cr = before.find('\r', cr + 1)) {
    // Asked of doc rather than before: with "a\r\nb" and at 2, the line feed lies outside before,
    // and the carriage return must still not count as a break.
    if (endsLine(doc, cr)) ++line;
  }
  std::size_t lineStart = at;
  while (lineStart > 0 && !endsLine(doc, lineStart - 1)) --lineStart;
  std::size_t column = 1;
  for (std::size_t i = lineStart; i < at; ++i) {
    // In "é1" the digit is at offset 2 but in column 2.
    if ((static_cast<unsigned char>(doc[i]) & 0xC0) != 0x80) ++column;
  }
  return {line, column};
}

std::string DescribeLineColumn(std::string_view doc, std::size_t at) {
  const Position p = PositionOf(doc, at);
  return "line " + std::to_string(p.line) + ", column " + std::to_string(p.column);
}

std::string DescribePosition(std::string_view doc, std::size_t at) {
  return DescribeLineColumn(doc, at) + " (offset " + std::to_string(at) + ")";
}

}  // namespace ostrelle::json::detail
