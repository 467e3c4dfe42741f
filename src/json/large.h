// How the codec treats a large document, in one place: what it does on helper
// threads (platform/helpers.h), from which sizes, and in what pieces. A
// typical state file of a few KB is below every size here and starts no
// thread. The thread budget itself is the process's (HelperBudget): each part
// asks for as many helpers as its work can use and takes what is left.
#pragma once

#include <cstddef>

namespace ostrelle::json::detail {

// Long lists of raw values are laid out on helper threads, batch by batch,
// ahead of the encoder (LayoutPipeline). Below 1 MiB the threads cost more
// than they save (a list of 0.2 MB took 0.6 ms longer with them, one of
// 0.8 MB 1.2 ms less). Batches of 64 KiB are handed over too often (a save up
// to a fifth slower), those of 1 MiB were no faster. Tests and fuzz targets
// lower both to reach that path on small input.
struct ParallelLayout {
  std::size_t fromBytes = std::size_t{1} << 20;   // the raw text of a list at least this long
  std::size_t batchBytes = std::size_t{1} << 18;  // about this much raw text per batch
};
// The members of a document's top-level record whose values are containers
// of at least `fromBytes` are decoded on helper threads (MembersAside), while
// the decoder goes on with the others and waits for them at the record's
// end: each on a helper of its own, or a map of records or lists in pieces of
// about `mapPieceBytes`, each into a map of its own, taken into the member in
// order at the end. Tests lower both to reach that path on small input.
struct DecodingAside {
  std::size_t fromBytes = std::size_t{1} << 20;
  std::size_t mapPieceBytes = std::size_t{2} << 20;
};

// The laid-out text of the batches ahead of the one the encoder takes is
// kept within this many bytes.
inline constexpr std::size_t kLaidAheadBytes = std::size_t{8} << 20;

// The rest runs on the calling thread, for all that a helper would save
// there: the read of the file and its second read, compared with the text
// held; the syntax check (its first stage listed ahead on helpers, segment by
// segment, made a whole run no faster); the save's write calls (handed to a
// helper of their own, a large save took as long: the encoder then waited for
// it).

}  // namespace ostrelle::json::detail
