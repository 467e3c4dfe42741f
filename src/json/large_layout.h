// The encoder's wing for large documents: a long list of raw values laid out
// ahead on worker threads, batch by batch, while the encoder hands the
// finished batches over in order (see ParallelLayout in json/large.h).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "json/describe.h"
#include "json/large.h"
#include "platform/helpers.h"

namespace ostrelle::json::detail {

// The text of one batch of consecutive elements, with the separators and
// line breaks before each, as a sequence of pieces: spans of `text`, and
// views of the elements' document for those that stand in the written form
// (a run of such elements, with what stands between them, as one view).
struct LaidBatch {
  struct Piece {
    const char* view;  // the view, or null for a span of `text`
    std::size_t at;    // where the span starts in `text`
    std::size_t size;
  };
  std::string text;
  std::vector<Piece> pieces;
  Error error;  // the first element that failed; nothing after it is laid out

  std::string_view PieceText(const Piece& p) const {
    return p.view != nullptr ? std::string_view(p.view, p.size) : std::string_view(text).substr(p.at, p.size);
  }
};

// Lays out the elements of `list` at `depth` on up to `workers` threads,
// ahead of the batch taken last by as much as kLaidAheadBytes of laid-out text
// (elements that stand in the written form take none); the buffers of the
// batches taken are used again. The list must not change while the pipeline
// lives; the destructor stops the workers and waits for them. What a worker
// throws (out of memory) is thrown by Next once the workers have stopped.
class LayoutPipeline {
 public:
  // Splits `list` into batches of about `batchBytes` of raw text each.
  LayoutPipeline(std::span<const Raw> list, std::size_t depth, std::size_t batchBytes);
  LayoutPipeline(const LayoutPipeline&) = delete;
  LayoutPipeline& operator=(const LayoutPipeline&) = delete;

  // Starts as many helper threads as the batches and the process's budget
  // allow; gives how many started (none: nothing will be laid out, and Next
  // must not be called).
  std::size_t Start();
  // Whether this lays out `list` at `depth`.
  bool Lays(std::span<const Raw> list, std::size_t depth) const {
    return list.data() == list_.data() && list.size() == list_.size() && depth == depth_;
  }
  // The next batch in the order of the list, once laid out; null after the
  // last. It stays valid until the next call of Next. Throws what a worker
  // threw.
  const LaidBatch* Next();

 private:
  struct Slot {
    LaidBatch batch;
    bool ready = false;
  };
  void work();
  void layOut(std::size_t index, LaidBatch& batch) const;
  void stop();

  std::span<const Raw> list_;
  std::size_t depth_;
  std::vector<std::size_t> starts_;  // the first element of each batch, then the list's size
  std::vector<Slot> slots_;          // one per batch

  std::mutex mutex_;
  std::condition_variable freed_;  // a batch was given back, or stop_
  std::condition_variable laid_;   // a batch is ready
  std::size_t claimed_ = 0;        // batches taken by workers
  std::size_t taken_ = 0;          // batches taken by Next; the one before is given back at the next call
  std::size_t aheadBytes_ = 0;     // the text of the batches laid out and not given back
  std::vector<LaidBatch> spare_;   // the buffers of batches given back
  bool stop_ = false;              // the pipeline is destroyed, or a worker threw
  // Last: the workers stop before anything they use goes.
  platform::Helpers workers_{[this] { stop(); }};
};

}  // namespace ostrelle::json::detail
