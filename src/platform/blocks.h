// Turns a text written in pieces into blocks for the write calls, no block
// longer than 1 MiB; the write calls of a long text can run on a writer thread
// of their own while the text is still being made.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "base/error.h"
#include "platform/platform.h"

namespace ostrelle::platform::detail {

inline constexpr std::size_t kBlockSize = std::size_t{1} << 20;

inline constexpr std::size_t kGathered = 1 << 16;  // pieces shorter than this are copied into the buffer

// The blocks of a text written aside: the one being filled and those waiting
// for the writer thread. The memory they take stays within this many MiB.
inline constexpr std::size_t kBlocksAside = 4;

// Where the write calls of a BlockWriter run.
enum class WriteOn {
  // On the calling thread: short pieces are gathered into one buffer and long
  // ones written from where they stand.
  kCaller,
  // Every piece is copied into full blocks (a piece is valid only during its
  // Put). Once the text outgrows its first block, the blocks are written on a
  // writer thread while the caller goes on; where no thread can be had, on the
  // calling thread.
  kWriter,
};

// Calls `write(block)` for the blocks of the pieces put into it, in order, up
// to the first error, which it keeps: after it, pieces are taken and dropped.
// The first buffer grows as pieces come, to 1 MiB at most; with
// WriteOn::kCaller, room for `reserve` bytes is made up front, and a content
// of known size that gets room for all of it (or 1 MiB) can never be stopped
// part way by running out of memory. A writer destroyed before Finish (an
// exception leaving the content) waits for a write call under way and drops
// the blocks that are still to be written.
template <class Write>
class BlockWriter {
 public:
  explicit BlockWriter(Write write, WriteOn on = WriteOn::kCaller, std::size_t reserve = 0)
      : write_(std::move(write)), aside_(on == WriteOn::kWriter) {
    if (!aside_) filling_->reserve(reserve < kBlockSize ? reserve : kBlockSize);
  }
  BlockWriter(const BlockWriter&) = delete;
  BlockWriter& operator=(const BlockWriter&) = delete;
  ~BlockWriter() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closing_ = true;
      abandoned_ = true;
    }
    handed_.notify_one();
    thread_.join();
  }

  void Put(std::string_view piece) {
    if (failed_.load(std::memory_order_relaxed)) return;
    if (!aside_) {
      putHere(piece);
      return;
    }
    // A block is handed over only once it is full and more is to come, so a
    // text of one block never starts the thread.
    while (piece.size() > kBlockSize - filling_->size()) {
      const std::size_t room = kBlockSize - filling_->size();
      filling_->append(piece.data(), room);
      piece.remove_prefix(room);
      handOver();
      if (failed_.load(std::memory_order_relaxed)) return;
    }
    filling_->append(piece);
  }

  // Writes what is left and waits for the writer thread; the first error of
  // all the writes, if any. An exception that a write call threw on the
  // writer thread (out of memory) is thrown here.
  Error Finish() {
    if (!thread_.joinable()) {
      flush();
      return error_;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!failed_.load(std::memory_order_relaxed) && !filling_->empty()) ++handed_over_;
      closing_ = true;
    }
    handed_.notify_one();
    thread_.join();
    if (thrown_) std::rethrow_exception(thrown_);
    return error_;
  }

 private:
  void putHere(std::string_view piece) {
    if (piece.size() < kGathered) {
      if (filling_->size() + piece.size() > kBlockSize) flush();
      filling_->append(piece);
      return;
    }
    flush();
    for (std::size_t at = 0; at < piece.size() && !error_; at += kBlockSize)
      error_ = write_(piece.substr(at, kBlockSize));
    if (error_) failed_.store(true, std::memory_order_relaxed);
  }

  // Writes the block being filled on the calling thread.
  void flush() {
    if (!error_ && !filling_->empty()) error_ = write_(std::string_view(*filling_));
    if (error_) failed_.store(true, std::memory_order_relaxed);
    filling_->clear();
  }

  // Hands the full block over to the writer thread, started for the first,
  // and takes the next free one to fill, waiting for one where all are taken.
  void handOver() {
    if (!thread_.joinable() && !here_) here_ = !startWriter();
    if (here_) {
      flush();
      return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    ++handed_over_;
    handed_.notify_one();
    freed_.wait(lock,
                [this] { return handed_over_ - written_ < kBlocksAside || failed_.load(std::memory_order_relaxed); });
    if (failed_.load(std::memory_order_relaxed)) return;
    filling_ = &blocks_[handed_over_ % kBlocksAside];
    lock.unlock();
    // The writer thread is done with this block, and only reads blocks anyway.
    filling_->clear();
    filling_->reserve(kBlockSize);
  }

  // Starts the writer thread; false where no thread can be had.
  bool startWriter() {
    if (platform::SpareThreads() == 0) return false;
    try {
      thread_ = std::thread([this] { drain(); });
      return true;
    } catch (const std::system_error&) {
      return false;
    }
  }

  // The writer thread: writes the blocks handed over, in order, until the
  // text is closed or abandoned; after the first error it only frees them.
  void drain() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      handed_.wait(lock, [this] { return written_ < handed_over_ || closing_; });
      if (abandoned_ || written_ == handed_over_) return;
      if (!failed_.load(std::memory_order_relaxed)) {
        const std::string_view block = blocks_[written_ % kBlocksAside];
        lock.unlock();
        Error e;
        std::exception_ptr thrown;
        try {
          e = write_(block);
        } catch (...) {
          thrown = std::current_exception();
        }
        lock.lock();
        if (e || thrown) {
          error_ = std::move(e);
          thrown_ = std::move(thrown);
          failed_.store(true, std::memory_order_relaxed);
        }
      }
      ++written_;
      freed_.notify_one();
    }
  }

  Write write_;
  const bool aside_;
  bool here_ = false;  // written aside, but no thread could be had
  std::array<std::string, kBlocksAside> blocks_;
  std::string* filling_ = &blocks_[0];
  // Set once a write failed, so that the caller stops copying pieces.
  std::atomic<bool> failed_{false};
  Error error_;
  std::exception_ptr thrown_;
  // Between the caller and the writer thread, under `mutex_`: how many blocks
  // were handed over and how many of them the writer is done with.
  std::mutex mutex_;
  std::condition_variable handed_, freed_;
  std::size_t handed_over_ = 0;
  std::size_t written_ = 0;
  bool closing_ = false;    // no more blocks come
  bool abandoned_ = false;  // the blocks not yet written are dropped
  std::thread thread_;
};

inline std::size_t TotalSize(std::span<const std::string_view> parts) {
  std::size_t n = 0;
  for (std::string_view part : parts) n += part.size();
  return n;
}

}  // namespace ostrelle::platform::detail
