// The cursor of the decoder: walks a document that has passed the syntax
// check, value by value, and keeps the path and the first kind error; and the
// walk over an object's members into a map, which the decoder (json/decode.h)
// and its wing for large documents (json/large_decode.h) share.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "json/large.h"
#include "json/scan.h"

namespace ostrelle::json::detail {

class MembersAside;

// A cursor over a document that has passed the syntax check, so no check is
// needed here. Records the first kind error with the path where it arose.
// With an index of that document, containers it records are not scanned.
// The path is kept as keys and indexes from the top-level value down to the
// value decoded: a record's members by their declared keys (the file may
// spell them in other letter case), a map's entries by their keys as written.
class Reader {
 public:
  explicit Reader(std::string_view doc, const ContainerIndex* index = nullptr)
      : s_(doc.data()), p_(doc.data()), end_(doc.data() + doc.size()), index_(index) {}

  void Ws() { p_ = SkipWhitespace(p_, end_); }
  char Peek() {
    Ws();
    return *p_;
  }
  void Advance() { ++p_; }

  // p_ at '"': the string's content with escapes resolved and invalid UTF-8 as
  // U+FFFD, written to `out`.
  void ReadString(std::string& out);
  // Like ReadString, but gives a view into the document when the key holds
  // no escape and only valid UTF-8; otherwise decodes into `scratch`.
  std::string_view ReadKey(std::string& scratch);
  // p_ at a literal true/false/null.
  bool ReadBool();
  void SkipLiteral();
  // p_ at a number: its text.
  std::string_view ReadNumber();
  // Skips one value of any kind, without recursion.
  void SkipValue();
  // Skips one value and gives its exact source text.
  std::string_view ReadRaw();
  // p_ at '[': how many containers the index recorded inside this list (for
  // a list near the top, a lower bound of its length), or 0 when it does not know the list.
  std::size_t RecordedEntries();

  // Iterating an object: call after '{' has been consumed, then after each
  // member's value. True while another member follows (p_ then at its key).
  bool NextMember(bool first);
  bool NextElement(bool first);

  // Records a kind error (the first one wins) and skips the offending value,
  // which is not `expected` (a JSON kind: "a string", "an array"): "the value
  // of data.x.items[2] at line 4, column 7 (offset 60) has the wrong type:
  // expected a string, found an object".
  void KindMismatch(std::string_view expected);
  // Records the error of `number`, read from the document, which is no
  // integer of 64 bits.
  void NumberMismatch(std::string_view number);
  // The first kind error, worded with its position, which is counted here:
  // only once, for the error given.
  Error KindError() const;

  // Where it stands in the document.
  std::size_t Offset() const { return static_cast<std::size_t>(p_ - s_); }

  bool viewRaws = false;  // raw values view the document instead of copying it
  // The hook of the large-document wing: where the large members of the
  // top-level record are decoded on helpers (the reader of a document's top
  // level only; null otherwise). The first record met takes it.
  MembersAside* aside = nullptr;

  void PushPath(std::string_view key) { path_.push_back({key, 0}); }
  // The elements of an array: SetIndex says which one is decoded.
  void PushIndex() { path_.push_back({{}, 0}); }
  void SetIndex(std::size_t i) { path_.back().index = i; }
  void PopPath() { path_.pop_back(); }

 private:
  // Reads the index and the path, and starts readers of its own at other
  // points of the document (json/large_decode.cpp).
  friend class MembersAside;

  // One step of the path: a key, or with no key (null data) an index.
  struct Step {
    std::string_view key;
    std::size_t index;
  };
  // Notes the kind error of the value at offset `at` (the first one wins):
  // what it is (`problem`: "has the wrong type") and why.
  void noteError(std::size_t at, std::string_view problem, const std::string& why);
  // The index's record of the container at p_, the cursor moved onto it; null
  // when it records none there (or there is no index).
  const ContainerIndex::Extent* record();
  // The end of the container at p_ as the index records it, the cursor moved
  // past its record; null when it records none.
  const char* recordedEnd();

  const char* s_;
  const char* p_;
  const char* end_;
  const ContainerIndex* index_;
  std::size_t cursor_ = 0;  // index_->containers before it start before p_
  // The first kind error, unworded: "the value of X" or "the top-level
  // value", its offset, and "has the wrong type: expected ..., found ...".
  struct KindFault {
    bool noted = false;
    std::string where;
    std::size_t at = 0;
    std::string what;
  };
  KindFault kindFault_;
  std::vector<Step> path_;  // from the root to the current value
};

// Decodes the value at `r`'s point into `v` (json/decode.h).
template <class T>
void DecodeValue(Reader& r, T& v);

// Decodes the member of an object at `r`'s point (its key) into the map `into`.
template <class M>
void decodeEntry(Reader& r, std::string& scratch, M& into) {
  std::string key(r.ReadKey(scratch));
  r.Ws();
  r.Advance();  // ':'
  typename M::mapped_type value{};
  r.PushPath(key);
  DecodeValue(r, value);
  r.PopPath();
  into.insert_or_assign(into.end(), std::move(key), std::move(value));  // the hint: keys are written in order
}

// Decodes into `into` the members of an object from `r`'s point, just past
// its '{' (`first`) or a member's value, up to the member whose value ends
// at `last` (with npos, up to the object's end, which it steps over).
template <class M>
void decodeMembersUpTo(Reader& r, bool first, std::size_t last, M& into) {
  std::string scratch;
  for (; r.NextMember(first); first = false) {
    decodeEntry(r, scratch, into);
    if (r.Offset() == last) return;
  }
}

}  // namespace ostrelle::json::detail
