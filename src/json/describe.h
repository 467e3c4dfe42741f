// Record declarations: each record type lists its members once (declared name,
// pointer to member, JSON tag, state tag). That one table drives JSON decoding,
// JSON encoding and the type description (TypeInfo) that the model builder walks.
//
//   struct Repository {
//     std::string Name;
//     branch Branch;
//     static constexpr std::string_view TypeText = "inputs.Repository";
//     static constexpr auto Fields() {
//       return std::tuple{json::Field("Name", &Repository::Name, "name", "out"),
//                         json::Field("Branch", &Repository::Branch, "branch,omitempty")};
//     }
//   };
//
// Member types: std::string, bool, std::int64_t, json::Raw, records,
// std::vector<T>, std::array<T, N>, std::map<std::string, T>,
// std::unique_ptr<T> and std::optional<T> (both nullable references).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

namespace ostrelle::json {

namespace detail {
struct RawAccess;
}

// The exact source text of one JSON value, kept as it stood. A value decoded
// from a json::Document may only view that document's bytes (see Document).
class Raw {
 public:
  Raw() = default;
  // A text handed over by the program, checked to be JSON when it is encoded.
  Raw(std::string text) : text_(std::move(text)) {}
  std::string_view Text() const { return view_.data() != nullptr ? view_ : std::string_view(text_); }
  friend bool operator==(const Raw& a, const Raw& b) { return a.Text() == b.Text(); }

 private:
  friend struct detail::RawAccess;
  std::string text_;
  std::string_view view_{};  // the text in a document's bytes, when only viewed
  bool checked_ = false;     // the text came out of a document that passed the syntax check
};

// One member of a record.
template <class R, class M>
struct Member {
  using RecordType = R;
  using MemberType = M;
  std::string_view name;
  M R::*ptr;
  std::string_view jsonTag;
  std::string_view stateTag;
};

template <class R, class M>
constexpr Member<R, M> Field(std::string_view name, M R::*ptr, std::string_view jsonTag,
                             std::string_view stateTag = {}) {
  return {name, ptr, jsonTag, stateTag};
}

template <class T>
concept Record = requires {
  T::Fields();
  { T::TypeText } -> std::convertible_to<std::string_view>;
};

// The parts of a JSON tag that the codec uses: the key (before the first ",")
// and the omitempty option. An empty key means "use the declared name";
// "-" means the member is never read or written.
struct TagInfo {
  std::string_view key;
  bool omitEmpty = false;
  bool skip = false;
};

constexpr TagInfo ParseTag(std::string_view name, std::string_view tag) {
  TagInfo info;
  std::size_t comma = tag.find(',');
  std::string_view key = tag.substr(0, comma);
  if (key == "-" && comma == std::string_view::npos) {
    info.skip = true;
    return info;
  }
  info.key = key.empty() ? name : key;
  while (comma != std::string_view::npos) {
    std::string_view rest = tag.substr(comma + 1);
    comma = rest.find(',');
    if (rest.substr(0, comma) == "omitempty") info.omitEmpty = true;
    tag = rest;
    if (comma == std::string_view::npos) break;
  }
  return info;
}

// ---- Type descriptions ------------------------------------------------------

enum class TypeKind { Record, List, Array, Map, Pointer, Plain };

struct TypeInfo;
using TypeRef = const TypeInfo& (*)();

struct FieldInfo {
  std::string Name;      // declared name, e.g. "Token"
  std::string JsonTag;   // e.g. "token,omitempty"; empty when none
  std::string StateTag;  // e.g. "in,sensitive"; empty when none
  TypeRef typeRef = nullptr;
  const TypeInfo& Type() const { return typeRef(); }
};

// A description operation of a record (named after a field with "Desc"):
// its shape and, for the accepted shape, the call on a default-constructed record.
struct DescriptionOp {
  int NumArgs = 0;
  int NumResults = 1;
  bool ResultIsText = true;
  std::function<std::string()> Invoke;
};

struct TypeInfo {
  TypeKind Kind = TypeKind::Plain;
  std::string Text;
  TypeRef elemRef = nullptr;  // List, Array, Pointer: element; Map: value type
  std::vector<FieldInfo> Fields;
  std::map<std::string, DescriptionOp> Descriptions;
  const TypeInfo& Elem() const { return elemRef(); }
};

// A description operation made from a member function of R; its shape is
// taken from the function's type.
template <class R, class Ret, class... Args>
DescriptionOp Describe(Ret (R::*fn)(Args...) const) {
  DescriptionOp op;
  op.NumArgs = static_cast<int>(sizeof...(Args));
  op.NumResults = std::is_void_v<Ret> ? 0 : 1;
  op.ResultIsText = std::is_convertible_v<Ret, std::string>;
  if constexpr (sizeof...(Args) == 0 && std::is_convertible_v<Ret, std::string>) {
    op.Invoke = [fn] { return std::string(std::invoke(fn, R{})); };
  }
  return op;
}

template <class T>
const TypeInfo& TypeOf();

namespace detail {

template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};
template <class T>
struct IsArray : std::false_type {};
template <class T, std::size_t N>
struct IsArray<std::array<T, N>> : std::true_type {};
template <class T>
struct IsMap : std::false_type {};
template <class T, class C, class A>
struct IsMap<std::map<std::string, T, C, A>> : std::true_type {};
template <class T>
struct IsUniquePtr : std::false_type {};
template <class T, class D>
struct IsUniquePtr<std::unique_ptr<T, D>> : std::true_type {};
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
struct Pointee;
template <class T, class D>
struct Pointee<std::unique_ptr<T, D>> {
  using type = T;
};
template <class T>
struct Pointee<std::optional<T>> {
  using type = T;
};

template <class T>
concept HasDescriptions = requires {
  T::Descriptions();
};

template <class T>
TypeInfo makeTypeInfo() {
  TypeInfo t;
  if constexpr (std::is_same_v<T, std::string>) {
    t.Text = "string";
  } else if constexpr (std::is_same_v<T, bool>) {
    t.Text = "bool";
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    t.Text = "int";
  } else if constexpr (std::is_same_v<T, Raw>) {
    t.Text = "json.RawMessage";
  } else if constexpr (IsVector<T>::value) {
    t.Kind = TypeKind::List;
    t.elemRef = &TypeOf<typename T::value_type>;
    t.Text = "[]" + t.Elem().Text;
  } else if constexpr (IsArray<T>::value) {
    t.Kind = TypeKind::Array;
    t.elemRef = &TypeOf<typename T::value_type>;
    t.Text = "[" + std::to_string(std::tuple_size_v<T>) + "]" + t.Elem().Text;
  } else if constexpr (IsMap<T>::value) {
    t.Kind = TypeKind::Map;
    t.elemRef = &TypeOf<typename T::mapped_type>;
    t.Text = "map[string]" + t.Elem().Text;
  } else if constexpr (IsUniquePtr<T>::value || IsOptional<T>::value) {
    t.Kind = TypeKind::Pointer;
    t.elemRef = &TypeOf<typename Pointee<T>::type>;
    t.Text = "*" + t.Elem().Text;
  } else if constexpr (Record<T>) {
    t.Kind = TypeKind::Record;
    t.Text = std::string(T::TypeText);
    std::apply(
        [&](const auto&... m) {
          (t.Fields.push_back(FieldInfo{std::string(m.name), std::string(m.jsonTag), std::string(m.stateTag),
                                        &TypeOf<typename std::decay_t<decltype(m)>::MemberType>}),
           ...);
        },
        T::Fields());
    if constexpr (HasDescriptions<T>) t.Descriptions = T::Descriptions();
  } else {
    static_assert(sizeof(T) == 0, "type not supported by record declarations");
  }
  return t;
}

}  // namespace detail

// The description of T, built once on first use.
template <class T>
const TypeInfo& TypeOf() {
  static const TypeInfo info = detail::makeTypeInfo<T>();
  return info;
}

}  // namespace ostrelle::json
