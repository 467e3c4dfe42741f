// The encoder behind json::EncodeIndented and json::EncodeIndentedTo: writes
// declared records in the indented written form.
#pragma once

#include <charconv>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/error.h"
#include "json/decode.h"
#include "json/describe.h"
#include "json/escape.h"
#include "json/large.h"
#include "json/written_form.h"

namespace ostrelle::json {

// Takes the text that EncodeIndentedTo hands over piece by piece; a piece is
// valid only during the call.
using PutText = std::function<void(std::string_view)>;

}  // namespace ostrelle::json

namespace ostrelle::json::detail {

class LayoutPipeline;

struct Encoder {
  Encoder();
  ~Encoder();
  std::string out;
  std::size_t depth = 0;
  Error error;  // the first failure; encoding stops adding to `out` once set
  // With `put`, the text is handed over as it is made: `out` whenever it has
  // grown to kBlockSize, and a raw value that only views its document and
  // stands in the written form as it stands there, without a copy.
  const PutText* put = nullptr;
  LargeSettings large;  // when long lists of raw values are laid out ahead
  static constexpr std::size_t kBlockSize = std::size_t{1} << 20;

  // Starts the next element of an open object or list: a separator after the
  // first, then a new line one level deeper.
  void NextItem(bool& any) {
    if (put != nullptr && out.size() >= kBlockSize) Flush();
    const bool first = !any;
    if (first) {
      any = true;
      ++depth;
    }
    StringOut o{out};
    PutItemStart(o, first, depth);
  }
  // Closes an object or list; a non-empty one ends on a line of its own.
  void Close(bool any, char close) {
    if (any) {
      --depth;
      Newline();
    }
    out.push_back(close);
  }
  void Newline() {
    StringOut o{out};
    PutNewline(o, depth);
  }
  void Key(std::string_view key) {
    AppendString(out, key);
    out += kNameSeparator;
  }
  // Writes a raw value compacted and re-indented at the current depth;
  // records an error when it is not valid JSON.
  void RawValue(const Raw& raw);
  // Writes `list` as RawValue would write its elements in turn, laid out
  // ahead on worker threads, when text is handed over as it is made and the
  // list is long enough to pay for them (see ParallelLayout in `large`). False, having
  // written nothing, when it is not laid out that way.
  bool RawListAhead(std::span<const Raw> list);
  // Once, at the first record met: starts laying out ahead the first list
  // of raw values long enough for it among the members of `v` and of the
  // records they hold or refer to, while what comes before it is encoded.
  template <class T>
  void LookAhead(const T& v);
  bool lookedAhead = false;
  // Adds `text` (which outlives the encoder) after what `out` holds so far.
  void AppendView(std::string_view text);
  // Hands over all that is made so far.
  void Flush();

 private:
  // A view waiting to be handed over, which the next one may continue: it
  // stands after the first `viewAt` bytes of `out`.
  std::string_view view_;
  std::size_t viewAt_ = 0;
  // Lays out `list` on worker threads, its elements at `depth`, when it is
  // long enough and threads can be had; null otherwise.
  std::unique_ptr<LayoutPipeline> startPipeline(std::span<const Raw> list, std::size_t depth);
  // Keeps the pipeline of startPipeline in ahead_; whether there is one.
  bool startAhead(std::span<const Raw> list, std::size_t depth);
  std::unique_ptr<LayoutPipeline> ahead_;  // the list started by LookAhead, until it is met
};

// The "empty value" of the omitempty option. Records are never empty.
template <class T>
bool IsEmptyValue(const T& v) {
  if constexpr (std::is_same_v<T, bool>) {
    return !v;
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    return v == 0;
  } else if constexpr (std::is_same_v<T, std::string>) {
    return v.empty();
  } else if constexpr (std::is_same_v<T, Raw>) {
    return v.Text().empty();
  } else if constexpr (IsVector<T>::value || IsMap<T>::value) {
    return v.empty();
  } else if constexpr (IsArray<T>::value) {
    return std::tuple_size_v<T> == 0;
  } else if constexpr (IsUniquePtr<T>::value || IsOptional<T>::value) {
    return !v;
  } else {
    return false;
  }
}

template <class T>
void EncodeValue(Encoder& enc, const T& v);

// Calls `fn(tag, member)` for each member of the record `v` that is written,
// in order: not skipped, and not left out for being empty.
template <class T, class Fn>
void forWrittenMembers(const T& v, Fn&& fn) {
  const auto& keys = RecordKeys<T>::Get();
  std::size_t i = 0;
  std::apply(
      [&](const auto&... m) {
        (
            [&] {
              const TagInfo& tag = keys.tags[i++];
              const auto& member = v.*(m.ptr);
              if (tag.skip || (tag.omitEmpty && IsEmptyValue(member))) return;
              fn(tag, member);
            }(),
            ...);
      },
      T::Fields());
}

// Calls `fn(list, depth)` for each non-empty list of raw values among the
// members of `v` written at `depth`, and of the records they hold or refer
// to, in the order the encoder meets them, with the depth of its elements,
// until `fn` gives true; gives whether it did.
template <class T, class Fn>
bool forRawLists(const T& v, std::size_t depth, Fn& fn) {
  if constexpr (std::is_same_v<T, std::vector<Raw>>) {
    return !v.empty() && fn(std::span<const Raw>(v), depth + 1);
  } else if constexpr (IsUniquePtr<T>::value || IsOptional<T>::value) {
    return v && forRawLists(*v, depth, fn);
  } else if constexpr (Record<T>) {
    bool found = false;
    forWrittenMembers(v, [&](const TagInfo&, const auto& member) {
      if (!found) found = forRawLists(member, depth + 1, fn);
    });
    return found;
  } else {
    return false;
  }
}

template <class T>
void Encoder::LookAhead(const T& v) {
  lookedAhead = true;
  if (put == nullptr) return;
  auto start = [this](std::span<const Raw> list, std::size_t at) { return startAhead(list, at); };
  forRawLists(v, depth, start);
}

template <class Seq, class Fn>
void encodeSequence(Encoder& enc, const Seq& seq, char open, char close, Fn each) {
  enc.out.push_back(open);
  bool any = false;
  for (const auto& item : seq) {
    enc.NextItem(any);
    each(item);
  }
  enc.Close(any, close);
}

template <class T>
void EncodeValue(Encoder& enc, const T& v) {
  if (enc.error) return;
  if constexpr (std::is_same_v<T, std::string>) {
    AppendString(enc.out, v);
  } else if constexpr (std::is_same_v<T, bool>) {
    enc.out += v ? "true" : "false";
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    enc.out.append(buf, res.ptr);
  } else if constexpr (std::is_same_v<T, Raw>) {
    enc.RawValue(v);
  } else if constexpr (IsVector<T>::value || IsArray<T>::value) {
    if constexpr (std::is_same_v<typename T::value_type, Raw>) {
      if (enc.RawListAhead(v)) return;
    }
    encodeSequence(enc, v, '[', ']', [&](const auto& item) { EncodeValue(enc, item); });
  } else if constexpr (IsMap<T>::value) {
    // std::map<std::string, ...> iterates in byte order of the keys.
    encodeSequence(enc, v, '{', '}', [&](const auto& kv) {
      enc.Key(kv.first);
      EncodeValue(enc, kv.second);
    });
  } else if constexpr (IsUniquePtr<T>::value || IsOptional<T>::value) {
    if (!v) {
      enc.out += "null";
    } else {
      EncodeValue(enc, *v);
    }
  } else if constexpr (Record<T>) {
    if (!enc.lookedAhead) enc.LookAhead(v);
    enc.out.push_back('{');
    bool any = false;
    forWrittenMembers(v, [&](const TagInfo& tag, const auto& member) {
      enc.NextItem(any);
      enc.Key(tag.key);
      EncodeValue(enc, member);
    });
    enc.Close(any, '}');
  } else {
    static_assert(sizeof(T) == 0, "type not supported by the encoder");
  }
}

}  // namespace ostrelle::json::detail
