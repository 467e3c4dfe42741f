// How one raw value goes out, for the encoder and for the layout of long lists
// ahead (json/large_layout.h) alike: laid out anew at its depth, or as it
// stands in its document, and texts that stand one after the other in the
// document joined into one run handed over as one view.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.h"
#include "json/describe.h"

namespace ostrelle::json::detail {

// What LayOutRawValue did with a value.
enum class RawOut { kLaidOut, kAsItStands, kInvalid };

// Lays out `value` at `depth` into `out`, checking it first when it was not
// checked on reading. With `mayStand`, a value that views its document and
// already stands in the written form is left to go out as it stands:
// kAsItStands, nothing written. kInvalid, with `error` set, when it is not
// valid JSON.
RawOut LayOutRawValue(std::string& out, const Raw& value, std::size_t depth, bool mayStand, Error& error);

// Texts shorter than this cost less copied than handed over as views.
inline constexpr std::size_t kShortestView = 64;

// Adds `view`, a text of a document that stands in the written form, after
// `text`, which holds from its offset `since` on what was written after the
// view `run` (null when there is none). True when it is taken: joined to
// `run`, when what was written since stands between the two in their
// document (`run` then reaches over it and `view`, and `text` ends at
// `since`), or copied onto `text` when it is shorter than kShortestView.
// False, with nothing changed, when it is to start a run of its own, once
// `run` and `text` are handed over.
bool AddToViewRun(std::string_view& run, std::string& text, std::size_t since, std::string_view view);

}  // namespace ostrelle::json::detail
