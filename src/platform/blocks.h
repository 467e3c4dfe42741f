// Turns a text written in pieces into blocks for the write calls: short pieces
// are gathered into one buffer, long ones written from where they are, and no
// block is longer than 1 MiB.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"

namespace ostrelle::platform::detail {

inline constexpr std::size_t kBlockSize = std::size_t{1} << 20;

inline constexpr std::size_t kGathered = 1 << 16;  // pieces shorter than this are copied into the buffer

// Calls `write(block)` for the blocks of the pieces put into it, in order, up
// to the first error, which it keeps: after it, pieces are taken and dropped.
// Its buffer grows as short pieces come, to 1 MiB at most; room for `reserve`
// bytes is made up front. A content of known size that gets room for all of
// it (or 1 MiB) can never be stopped part way by running out of memory.
template <class Write>
class BlockWriter {
 public:
  explicit BlockWriter(Write write, std::size_t reserve = 0) : write_(std::move(write)) {
    gathered_.reserve(reserve < kBlockSize ? reserve : kBlockSize);
  }

  void Put(std::string_view piece) {
    if (error_) return;
    if (piece.size() < kGathered) {
      if (gathered_.size() + piece.size() > kBlockSize) flush();
      gathered_.append(piece);
      return;
    }
    flush();
    for (std::size_t at = 0; at < piece.size() && !error_; at += kBlockSize)
      error_ = write_(piece.substr(at, kBlockSize));
  }

  // Writes what is gathered; the first error of all the writes, if any.
  Error Finish() {
    flush();
    return error_;
  }

 private:
  void flush() {
    if (!error_ && !gathered_.empty()) error_ = write_(std::string_view(gathered_));
    gathered_.clear();
  }

  Write write_;
  std::string gathered_;
  Error error_;
};

inline std::size_t TotalSize(std::span<const std::string_view> parts) {
  std::size_t n = 0;
  for (std::string_view part : parts) n += part.size();
  return n;
}

}  // namespace ostrelle::platform::detail
