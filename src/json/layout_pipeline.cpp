#include "json/layout_pipeline.h"

#include <atomic>
#include <cstring>
#include <system_error>

#include "json/decode.h"
#include "json/json.h"
#include "json/written_form.h"

namespace ostrelle::json::detail {

Laid LayOutElement(std::string& out, const Raw& value, std::size_t depth, bool views, Error& error) {
  const std::string_view text = value.Text();
  if (!RawAccess::Checked(value)) {
    if (Error e = Validate(text); e) {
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

LayoutPipeline::~LayoutPipeline() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  freed_.notify_all();
  for (std::thread& t : threads_) t.join();
}

std::size_t LayoutPipeline::Start(std::size_t workers) {
  const std::size_t batches = starts_.size() - 1;
  if (workers > batches) workers = batches;
  // Enough slots that every worker has one to fill while the batch before
  // the one being handed over waits: the workers rarely wait for a slot, and
  // the encoder rarely for a batch.
  slots_.resize(workers * 3 < batches ? workers * 3 : batches);
  for (std::size_t i = 0; i < workers; ++i) {
    try {
      threads_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      break;  // the threads made so far do the work
    }
  }
  if (!threads_.empty()) ++laidOutAhead;
  return threads_.size();
}

const LaidBatch* LayoutPipeline::Next() {
  std::unique_lock lock(mutex_);
  const std::size_t index = taken_++;
  if (index > 0) freed_.notify_all();  // the batch taken before is given back
  if (index + 1 >= starts_.size()) return nullptr;
  Slot& slot = slots_[index % slots_.size()];
  laid_.wait(lock, [&] { return slot.ready == index + 1; });
  return &slot.batch;
}

void LayoutPipeline::work() {
  const std::size_t batches = starts_.size() - 1;
  std::unique_lock lock(mutex_);
  while (!stop_ && claimed_ < batches) {
    const std::size_t index = claimed_++;
    Slot& slot = slots_[index % slots_.size()];
    // The slot is free once the batch laid out in it before is given back:
    // all batches before the one Next gave last are.
    freed_.wait(lock, [&] {
      const std::size_t givenBack = taken_ > 0 ? taken_ - 1 : 0;
      return stop_ || index < givenBack + slots_.size();
    });
    if (stop_) break;
    lock.unlock();
    layOut(index, slot.batch);
    lock.lock();
    slot.ready = index + 1;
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
    if (i > 0) text.push_back(kValueSeparator);
    StringOut o{text};
    PutNewline(o, depth_);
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
