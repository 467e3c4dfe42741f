// The decoder's wing for large documents: the members of a document's
// top-level record whose values are large containers are decoded on helper
// threads while the decoder goes on with the others (see DecodingAside in
// json/large.h). The decoder hands it each member it meets (Reader::aside).
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "json/describe.h"
#include "json/large.h"
#include "json/reader.h"

namespace ostrelle::json::detail {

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
// while its reader goes on with the rest, under the sizes of `settings`.
class MembersAside {
 public:
  explicit MembersAside(const LargeSettings& settings);
  ~MembersAside();  // waits for the helpers; what they threw is dropped
  MembersAside(const MembersAside&) = delete;
  MembersAside& operator=(const MembersAside&) = delete;

  // The member `index` of `record`, declared as `key`, whose value stands at
  // `r`'s point: true when it is taken to be decoded apart, `r` then past it.
  // False, with `r` where it was, when the decoder is to decode it: a value
  // too short, no helper to be had, or a member named again, whose values
  // taken before are then finished first (Finish).
  template <class R>
  bool Took(Reader& r, std::size_t index, std::string_view key, R& record);
  // Waits for the values taken so far, takes the maps decoded in pieces into
  // their members, and gives `r` their first kind error where it stands
  // before its own. Throws what a helper threw.
  void Finish(Reader& r);

 private:
  template <class R, std::size_t I>
  static bool takeMember(MembersAside& aside, Reader& r, std::string_view key, R& record);
  template <class R, std::size_t... I>
  static constexpr auto memberTakers(std::index_sequence<I...>);

  // Decodes the value at `r`'s point, the member `key`, with `decode` on a
  // helper, when it is a container of at least DecodingAside::fromBytes and
  // a helper can be had; `r` then steps over it. False, with `r` where it
  // was, otherwise.
  bool take(Reader& r, std::string_view key, const std::function<void(Reader&)>& decode);
  // The same for the map `map`, decoded in pieces when it is long enough to
  // split: each piece into a map of its own, on a helper where one can be
  // had and here otherwise, all taken into `map` in order by Finish.
  template <class M>
  bool takeMap(Reader& r, std::string_view key, M& map);

  // Where the object at `r`'s point splits into pieces; none when it is too short for two.
  std::vector<std::size_t> splitPoints(Reader& r) const;
  // Starts `decode` with `at` on a helper, keeping `at` for Finish; false,
  // keeping nothing, when no helper can be had.
  bool start(const Reader& at, const std::function<void(Reader&)>& decode);
  // Runs `decode` with `at` on a helper, or here when none can be had.
  void run(Reader at, const std::function<void(Reader&)>& decode);
  void atFinish(std::function<void()> take);

  // What the wing reads of a reader of the document, and the readers it starts.
  // r at '{' or '[': the bytes of the container as the index records them,
  // or 0 when it does not record it.
  static std::size_t recordedBytes(Reader& r);
  // r at '{' of an object the index records, whose members' values it
  // records where they are objects or lists (an object in the top-level
  // value): at most `pieces - 1` offsets, in order, each where such a value
  // ends about a `pieces`-th of the object after the one before. The members
  // split there into pieces.
  static std::vector<std::size_t> splitPointsOf(Reader& r, std::size_t pieces);
  // A reader of the value at `at`, for `key` of the record `r` is in: the
  // same document, index and settings, and no kind error.
  static Reader apart(const Reader& r, std::string_view key, std::size_t at);
  // Takes the kind error of `apart`, which read a value of `r`'s document
  // apart, where it stands before `r`'s: the error kept is the first in the
  // document, as reading it in order would keep.
  static void takeEarlierError(Reader& r, const Reader& apart);

  struct State;
  State& state();
  LargeSettings settings_;
  std::vector<bool> taken_;  // by member index: taken apart and not finished since
  std::unique_ptr<State> state_;
};

template <class R, std::size_t I>
bool MembersAside::takeMember(MembersAside& aside, Reader& r, std::string_view key, R& record) {
  auto& member = record.*(std::get<I>(R::Fields()).ptr);
  if constexpr (IsMap<std::remove_reference_t<decltype(member)>>::value) {
    if (r.Peek() == '{') return aside.takeMap(r, key, member);
  }
  return aside.take(r, key, [&member](Reader& at) { DecodeValue(at, member); });
}

template <class R, std::size_t... I>
constexpr auto MembersAside::memberTakers(std::index_sequence<I...>) {
  using Fn = bool (*)(MembersAside&, Reader&, std::string_view, R&);
  return std::array<Fn, sizeof...(I)>{&takeMember<R, I>...};
}

template <class R>
bool MembersAside::Took(Reader& r, std::size_t index, std::string_view key, R& record) {
  static constexpr auto takers = memberTakers<R>(std::make_index_sequence<std::tuple_size_v<decltype(R::Fields())>>{});
  r.Ws();
  if (index < taken_.size() && taken_[index]) {
    Finish(r);  // a member named again: what it was given before comes first
    return false;
  }
  if (!takers[index](*this, r, key, record)) return false;
  if (taken_.size() <= index) taken_.resize(takers.size());
  taken_[index] = true;
  return true;
}

template <class M>
bool MembersAside::takeMap(Reader& r, std::string_view key, M& map) {
  const std::vector<std::size_t> points = splitPoints(r);
  if (points.empty()) return take(r, key, [&map](Reader& at) { DecodeValue(at, map); });
  auto pieces = std::make_shared<std::vector<M>>(points.size() + 1);
  for (std::size_t k = 0; k <= points.size(); ++k) {
    const std::size_t last = k < points.size() ? points[k] : std::string_view::npos;
    run(apart(r, key, k == 0 ? r.Offset() : points[k - 1]), [pieces, k, last](Reader& at) {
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

}  // namespace ostrelle::json::detail
