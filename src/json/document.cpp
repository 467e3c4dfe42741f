#include "json/document.h"

#include <utility>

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

}  // namespace ostrelle::json
