// Tests of the block writer behind every save: the blocks it makes of the
// pieces put into it, and what a failed write or an exception in a write call
// leave behind.
#include "platform/blocks.h"

#include <gtest/gtest.h>

#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace ostrelle::platform::detail {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

// The write calls a writer made: the blocks, the threads they ran on, and
// the block at which a call fails or throws (none: -1).
struct Calls {
  std::mutex mutex;
  std::vector<std::string> blocks;
  std::vector<std::thread::id> threads;
  int failAt = -1;
  int throwAt = -1;

  std::string Joined() {
    std::lock_guard<std::mutex> lock(mutex);
    std::string all;
    for (const std::string& b : blocks) all += b;
    return all;
  }
  std::size_t Count() {
    std::lock_guard<std::mutex> lock(mutex);
    return blocks.size();
  }
};

auto recorder(Calls& calls) {
  return [&calls](std::string_view block) -> Error {
    std::lock_guard<std::mutex> lock(calls.mutex);
    const int index = static_cast<int>(calls.blocks.size());
    calls.blocks.emplace_back(block);
    calls.threads.push_back(std::this_thread::get_id());
    if (index == calls.throwAt) throw std::bad_alloc();
    if (index == calls.failAt) return Error::New("block " + std::to_string(index));
    return {};
  };
}

// A text of `size` bytes in which each position shows where it stands.
std::string text(std::size_t size) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 4093) % 26);
  return s;
}

// Puts `whole` in pieces of the given sizes, taken in turn, each from a
// buffer that is overwritten as soon as the piece's Put returns: a writer
// that kept a view of a piece would write the overwritten bytes.
template <class W>
void putInPieces(W& writer, const std::string& whole, const std::vector<std::size_t>& sizes) {
  std::string buffer;
  for (std::size_t at = 0, i = 0; at < whole.size(); ++i) {
    const std::size_t n = std::min(sizes[i % sizes.size()], whole.size() - at);
    buffer.assign(whole, at, n);
    writer.Put(buffer);
    buffer.assign(n, '#');
    at += n;
  }
}

TEST(BlockWriterTest, WritesThePiecesInOrderInBlocksOfAtMostOneMiB) {
  struct Case {
    const char* name;
    std::size_t size;
    std::vector<std::size_t> pieces;
  };
  const Case cases[] = {
      {"nothing", 0, {1}},
      {"a few bytes", 5, {2}},
      {"exactly one block of short pieces", kMiB, {1000, 1, 24}},
      {"one byte more than a block", kMiB + 1, {kMiB, 1}},
      {"many blocks of short pieces", 9 * kMiB + 3, {1, 17, 4000, 65535}},
      {"long pieces across the blocks", 13 * kMiB + 11, {3 * kMiB + 5, 70000, kMiB, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string whole = text(c.size);
    Calls calls;
    BlockWriter writer(recorder(calls));
    putInPieces(writer, whole, c.pieces);
    Error err = writer.Finish();
    ASSERT_FALSE(err) << err.Message();
    EXPECT_TRUE(calls.Joined() == whole);
    for (std::size_t i = 0; i < calls.blocks.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_FALSE(calls.blocks[i].empty());
      EXPECT_LE(calls.blocks[i].size(), kMiB);
      EXPECT_EQ(calls.threads[i], std::this_thread::get_id());
    }
  }
}

// The first failed write is the error given; no block is written after it.
TEST(BlockWriterTest, AFailedWriteIsTheLastWriteAndItsErrorIsKept) {
  const std::string whole = text(20 * kMiB);
  for (int failAt : {0, 1, 3, 9}) {
    SCOPED_TRACE(failAt);
    Calls calls;
    calls.failAt = failAt;
    BlockWriter writer(recorder(calls));
    putInPieces(writer, whole, {300000, 12});
    Error err = writer.Finish();
    ASSERT_TRUE(err);
    EXPECT_EQ(err.Message(), "block " + std::to_string(failAt));
    EXPECT_EQ(calls.Count(), static_cast<std::size_t>(failAt) + 1);
    EXPECT_TRUE(whole.starts_with(calls.Joined()));
  }
}

// A write call that throws (out of memory) throws out of Put or Finish, and
// no block is written after it.
TEST(BlockWriterTest, AnExceptionInAWriteCallReachesTheCaller) {
  const std::string whole = text(10 * kMiB);
  Calls calls;
  calls.throwAt = 2;
  bool thrown = false;
  try {
    BlockWriter writer(recorder(calls));
    putInPieces(writer, whole, {kMiB / 3});
    (void)writer.Finish();
  } catch (const std::bad_alloc&) {
    thrown = true;
  }
  EXPECT_TRUE(thrown);
  EXPECT_EQ(calls.Count(), 3u);
}

}  // namespace
}  // namespace ostrelle::platform::detail
