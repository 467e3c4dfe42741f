#include "json/document.h"

#include <utility>

#include "platform/platform.h"

namespace ostrelle::json {

Error Document::Parse(std::string bytes) {
  if (valid_ && bytes == *bytes_) return {};
  if (viewed_) earlier_.push_back(std::move(bytes_));
  viewed_ = false;
  valid_ = false;
  bytes_ = std::make_unique<std::string>(std::move(bytes));
  if (Error e = detail::ValidateAndIndex(*bytes_, index_); e) {
    bytes_->clear();
    return e;
  }
  valid_ = true;
  return {};
}

Error Document::Read(const std::string& path) {
  if (!readOnce_.empty() && readOnce_ == path) return readOnceError_;
  bool regular = true;
  Result<std::string> read = platform::ReadFile(path, &regular);
  if (!read.ok()) return read.error();
  Error e = Parse(std::move(*read));
  readOnce_ = regular ? std::string() : path;
  readOnceError_ = e;
  return e;
}

}  // namespace ostrelle::json
