// Classifies a document 64 bytes at a time into bit masks (bit i for byte i of
// a block): its quotes, backslashes, white space, structural bytes and control
// bytes, then which bytes are escaped and which lie inside strings.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ostrelle::json::detail {

inline constexpr std::size_t kBlock = 64;

// The bytes of one block as they stand, before strings are known.
struct RawMasks {
  std::uint64_t quote = 0;      // '"'
  std::uint64_t backslash = 0;  // '\\'
  std::uint64_t space = 0;      // JSON white space: ' ', '\t', '\n', '\r'
  std::uint64_t op = 0;         // '{', '}', '[', ']', ':', ','
  std::uint64_t control = 0;    // below 0x20
};

// The ways of classifying bytes: one byte at a time (every CPU), 16 bytes at a
// time (SSE2, every x86-64 CPU) and 32 at a time (AVX2).
enum class Classifier { kPlain, kSse2, kAvx2 };

// Whether this CPU runs classifier `c`.
bool Runs(Classifier c);
// The fastest classifier this CPU runs (the CPU is asked once).
Classifier BestClassifier();

// Fills out[0, blocks) from the kBlock * blocks bytes at p with classifier `c`,
// which this CPU must run (Runs(c)).
void ClassifyBlocks(Classifier c, const char* p, std::size_t blocks, RawMasks* out);

// Bit i set when an odd number of the bits below i are set.
constexpr std::uint64_t PrefixXor(std::uint64_t x) {
  x ^= x << 1;
  x ^= x << 2;
  x ^= x << 4;
  x ^= x << 8;
  x ^= x << 16;
  x ^= x << 32;
  return x;
}

// Follows strings from block to block: feed it every block's raw masks in order.
class StringTracker {
 public:
  // The masks of one block once strings are known.
  struct Masks {
    std::uint64_t escapers = 0;  // backslashes that escape the byte after them
    std::uint64_t quote = 0;     // quotes that open or close a string (not escaped)
    std::uint64_t inString = 0;  // an opening quote and the bytes up to its closing quote (exclusive)
  };

  Masks Next(const RawMasks& raw) {
    Masks m;
    // A backslash escapes the next byte unless it is escaped itself: a run of
    // them escapes at its 1st, 3rd, ... byte. Backslashes are rare, so the
    // runs are walked bit by bit.
    std::uint64_t rest = raw.backslash & ~escapedCarry_;
    while (rest != 0) {
      const std::uint64_t low = rest & (0 - rest);
      m.escapers |= low;
      rest &= ~(low | (low << 1));
    }
    const std::uint64_t escaped = (m.escapers << 1) | escapedCarry_;
    escapedCarry_ = m.escapers >> 63;
    m.quote = raw.quote & ~escaped;
    m.inString = PrefixXor(m.quote) ^ inStringCarry_;
    inStringCarry_ = 0 - (m.inString >> 63);
    return m;
  }
  // Whether the bytes fed so far end inside a string.
  bool InString() const { return inStringCarry_ != 0; }
  // Whether the last byte fed escapes the byte after it.
  bool Escaping() const { return escapedCarry_ != 0; }

 private:
  std::uint64_t escapedCarry_ = 0;   // 1 when the next block's first byte is escaped
  std::uint64_t inStringCarry_ = 0;  // all ones when the next block starts inside a string
};

}  // namespace ostrelle::json::detail
