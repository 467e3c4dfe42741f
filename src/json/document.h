// A JSON document read whole: the bytes it was read from and what the codec
// notes about them, so that values decoded from it can view those bytes and a
// second decoding of the same bytes skips the syntax check.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "json/decode.h"
#include "json/large.h"
#include "json/large_decode.h"
#include "platform/platform.h"

namespace ostrelle::json {

class Document {
 public:
  // A document whose large values are decoded under `large` (json/large.h).
  explicit Document(const LargeSettings& large = {}) : large_(large) {}
  // Raw values decoded from a document view its bytes, which therefore never move.
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  // Makes `bytes` the document's text and checks its syntax, as Validate
  // does. When the document already holds exactly these bytes, found valid,
  // it keeps them and what it noted about them, and checks nothing again. On
  // a syntax error the document holds no text and gives the error.
  Error Parse(std::string bytes);

  // Reads the file at `path` whole and takes its bytes as Parse does. Read
  // again after a valid text from the same regular file, the file is compared
  // with that text as it is read, and an unchanged file is not checked again.
  // A pipe or a device gives its bytes only once: read again from the same
  // path, the document takes what it read before, with the outcome of their
  // syntax check. A read that fails leaves the document as it was.
  Error Read(const std::string& path);

  // Decodes the large values of what it decodes from now on under `large`.
  void SetLargeSettings(const LargeSettings& large) { large_ = large; }

  // Whether the document holds a text that passed the syntax check.
  bool Valid() const { return valid_; }
  std::string_view Text() const { return bytes_->View(); }

  // Decodes the document's text into `value`, as Decode does. Raw values in
  // `value` view the document's bytes: they stay valid as long as the
  // document does, also across a later Parse. The large members of a
  // top-level record are decoded on helper threads (MembersAside), under
  // the document's LargeSettings. Fails, leaving `value` alone, when the
  // document holds no valid text.
  template <class T>
  Error Decode(T& value) {
    if (!valid_) return Error::New("json: no valid document to decode");
    viewed_ = true;
    detail::Reader r(bytes_->View(), &index_);
    r.viewRaws = true;
    detail::MembersAside aside(large_);
    r.aside = &aside;
    detail::DecodeValue(r, value);
    return r.KindError();
  }

 private:
  Error reread(const std::string& path);
  Error take(platform::FileText bytes);

  // Held by pointer, so that a text stays where it is when it is replaced.
  std::unique_ptr<platform::FileText> bytes_ = std::make_unique<platform::FileText>();
  LargeSettings large_;
  detail::ContainerIndex index_;
  bool valid_ = false;
  // Where the text was last read from, whether that can be read again (a
  // regular file, unlike a pipe or a device), and what Parse said of it.
  std::string readFrom_;
  bool rereadable_ = true;
  Error readError_;
  bool viewed_ = false;                                       // values decoded from *bytes_ may view it
  std::vector<std::unique_ptr<platform::FileText>> earlier_;  // texts replaced since, which such values may still view
};

}  // namespace ostrelle::json
