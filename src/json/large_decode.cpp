// The members of a document's top-level record decoded apart on helper threads (json/large_decode.h).
#include "json/large_decode.h"

#include <algorithm>
#include <deque>

#include "platform/helpers.h"

namespace ostrelle::json::detail {

std::size_t MembersAside::recordedBytes(Reader& r) {
  const ContainerIndex::Extent* own = r.record();
  return own != nullptr ? own->end - own->start : 0;
}

std::vector<std::size_t> MembersAside::splitPointsOf(Reader& r, std::size_t pieces) {
  std::vector<std::size_t> points;
  const ContainerIndex::Extent* own = r.record();
  if (own == nullptr) return points;
  const std::vector<ContainerIndex::Extent>& containers = r.index_->containers;
  const std::size_t start = own->start;
  const std::size_t end = own->end;
  std::size_t from = r.cursor_ + 1;  // the records of the members' values, then those after the object
  for (std::size_t k = 1; k < pieces; ++k) {
    const std::size_t next = r.index_->From(from, start + (end - start) / pieces * k);
    if (next == from) continue;  // no member's value starts in this stretch
    const std::size_t valueEnd = containers[next - 1].end;
    if (*SkipWhitespace(r.s_ + valueEnd, r.end_) != ',') break;  // the last member: nothing after it to split off
    points.push_back(valueEnd);
    from = next;
  }
  return points;
}

Reader MembersAside::apart(const Reader& r, std::string_view key, std::size_t at) {
  Reader apart(std::string_view(r.s_, static_cast<std::size_t>(r.end_ - r.s_)), r.index_);
  apart.p_ = r.s_ + at;
  // The records before this reader's cursor start before its point, which is
  // not after `at`.
  apart.cursor_ = r.index_ != nullptr ? r.index_->From(r.cursor_, at) : 0;
  apart.viewRaws = r.viewRaws;
  apart.path_ = r.path_;
  apart.path_.push_back({key, 0});
  return apart;
}

void MembersAside::takeEarlierError(Reader& r, const Reader& apart) {
  if (apart.kindFault_.noted && (!r.kindFault_.noted || apart.kindFault_.at < r.kindFault_.at)) {
    r.kindFault_ = apart.kindFault_;
  }
}

// The readers of the values taken stay where they are (a deque) for the
// helpers that use them, as do the maps that Finish takes in; the helpers go
// first.
struct MembersAside::State {
  std::deque<Reader> readers;
  std::size_t merged = 0;  // readers whose errors Finish has taken
  std::vector<std::function<void()>> takes;
  platform::Helpers helpers;
};

MembersAside::MembersAside(const LargeSettings& settings) : settings_(settings) {}
MembersAside::~MembersAside() = default;

MembersAside::State& MembersAside::state() {
  if (state_ == nullptr) state_ = std::make_unique<State>();
  return *state_;
}

bool MembersAside::start(const Reader& at, const std::function<void(Reader&)>& decode) {
  State& st = state();
  Reader& apart = st.readers.emplace_back(at);
  if (st.helpers.Start(1, [&apart, decode] { decode(apart); }) == 0) {
    st.readers.pop_back();
    return false;
  }
  if (settings_.tally != nullptr) ++settings_.tally->valuesDecodedAside;
  return true;
}

bool MembersAside::take(Reader& r, std::string_view key, const std::function<void(Reader&)>& decode) {
  if (recordedBytes(r) < settings_.aside.fromBytes || !start(apart(r, key, r.Offset()), decode)) return false;
  r.SkipValue();
  return true;
}

std::vector<std::size_t> MembersAside::splitPoints(Reader& r) const {
  const std::size_t bytes = recordedBytes(r);
  const std::size_t piece = std::max<std::size_t>(settings_.aside.mapPieceBytes, 1);
  if (bytes < settings_.aside.fromBytes || bytes / piece < 2 || platform::HelperBudget() == 0) return {};
  return splitPointsOf(r, bytes / piece);
}

void MembersAside::run(Reader at, const std::function<void(Reader&)>& decode) {
  if (start(at, decode)) return;
  decode(state().readers.emplace_back(std::move(at)));  // no helper to be had: here
}

void MembersAside::atFinish(std::function<void()> take) { state().takes.push_back(std::move(take)); }

void MembersAside::Finish(Reader& r) {
  if (state_ == nullptr) return;
  state_->helpers.Wait();
  for (std::function<void()>& take : state_->takes) take();
  state_->takes.clear();
  for (; state_->merged < state_->readers.size(); ++state_->merged)
    takeEarlierError(r, state_->readers[state_->merged]);
}

}  // namespace ostrelle::json::detail
