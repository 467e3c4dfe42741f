// Where a byte of a document stands, as the codec's error messages give it:
// "line 3, column 14 (offset 57)". Counted only when an error is worded, over
// the bytes before it: nothing on the way of a document without errors keeps
// count of lines.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ostrelle::json::detail {

struct Position {
  std::size_t line = 1;    // from 1
  std::size_t column = 1;  // from 1
};

// The line and column of the byte at offset `at` of `doc` (`at` may be its
// size: the end). A line ends at a line feed, at a carriage return followed
// by a line feed (one break, as a file saved on Windows has them) and at a
// carriage return alone. Columns count characters, not bytes: each byte but
// the continuation bytes of UTF-8 (0x80 to 0xBF) starts one, and a tab is
// one character like any other.
Position PositionOf(std::string_view doc, std::size_t at);

// "line L, column C (offset O)", O being `at`, the count of bytes before it.
std::string DescribePosition(std::string_view doc, std::size_t at);

// The same without "offset": "line L, column C".
std::string DescribeLineColumn(std::string_view doc, std::size_t at);

}  // namespace ostrelle::json::detail
