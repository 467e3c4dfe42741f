#include "json/encode.h"

#include <cstring>

#include "json/json.h"

namespace ostrelle::json {

std::size_t Rope::Size() const {
  std::size_t n = 0;
  for (const std::string& b : blocks) n += b.size();
  for (const Piece& p : pieces) n += p.text.size();
  return n;
}

void Rope::Append(std::string_view text) {
  if (blocks.empty()) blocks.emplace_back();
  blocks.back().append(text);
}

std::vector<std::string_view> Rope::Parts() const {
  std::vector<std::string_view> parts;
  parts.reserve(2 * pieces.size() + blocks.size());
  auto piece = pieces.begin();
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    const std::string_view text = blocks[b];
    std::size_t at = 0;
    for (; piece != pieces.end() && piece->block == b; ++piece) {
      if (piece->at > at) parts.push_back(text.substr(at, piece->at - at));
      parts.push_back(piece->text);
      at = piece->at;
    }
    if (text.size() > at) parts.push_back(text.substr(at));
  }
  return parts;
}

}  // namespace ostrelle::json

namespace ostrelle::json::detail {

void Encoder::NextBlock() {
  blocks.push_back(std::move(out));
  out = std::string();
  out.reserve(kBlockSize + kBlockSize / 4);
}

Rope Encoder::TakeRope() {
  blocks.push_back(std::move(out));
  return Rope{std::move(blocks), std::move(pieces)};
}

void Encoder::AppendView(std::string_view text) {
  if (!pieces.empty() && pieces.back().block == blocks.size()) {
    // Joined to the last piece when what was written since stands right
    // after it in the same buffer, followed by `text`: an unchanged run of a
    // list becomes one piece.
    Piece& last = pieces.back();
    const char* lastEnd = last.text.data() + last.text.size();
    const std::size_t since = out.size() - last.at;
    if (text.data() >= lastEnd && static_cast<std::size_t>(text.data() - lastEnd) == since &&
        std::memcmp(lastEnd, out.data() + last.at, since) == 0) {
      out.resize(last.at);
      last.text = {last.text.data(), last.text.size() + since + text.size()};
      return;
    }
  }
  // A short text costs less copied than as a piece of its own.
  if (text.size() < 64) {
    out += text;
    return;
  }
  pieces.push_back({blocks.size(), out.size(), text});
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
  if (keepViews && RawAccess::Viewed(value)) {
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
