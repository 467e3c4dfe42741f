#include "json/large_layout.h"

#include "json/raw_out.h"
#include "json/written_form.h"

namespace ostrelle::json::detail {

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
    const RawOut laid = LayOutRawValue(text, list_[i], depth_, true, batch.error);
    if (laid == RawOut::kInvalid) return;
    if (laid == RawOut::kLaidOut) continue;
    // A run of views: the last piece when it is a view, the text after it from spanFrom on.
    const bool afterView = !batch.pieces.empty() && batch.pieces.back().view != nullptr;
    std::string_view run = afterView ? batch.PieceText(batch.pieces.back()) : std::string_view();
    const std::string_view view = list_[i].Text();
    if (AddToViewRun(run, text, spanFrom, view)) {
      if (afterView) batch.pieces.back().size = run.size();
      continue;
    }
    endSpan();
    batch.pieces.push_back({view.data(), 0, view.size()});
  }
  endSpan();
}

}  // namespace ostrelle::json::detail
