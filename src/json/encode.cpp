#include "json/encode.h"

#include <cstring>

#include "json/json.h"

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
  if (view_.data() != nullptr) {
    // Joined to the waiting view when what was written since stands right
    // after it in the same buffer, followed by `text`: an unchanged run of a
    // list is handed over as one piece.
    const char* viewEnd = view_.data() + view_.size();
    const std::size_t since = out.size() - viewAt_;
    if (text.data() >= viewEnd && static_cast<std::size_t>(text.data() - viewEnd) == since &&
        std::memcmp(viewEnd, out.data() + viewAt_, since) == 0) {
      out.resize(viewAt_);
      view_ = {view_.data(), view_.size() + since + text.size()};
      return;
    }
  }
  // A short text costs less copied than as a piece of its own.
  if (text.size() < 64) {
    out += text;
    return;
  }
  Flush();
  view_ = text;
}

void Encoder::RawValue(const Raw& value) {
  const std::string_view text = value.Text();
  if (!RawAccess::Checked(value)) {
    if (Error e = Validate(text); e) {
      error = Error::New("json: invalid raw value: " + e.Message());
      return;
    }
  }
  // Text viewed in the decoded document that already stands in the written form at this depth is taken whole.
  if (put != nullptr && RawAccess::Viewed(value)) {
    // The next entries of a list mostly follow in the document, read for the
    // first time since its syntax check: ask for their bytes early.
    for (std::size_t ahead = 0; ahead < 8; ++ahead) __builtin_prefetch(text.data() + text.size() + 64 * ahead);
    if (LayOutRawInto(out, text, depth)) AppendView(text);
    return;
  }
  StringOut o{out};
  LayOutRaw(o, text, depth);
}

}  // namespace ostrelle::json::detail
