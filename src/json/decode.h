// The decoder behind json::Decode: walks a validated document and fills a
// declared record, member by member.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "base/error.h"
#include "json/describe.h"
#include "json/large.h"
#include "json/large_decode.h"
#include "json/reader.h"

namespace ostrelle::json::detail {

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
      // The hook of the large-document wing: the top-level record's large
      // members go to helpers; what they hold is read here at the end.
      MembersAside* const aside = std::exchange(r.aside, nullptr);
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
        if (aside != nullptr && aside->Took(r, i, keys.tags[i].key, v)) continue;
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
