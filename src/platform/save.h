// The two ways of saving a regular file behind WriteFile, each callable on its
// own so that both can be tested on any file system.
#pragma once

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
// taken here, and then nothing was changed; otherwise `error` tells whether
// the save failed (the file then holds its old bytes).
struct SaveAttempt {
  bool taken = true;
  Error error;
};

// Writes `content` as it is made to a new file in the folder of the file that
// `path` leads to (links followed), gives it that file's permissions and, where
// allowed, its owner (POSIX) or its attributes and security descriptor
// (Windows), and puts it in that file's place in one rename. A failure leaves
// no new file behind. Not taken when no file may be made in that folder for
// want of permission, or when the file cannot be renamed over (it is a mount
// point of its own).
SaveAttempt ReplaceWhole(const std::string& path, const Content& content);

// Overwrites the existing regular file at `path` from its first byte, once the
// space the new content needs is reserved (where it cannot be, the save fails
// and the old bytes stay), and then cuts it to the new length. Other runs
// saving the same file this way wait for their turn. A kill part way leaves the
// file mixed: only for where ReplaceWhole cannot be taken.
Error OverwriteInPlace(const std::string& path, std::span<const std::string_view> parts);

// Runs `save` with `content` and gives its error; when the save failed before
// the content was made to its end, the content's own error comes first,
// where it has one: a content that cannot be made is what a save reports,
// whatever else would have failed.
template <class Save>
Error ContentErrorFirst(const Content& content, Save save) {
  bool made = false;
  const Content tracked = [&content, &made](const PutPiece& put) {
    Error e = content(put);
    made = true;
    return e;
  };
  Error e = save(tracked);
  if (!e || made) return e;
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
