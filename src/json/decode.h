// The decoder behind json::Decode: walks a validated document and fills a
// declared record, member by member.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "base/error.h"
#include "json/describe.h"
#include "json/large.h"
#include "json/scan.h"

namespace ostrelle::json::detail {

// Where the containers near the top of a document begin and end (offsets, end
// exclusive), in the order of their starts: the top-level value, the values
// in it and the values in those. A fact of the syntax check, with which the
// decoder steps over a container without scanning it.
struct ContainerIndex {
  static constexpr std::size_t kDepth = 2;  // containers opened inside at most this many others
  struct Extent {
    std::size_t start = 0;
    std::size_t end = 0;
  };
  std::vector<Extent> containers;

  // The position of the first container from position `from` on that starts at offset `at` or later.
  std::size_t From(std::size_t from, std::size_t at) const {
    auto it = std::lower_bound(containers.begin() + static_cast<std::ptrdiff_t>(from), containers.end(), at,
                               [](const Extent& e, std::size_t offset) { return e.start < offset; });
    return static_cast<std::size_t>(it - containers.begin());
  }
};

// Checks the syntax of `doc` as Validate does and, when it is valid, fills `index` (emptied otherwise).
Error ValidateAndIndex(std::string_view doc, ContainerIndex& index);

// Reading and setting what the codec keeps in a Raw besides its text.
struct RawAccess {
  // The value views `text`, which outlives it.
  static void View(Raw& raw, std::string_view text) {
    raw.text_.clear();
    raw.view_ = text;
    raw.checked_ = true;
  }
  static void Own(Raw& raw, std::string_view text) {
    raw.text_.assign(text);
    raw.view_ = {};
    raw.checked_ = true;
  }
  static bool Viewed(const Raw& raw) { return raw.view_.data() != nullptr; }
  static bool Checked(const Raw& raw) { return raw.checked_; }
};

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

  // p_ at '{' or '[': the bytes of the container as the index records them,
  // or 0 when it does not record it.
  std::size_t RecordedBytes();
  // p_ at '{' of an object the index records, whose members' values it
  // records where they are objects or lists (an object in the top-level
  // value): at most `pieces - 1` offsets, in order, each where such a value
  // ends about a `pieces`-th of the object after the one before. The members
  // split there into pieces.
  std::vector<std::size_t> SplitPoints(std::size_t pieces);
  // Where it stands in the document.
  std::size_t Offset() const { return static_cast<std::size_t>(p_ - s_); }
  // A reader of the value at `at`, for `key` of the record this one is in:
  // the same document, index and settings, and no kind error.
  Reader Apart(std::string_view key, std::size_t at) const;
  // Takes the kind error of `apart`, which read a value of this one's
  // document apart, where it stands before this one's: the error kept is the
  // first in the document, as reading it in order would keep.
  void TakeEarlierError(const Reader& apart);

  bool viewRaws = false;  // raw values view the document instead of copying it
  // Where the large members of the top-level record are decoded on helpers
  // (the reader of a document's top level only; null otherwise).
  MembersAside* aside = nullptr;

  void PushPath(std::string_view key) { path_.push_back({key, 0}); }
  // The elements of an array: SetIndex says which one is decoded.
  void PushIndex() { path_.push_back({{}, 0}); }
  void SetIndex(std::size_t i) { path_.back().index = i; }
  void PopPath() { path_.pop_back(); }

 private:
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

// Takes the entries of `from`, decoded after those of `into`, into `into`:
// of a key in both, the value of `from`.
template <class M>
void takeLater(M& into, M&& from) {
  if (into.empty()) {
    into = std::move(from);
    return;
  }
  into.merge(from);  // the keys `into` does not hold
  for (auto& [key, value] : from) into.find(key)->second = std::move(value);
}

// Decodes values of a document's top-level record apart on helper threads
// while its reader goes on with the rest (see DecodingAside).
class MembersAside {
 public:
  MembersAside();
  ~MembersAside();  // waits for the helpers; what they threw is dropped
  MembersAside(const MembersAside&) = delete;
  MembersAside& operator=(const MembersAside&) = delete;

  // Decodes the value at `r`'s point, the member `key`, with `decode` on a
  // helper, when it is a container of at least DecodingAside::fromBytes and
  // a helper can be had; `r` then steps over it. False, with `r` where it
  // was, otherwise.
  bool Take(Reader& r, std::string_view key, const std::function<void(Reader&)>& decode);
  // The same for the map `map`, decoded in pieces when it is long enough to
  // split: each piece into a map of its own, on a helper where one can be
  // had and here otherwise, all taken into `map` in order by Finish.
  template <class M>
  bool TakeMap(Reader& r, std::string_view key, M& map) {
    const std::vector<std::size_t> points = splitPoints(r);
    if (points.empty()) return Take(r, key, [&map](Reader& at) { DecodeValue(at, map); });
    auto pieces = std::make_shared<std::vector<M>>(points.size() + 1);
    for (std::size_t k = 0; k <= points.size(); ++k) {
      const std::size_t last = k < points.size() ? points[k] : std::string_view::npos;
      run(r.Apart(key, k == 0 ? r.Offset() : points[k - 1]), [pieces, k, last](Reader& at) {
        if (k == 0) at.Advance();  // the object's '{'
        decodeMembersUpTo(at, k == 0, last, (*pieces)[k]);
      });
    }
    atFinish([pieces, &map] {
      for (M& piece : *pieces) takeLater(map, std::move(piece));
    });
    r.SkipValue();
    return true;
  }
  // Waits for the values taken so far, takes the maps decoded in pieces into
  // their members, and gives `r` their first kind error where it stands
  // before its own. Throws what a helper threw.
  void Finish(Reader& r);

 private:
  struct State;
  State& state();
  // Where the object at `r`'s point splits into pieces (Reader::SplitPoints);
  // none when it is too short for two.
  std::vector<std::size_t> splitPoints(Reader& r);
  // Starts `decode` with `at` on a helper, keeping `at` for Finish; false,
  // keeping nothing, when no helper can be had.
  bool start(const Reader& at, const std::function<void(Reader&)>& decode);
  // Runs `decode` with `at` on a helper, or here when none can be had.
  void run(Reader at, const std::function<void(Reader&)>& decode);
  void atFinish(std::function<void()> take);
  std::unique_ptr<State> state_;
};

// Sets DecodingAside for the whole process (tests); gives the one before.
DecodingAside SetDecodingAside(DecodingAside sizes);
// How many values have been decoded apart on helpers in this process.
std::size_t ValuesDecodedAside();

// Members of a record by key: exact match first, then under case folding.
template <class R>
struct RecordKeys {
  static constexpr std::size_t N = std::tuple_size_v<decltype(R::Fields())>;
  std::array<TagInfo, N> tags{};

  RecordKeys() {
    std::size_t i = 0;
    std::apply([&](const auto&... m) { ((tags[i++] = ParseTag(m.name, m.jsonTag)), ...); }, R::Fields());
  }
  static const RecordKeys& Get() {
    static const RecordKeys keys;
    return keys;
  }
};

std::size_t FindKey(const TagInfo* tags, std::size_t n, std::string_view key);  // n when absent

// The member I of the record `rec`.
template <class R, std::size_t I>
auto& memberOf(R& rec) {
  static constexpr auto fields = R::Fields();
  return rec.*(std::get<I>(fields).ptr);
}

template <class R, std::size_t I>
void decodeMember(Reader& r, R& rec) {
  DecodeValue(r, memberOf<R, I>(rec));
}

template <class R, std::size_t... I>
constexpr auto memberDecoders(std::index_sequence<I...>) {
  using Fn = void (*)(Reader&, R&);
  return std::array<Fn, sizeof...(I)>{&decodeMember<R, I>...};
}

// Hands the member I of `rec` at `r`'s point to `aside`; false when it is decoded here.
template <class R, std::size_t I>
bool takeMember(MembersAside& aside, Reader& r, std::string_view key, R& rec) {
  auto& member = memberOf<R, I>(rec);
  if constexpr (IsMap<std::remove_reference_t<decltype(member)>>::value) {
    if (r.Peek() == '{') return aside.TakeMap(r, key, member);
  }
  return aside.Take(r, key, [&member](Reader& at) { DecodeValue(at, member); });
}

template <class R, std::size_t... I>
constexpr auto memberTakers(std::index_sequence<I...>) {
  using Fn = bool (*)(MembersAside&, Reader&, std::string_view, R&);
  return std::array<Fn, sizeof...(I)>{&takeMember<R, I>...};
}

// The member kinds (IsVector, IsMap, ...) are those of the declarations (json/describe.h).

bool ParseInt64(std::string_view text, std::int64_t& out);  // false when not an in-range integer literal

// The JSON kind a member of type T takes besides null, as a kind error names it.
template <class T>
constexpr std::string_view ExpectedKind() {
  if constexpr (std::is_same_v<T, std::string>) {
    return "a string";
  } else if constexpr (std::is_same_v<T, bool>) {
    return "true or false";
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    return "an integer";
  } else if constexpr (IsVector<T>::value || IsArray<T>::value) {
    return "an array";
  } else {
    return "an object";  // a map or a record
  }
}

template <class T>
void DecodeValue(Reader& r, T& v) {
  char c = r.Peek();
  if constexpr (std::is_same_v<T, Raw>) {
    std::string_view text = r.ReadRaw();
    if (r.viewRaws) {
      RawAccess::View(v, text);
    } else {
      RawAccess::Own(v, text);
    }
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (c == '"') {
      r.ReadString(v);
    } else if (c == 'n') {
      r.SkipLiteral();
    } else {
      r.KindMismatch(ExpectedKind<T>());
    }
  } else if constexpr (std::is_same_v<T, bool>) {
    if (c == 't' || c == 'f') {
      v = r.ReadBool();
    } else if (c == 'n') {
      r.SkipLiteral();
    } else {
      r.KindMismatch(ExpectedKind<T>());
    }
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    if (c == '-' || (c >= '0' && c <= '9')) {
      std::string_view num = r.ReadNumber();
      if (!ParseInt64(num, v)) r.NumberMismatch(num);
    } else if (c == 'n') {
      r.SkipLiteral();
    } else {
      r.KindMismatch(ExpectedKind<T>());
    }
  } else if constexpr (IsVector<T>::value) {
    if (c == '[') {
      v.clear();
      // With room for a few more: a list read from the state file is mostly
      // added to (the queues), and growing it later would move every element.
      const std::size_t recorded = r.RecordedEntries();
      v.reserve(recorded + recorded / 8);
      r.Advance();
      r.PushIndex();
      for (bool first = true; r.NextElement(first); first = false) {
        r.SetIndex(v.size());
        DecodeValue(r, v.emplace_back());
      }
      r.PopPath();
    } else if (c == 'n') {
      r.SkipLiteral();
      v.clear();
    } else {
      r.KindMismatch(ExpectedKind<T>());
    }
  } else if constexpr (IsArray<T>::value) {
    if (c == '[') {
      r.Advance();
      std::size_t i = 0;
      r.PushIndex();
      for (bool first = true; r.NextElement(first); first = false, ++i) {
        if (i < v.size()) {
          v[i] = {};
          r.SetIndex(i);
          DecodeValue(r, v[i]);
        } else {
          r.SkipValue();
        }
      }
      r.PopPath();
      for (; i < v.size(); ++i) v[i] = {};
    } else if (c == 'n') {
      r.SkipLiteral();
    } else {
      r.KindMismatch(ExpectedKind<T>());
    }
  } else if constexpr (IsMap<T>::value) {
    if (c == '{') {
      r.Advance();
      decodeMembersUpTo(r, true, std::string_view::npos, v);
    } else if (c == 'n') {
      r.SkipLiteral();
      v.clear();
    } else {
      r.KindMismatch(ExpectedKind<T>());
    }
  } else if constexpr (IsUniquePtr<T>::value || IsOptional<T>::value) {
    if (c == 'n') {
      r.SkipLiteral();
      v.reset();
    } else {
      if (!v) {
        if constexpr (IsUniquePtr<T>::value) {
          v = std::make_unique<typename T::element_type>();
        } else {
          v.emplace();
        }
      }
      DecodeValue(r, *v);
    }
  } else if constexpr (Record<T>) {
    if (c == '{') {
      r.Advance();
      const auto& keys = RecordKeys<T>::Get();
      static constexpr auto decoders = memberDecoders<T>(std::make_index_sequence<RecordKeys<T>::N>{});
      static constexpr auto takers = memberTakers<T>(std::make_index_sequence<RecordKeys<T>::N>{});
      // The top-level record's large members go to helpers; what they hold is read here.
      MembersAside* const aside = std::exchange(r.aside, nullptr);
      std::array<bool, RecordKeys<T>::N> apart{};
      std::string scratch;
      for (bool first = true; r.NextMember(first); first = false) {
        std::string_view key = r.ReadKey(scratch);
        r.Ws();
        r.Advance();  // ':'
        std::size_t i = FindKey(keys.tags.data(), keys.tags.size(), key);
        if (i == keys.tags.size()) {
          r.SkipValue();
          continue;
        }
        if (aside != nullptr) {
          r.Ws();
          if (apart[i]) {
            aside->Finish(r);  // a member named again: what it was given before comes first
          } else if (takers[i](*aside, r, keys.tags[i].key, v)) {
            apart[i] = true;
            continue;
          }
        }
        r.PushPath(keys.tags[i].key);
        decoders[i](r, v);
        r.PopPath();
      }
      if (aside != nullptr) aside->Finish(r);
    } else if (c == 'n') {
      r.SkipLiteral();
    } else {
      r.KindMismatch(ExpectedKind<T>());
    }
  } else {
    static_assert(sizeof(T) == 0, "type not supported by the decoder");
  }
}

}  // namespace ostrelle::json::detail
