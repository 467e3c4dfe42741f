// Turns a text written in pieces into blocks for the write calls, no block
// longer than 1 MiB.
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

// Calls `write(block)` for the blocks of the pieces put into it, in order, on
// the calling thread, up to the first error, which it keeps: after it, pieces
// are taken and dropped. Short pieces are gathered into one buffer, which
// grows as they come, to 1 MiB at most; long ones are written from where they
// stand. Room for `reserve` bytes is made up front, and a content of known
// size that gets room for all of it (or 1 MiB) can never be stopped part way
// by running out of memory. An exception from a write call leaves Put or
// Finish.
template <class Write>
class BlockWriter {
 public:
  explicit BlockWriter(Write write, std::size_t reserve = 0) : write_(std::move(write)) {
    buffer_.reserve(reserve < kBlockSize ? reserve : kBlockSize);
  }
  BlockWriter(const BlockWriter&) = delete;
  BlockWriter& operator=(const BlockWriter&) = delete;

  void Put(std::string_view piece) {
    if (error_) return;
    if (piece.size() < kGathered) {
      if (buffer_.size() + piece.size() > kBlockSize) flush();
      buffer_.append(piece);
      return;
    }
    flush();
    for (std::size_t at = 0; at < piece.size() && !error_; at += kBlockSize)
      error_ = write_(piece.substr(at, kBlockSize));
  }

  // Writes what is left; the first error of all the writes, if any.
  Error Finish() {
    flush();
    return error_;
  }

 private:
  // Writes the buffer.
  void flush() {
    if (!error_ && !buffer_.empty()) error_ = write_(std::string_view(buffer_));
    buffer_.clear();
  }

  Write write_;
  std::string buffer_;
  Error error_;
};

inline std::size_t TotalSize(std::span<const std::string_view> parts) {
  std::size_t n = 0;
  for (std::string_view part : parts) n += part.size();
  return n;
}

}  // namespace ostrelle::platform::detail
