// Turns the parts of a text written in several pieces into blocks for the
// write calls: short parts are gathered into one buffer, long ones written
// from where they are, and no block is longer than 1 MiB.
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"

namespace ostrelle::platform::detail {

inline constexpr std::size_t kBlockSize = std::size_t{1} << 20;

inline constexpr std::size_t kGathered = 1 << 16;  // parts shorter than this are copied into the buffer

// The buffer that ForEachBlock gathers short parts in. Made before anything is
// written, so that running out of memory can never stop a write part way.
inline std::string GatherRoom(std::span<const std::string_view> parts) {
  std::string room;
  room.reserve(parts.size() > 1 ? kBlockSize : parts.empty() ? 0 : std::min(parts[0].size(), kGathered));
  return room;
}

// Calls `write(block)` for each block of `parts` in order, up to its first
// error, gathering short parts in `gathered` (from GatherRoom(parts)), which
// it never needs to grow.
template <class Write>
Error ForEachBlock(std::span<const std::string_view> parts, std::string& gathered, Write write) {
  auto flush = [&]() -> Error {
    if (gathered.empty()) return {};
    Error e = write(std::string_view(gathered));
    gathered.clear();
    return e;
  };
  for (std::string_view part : parts) {
    if (part.size() < kGathered) {
      if (gathered.size() + part.size() > kBlockSize) {
        if (Error e = flush(); e) return e;
      }
      gathered.append(part);
      continue;
    }
    if (Error e = flush(); e) return e;
    for (std::size_t at = 0; at < part.size(); at += kBlockSize) {
      if (Error e = write(part.substr(at, kBlockSize)); e) return e;
    }
  }
  return flush();
}

inline std::size_t TotalSize(std::span<const std::string_view> parts) {
  std::size_t n = 0;
  for (std::string_view part : parts) n += part.size();
  return n;
}

}  // namespace ostrelle::platform::detail
