#include "json/document.h"

#include <cstring>
#include <utility>

#include "json/validate.h"
#include "platform/platform.h"

namespace ostrelle::json {

Error Document::Parse(std::string bytes) {
  if (valid_ && bytes == Text()) return {};
  return take(platform::FileText(std::move(bytes)));
}

Error Document::take(platform::FileText bytes) {
  if (viewed_) earlier_.push_back(std::move(bytes_));
  viewed_ = false;
  valid_ = false;
  bytes_ = std::make_unique<platform::FileText>(std::move(bytes));
  if (Error e = detail::ValidateAndIndex(bytes_->View(), index_); e) {
    *bytes_ = platform::FileText();
    return e;
  }
  valid_ = true;
  return {};
}

Error Document::Read(const std::string& path) {
  if (path == readFrom_ && !rereadable_) return readError_;
  if (path == readFrom_ && valid_) return reread(path);
  bool regular = true;
  Result<platform::FileText> read = platform::ReadFileText(path, &regular);
  if (!read.ok()) return read.error();
  Error e = take(std::move(*read));
  readFrom_ = path;
  rereadable_ = regular;
  readError_ = e;
  return e;
}

// The file is read once more, piece by piece, and compared with the text held
// as it comes, so that an unchanged file needs no second copy of its bytes.
// From the first piece that differs on, the pieces read are kept: they make
// the new text, with what matched before them, or the read's error is given.
Error Document::reread(const std::string& path) {
  const std::string_view held = Text();
  std::size_t matched = 0;
  bool same = true;
  std::string changed;
  Error e = platform::ReadFilePieces(path, [&](std::string_view piece) {
    if (same && piece.size() <= held.size() - matched &&
        std::memcmp(piece.data(), held.data() + matched, piece.size()) == 0) {
      matched += piece.size();
      return;
    }
    if (same) {
      same = false;
      changed.reserve(held.size() + piece.size());
      changed.assign(held.substr(0, matched));
    }
    changed.append(piece);
  });
  if (e) return e;
  if (same && matched == held.size()) return {};
  if (same) changed.assign(held.substr(0, matched));  // the file has become shorter
  readError_ = Parse(std::move(changed));
  return readError_;
}

}  // namespace ostrelle::json
