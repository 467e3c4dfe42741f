// The two ways of saving a regular file behind WriteFile, each callable on its
// own so that both can be tested on any file system.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/platform.h"

namespace ostrelle::platform::detail {

// What a new file made beside the saved one is called after the saved one's
// own name, so that one left behind by a killed process tells what it is.
inline constexpr std::string_view kSaveInfix = ".ostrelle-save-";

// The outcome of one way of saving. `taken` is false when the way cannot be
// taken here, and then the saved file was not changed; otherwise `error` tells
// whether the save failed (the file then holds its old bytes). `made` holds the
// content when the way was given up after the content was made whole (read back
// from the new file), so that the other way need not make it again.
struct SaveAttempt {
  bool taken = true;
  Error error;
  std::optional<std::string> made;
};

// Writes `content` as it is made to a new file in the folder of the file that
// `path` leads to (links followed), gives it that file's permissions and, where
// allowed, its owner (POSIX) or its attributes and security descriptor
// (Windows), and puts it in that file's place in one rename that replaces it.
// Where the file system offers it (Linux O_TMPFILE) the new file has no name
// until it is complete, just before the rename, so a kill while it is written
// leaves nothing; elsewhere it is named after the saved file (kSaveInfix). A
// failure leaves no new file behind. Not taken when no file may be made in that
// folder for want of permission, or when the file cannot be renamed over (it
// is a mount point of its own); in the second case `made` holds the content.
SaveAttempt ReplaceWhole(const std::string& path, const Content& content);

// Overwrites the existing regular file at `path` from its first byte, once the
// space the new content needs is reserved (where it cannot be, the save fails
// and the old bytes stay), and then cuts it to the new length. When a write or
// the change of length fails after the first byte was written, the old bytes
// and length are put back before the error is given; where that fails too, the
// message says so ("...; the old content could not be put back: ..."). Other
// runs saving the same file this way wait for their turn, and a cancelling
// signal or console event waits until the file is whole. A kill part way leaves
// the file mixed: only for where ReplaceWhole cannot be taken.
Error OverwriteInPlace(const std::string& path, std::span<const std::string_view> parts);

// Runs `save` with `content` and gives its error. A content that cannot be
// made is what a save reports, whatever else would have failed: when the save
// failed before it began to make the content, the content is made then, into
// nothing, for its own error. Either way it is made once.
template <class Save>
Error ContentErrorFirst(const Content& content, Save save) {
  bool begun = false;
  const Content tracked = [&content, &begun](const PutPiece& put) {
    begun = true;
    return content(put);
  };
  Error e = save(tracked);
  if (!e || begun) return e;
  if (Error own = content([](std::string_view) {}); own) return own;
  return e;
}

// The whole of `content`, or its error.
inline Result<std::string> MadeWhole(const Content& content) {
  std::string whole;
  if (Error e = content([&whole](std::string_view piece) { whole.append(piece); }); e) return e;
  return whole;
}

// True when `path` holds a NUL byte, which no file name may hold.
inline bool HasNul(const std::string& path) { return path.find('\0') != std::string::npos; }

}  // namespace ostrelle::platform::detail
