#include "json/encode.h"

#include <algorithm>
#include <cstring>

#include "json/large_layout.h"
#include "json/raw_out.h"

namespace ostrelle::json::detail {

void Encoder::Flush() {
  if (put == nullptr) return;
  const std::string_view made = out;
  if (view_.data() != nullptr) {
    if (viewAt_ > 0) (*put)(made.substr(0, viewAt_));
    (*put)(view_);
    view_ = {};
  }
  if (made.size() > viewAt_) (*put)(made.substr(viewAt_));
  viewAt_ = 0;
  out.clear();
}

void Encoder::AppendView(std::string_view text) {
  // Joined to the waiting view when what was written since stands right
  // after it in the document, followed by `text`: an unchanged run of a list
  // is handed over as one piece.
  if (AddToViewRun(view_, out, viewAt_, text)) return;
  Flush();
  view_ = text;
}

void Encoder::RawValue(const Raw& value) {
  if (LayOutRawValue(out, value, depth, put != nullptr, error) == RawOut::kAsItStands) AppendView(value.Text());
}

Encoder::Encoder() = default;
Encoder::~Encoder() = default;

std::unique_ptr<LayoutPipeline> Encoder::startPipeline(std::span<const Raw> list, std::size_t at) {
  if (put == nullptr || list.size() < 2) return nullptr;
  const ParallelLayout& layout = large.layout;
  std::size_t bytes = 0;
  for (const Raw& value : list) bytes += value.Text().size();
  if (bytes < layout.fromBytes) return nullptr;
  auto pipeline = std::make_unique<LayoutPipeline>(list, at, layout.batchBytes);
  if (pipeline->Start() == 0) return nullptr;
  if (large.tally != nullptr) ++large.tally->listsLaidOutAhead;
  return pipeline;
}

bool Encoder::startAhead(std::span<const Raw> list, std::size_t at) {
  ahead_ = startPipeline(list, at);
  return ahead_ != nullptr;
}

bool Encoder::RawListAhead(std::span<const Raw> list) {
  std::unique_ptr<LayoutPipeline> pipeline;
  if (ahead_ != nullptr) {
    if (!ahead_->Lays(list, depth + 1)) return false;  // one list at a time is laid out ahead
    pipeline = std::move(ahead_);
  } else {
    pipeline = startPipeline(list, depth + 1);
    if (pipeline == nullptr) return false;
  }
  out.push_back('[');
  ++depth;
  while (const LaidBatch* batch = pipeline->Next()) {
    if (batch->error) {
      error = batch->error;
      return true;
    }
    for (const LaidBatch::Piece& piece : batch->pieces) {
      const std::string_view text = batch->PieceText(piece);
      if (piece.view != nullptr) {
        AppendView(text);
      } else if (text.size() < kShortestView || out.size() + text.size() < kBlockSize / 16) {
        // A separator between views, or a short span: gathered, so that a run of views can go on.
        out += text;
        if (out.size() >= kBlockSize) Flush();
      } else {
        Flush();
        (*put)(text);
      }
    }
  }
  Close(true, ']');
  return true;
}

}  // namespace ostrelle::json::detail
