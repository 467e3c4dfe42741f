#include "json/layout_pipeline.h"

#include <atomic>
#include <cstring>

#include "json/decode.h"
#include "json/json.h"
#include "json/validate.h"
#include "json/written_form.h"

namespace ostrelle::json::detail {

Laid LayOutElement(std::string& out, const Raw& value, std::size_t depth, bool views, Error& error) {
  const std::string_view text = value.Text();
  if (!RawAccess::Checked(value)) {
    if (Error e = ValidateRawValue(text); e) {
      error = Error::New("json: invalid raw value: " + e.Message());
      return Laid::kFailed;
    }
  }
  // Text viewed in the decoded document that already stands in the written form at this depth is taken whole.
  if (views && RawAccess::Viewed(value)) {
    // The next entries of a list mostly follow in the document, read for the
    // first time since its syntax check: ask for their bytes early.
    for (std::size_t ahead = 0; ahead < 8; ++ahead) __builtin_prefetch(text.data() + text.size() + 64 * ahead);
    return LayOutRawInto(out, text, depth) ? Laid::kInForm : Laid::kWritten;
  }
  StringOut o{out};
  LayOutRaw(o, text, depth);
  return Laid::kWritten;
}

bool ContinuesRun(std::string_view run, std::string_view since, std::string_view next) {
  const char* runEnd = run.data() + run.size();
  return next.data() >= runEnd && static_cast<std::size_t>(next.data() - runEnd) == since.size() &&
         std::memcmp(runEnd, since.data(), since.size()) == 0;
}

namespace {

std::atomic<std::size_t> parallelFromBytes{ParallelLayout{}.fromBytes};
std::atomic<std::size_t> parallelBatchBytes{ParallelLayout{}.batchBytes};
std::atomic<std::size_t> laidOutAhead{0};

}  // namespace

ParallelLayout SetParallelLayout(ParallelLayout layout) {
  const ParallelLayout before = CurrentParallelLayout();
  parallelFromBytes = layout.fromBytes;
  parallelBatchBytes = layout.batchBytes;
  return before;
}

ParallelLayout CurrentParallelLayout() { return {parallelFromBytes.load(), parallelBatchBytes.load()}; }

std::size_t ListsLaidOutAhead() { return laidOutAhead.load(); }

LayoutPipeline::LayoutPipeline(std::span<const Raw> list, std::size_t depth, std::size_t batchBytes)
    : list_(list), depth_(depth) {
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i == 0 || bytes >= batchBytes) {
      starts_.push_back(i);
      bytes = 0;
    }
    bytes += list[i].Text().size();
  }
  starts_.push_back(list.size());
}

void LayoutPipeline::stop() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  freed_.notify_all();
  laid_.notify_all();
}

std::size_t LayoutPipeline::Start() {
  const std::size_t batches = starts_.size() - 1;
  slots_.resize(batches);
  // The encoder's own thread takes the batches in order; the workers lay them out.
  const unsigned started = workers_.Start(static_cast<unsigned>(batches), [this] { work(); });
  if (started != 0) ++laidOutAhead;
  return started;
}

const LaidBatch* LayoutPipeline::Next() {
  std::unique_lock lock(mutex_);
  if (taken_ > 0 && taken_ <= slots_.size()) {  // the batch taken before is given back, its buffers kept for another
    LaidBatch& done = slots_[taken_ - 1].batch;
    aheadBytes_ -= done.text.size();
    spare_.push_back(std::move(done));
    freed_.notify_all();
  }
  const std::size_t index = taken_++;
  if (index >= slots_.size()) return nullptr;
  Slot& slot = slots_[index];
  laid_.wait(lock, [&] { return slot.ready || stop_; });
  if (!slot.ready) {
    // Only a worker's fault stops the workers while Next may be called.
    lock.unlock();
    workers_.Wait();
  }
  return &slot.batch;
}

void LayoutPipeline::work() {
  std::unique_lock lock(mutex_);
  while (!stop_ && claimed_ < slots_.size()) {
    const std::size_t index = claimed_++;
    // Laid out once the text ahead leaves room; the batch that Next waits
    // for, or will wait for next, always is.
    freed_.wait(lock, [&] { return stop_ || aheadBytes_ < kLaidAheadBytes || index <= taken_; });
    if (stop_) break;
    Slot& slot = slots_[index];
    if (!spare_.empty()) {
      slot.batch = std::move(spare_.back());
      spare_.pop_back();
    }
    lock.unlock();
    layOut(index, slot.batch);
    lock.lock();
    aheadBytes_ += slot.batch.text.size();
    slot.ready = true;
    laid_.notify_one();
  }
}

void LayoutPipeline::layOut(std::size_t index, LaidBatch& batch) const {
  batch.text.clear();
  batch.pieces.clear();
  batch.error = {};
  std::string& text = batch.text;
  std::size_t spanFrom = 0;  // the start of the text not yet in a piece
  auto endSpan = [&] {
    if (text.size() > spanFrom) batch.pieces.push_back({nullptr, spanFrom, text.size() - spanFrom});
    spanFrom = text.size();
  };
  for (std::size_t i = starts_[index]; i < starts_[index + 1]; ++i) {
    StringOut o{text};
    PutItemStart(o, i == 0, depth_);
    const Laid laid = LayOutElement(text, list_[i], depth_, true, batch.error);
    if (laid == Laid::kFailed) return;
    if (laid == Laid::kWritten) continue;
    const std::string_view view = list_[i].Text();
    if (!batch.pieces.empty() && batch.pieces.back().view != nullptr) {
      LaidBatch::Piece& run = batch.pieces.back();
      const std::string_view since = std::string_view(text).substr(spanFrom);
      if (ContinuesRun(batch.PieceText(run), since, view)) {
        run.size += since.size() + view.size();
        text.resize(spanFrom);
        continue;
      }
    }
    if (view.size() < kShortestView) {
      text += view;
      continue;
    }
    endSpan();
    batch.pieces.push_back({view.data(), 0, view.size()});
  }
  endSpan();
}

}  // namespace ostrelle::json::detail
