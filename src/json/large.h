// How the codec treats a large document, in one place: what it does on helper
// threads (platform/helpers.h), from which sizes, and in what pieces, as one
// settings value that goes with each document and each encoding; and the
// index of the containers near a document's top that the syntax check makes
// for the decoder. A typical state file of a few KB is below every size here
// and starts no thread. The thread budget itself is the process's
// (HelperBudget): each part asks for as many helpers as its work can use and
// takes what is left. The machinery is in json/large_decode.h and
// json/large_layout.h.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace ostrelle::json {

// Long lists of raw values are laid out on helper threads, batch by batch,
// ahead of the encoder (LayoutPipeline). Below the first size the threads cost
// more than they save; batches much smaller than the second are handed over
// too often, and larger ones are no faster (docs/performance.md).
struct ParallelLayout {
  std::size_t fromBytes = std::size_t{1} << 20;   // the raw text of a list at least this long
  std::size_t batchBytes = std::size_t{1} << 18;  // about this much raw text per batch
};
// The members of a document's top-level record whose values are containers
// of at least `fromBytes` are decoded on helper threads (MembersAside), while
// the decoder goes on with the others and waits for them at the record's
// end: each on a helper of its own, or a map of records or lists in pieces of
// about `mapPieceBytes`, each into a map of its own, taken into the member in
// order at the end.
struct DecodingAside {
  std::size_t fromBytes = std::size_t{1} << 20;
  std::size_t mapPieceBytes = std::size_t{2} << 20;
};

// What went to helper threads under a LargeSettings, counted for the tests
// that must know a path was taken.
struct LargeTally {
  std::size_t valuesDecodedAside = 0;  // values of a top-level record, or pieces of them
  std::size_t listsLaidOutAhead = 0;   // pipelines that started helpers
};

// The sizes above, for one document (json::Document) or one encoding
// (json::EncodeIndentedTo). The program uses the defaults; tests and fuzz
// targets lower the sizes to reach those paths on small input (a size out of
// reach switches a path off) and may ask for a tally.
struct LargeSettings {
  ParallelLayout layout;
  DecodingAside aside;
  LargeTally* tally = nullptr;  // counted into when not null; only the calling thread counts
};

}  // namespace ostrelle::json

namespace ostrelle::json::detail {

// The laid-out text of the batches ahead of the one the encoder takes is
// kept within this many bytes.
inline constexpr std::size_t kLaidAheadBytes = std::size_t{8} << 20;

// The rest runs on the calling thread, for all that a helper would save
// there: the read of the file and its second read, compared with the text
// held; the syntax check (its first stage listed ahead on helpers, segment by
// segment, made a whole run no faster); the save's write calls (handed to a
// helper of their own, a large save took as long: the encoder then waited for
// it).

// Where the containers near the top of a document begin and end (offsets, end
// exclusive), in the order of their starts: the top-level value, the values
// in it and the values in those. A fact of the syntax check, with which the
// decoder steps over a container without scanning it, and splits the large
// ones of the top-level record (json/large_decode.h).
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

}  // namespace ostrelle::json::detail
