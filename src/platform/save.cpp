// The save, decided once for both systems over the steps that each takes in
// its own way (save_steps.h): a regular file replaced whole by a new one, or
// written in place where it cannot be; a device or a pipe written as it is.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "platform/blocks.h"
#include "platform/cancel.h"
#include "platform/platform.h"
#include "platform/save.h"
#include "platform/save_steps.h"

namespace ostrelle::platform {
namespace detail {
namespace {

// Hands `content` as it is made to `write` in blocks, with room for
// `reserve` bytes made up front (see BlockWriter). The content's own error
// comes first; a write error names the path.
template <class Write>
Error writeBlocks(const std::string& path, const Content& content, std::size_t reserve, Write write) {
  BlockWriter blocks(std::move(write), reserve);
  if (Error made = content([&blocks](std::string_view piece) { blocks.Put(piece); }); made) return made;
  if (Error e = blocks.Finish(); e) return Error::New("write " + path + ": " + e.Message());
  return {};
}

// WriteFile, but for which error comes first.
Error writeFile(const std::string& path, const Content& content) {
  SaveTarget file;
  if (Error e = file.Open(path); e) return e;
  std::optional<std::string> made;
  if (file.Regular()) {
    file.Drop();
    SaveAttempt replaced = ReplaceWhole(path, content);
    if (replaced.taken) return replaced.error;
    made = std::move(replaced.made);
  }
  if (!made) {
    Result<std::string> whole = MadeWhole(content);
    if (!whole.ok()) return whole.error();
    made = std::move(*whole);
  }
  const std::string_view text = *made;
  if (file.Regular()) return OverwriteInPlace(path, std::span<const std::string_view>(&text, 1));
  // A device or a pipe takes the bytes as they come.
  const auto write = [&file](std::string_view block) { return file.WriteBlock(block); };
  if (Error e = writeBlocks(path, PartsContent({&text, 1}), text.size(), write); e) return e;
  return file.Close(path);
}

}  // namespace

SaveAttempt ReplaceWhole(const std::string& path, const Content& content) {
  NewFile file;
  if (Step made = file.Make(path); made.refused || made.error) return {!made.refused, made.error, {}};
  // A new file that cannot be given every right of the old one is not put in
  // its place: the file is written into instead, and keeps its own.
  if (!file.CarryRights()) return {false, {}, {}};
  const auto write = [&file](std::string_view block) { return file.WriteBlock(block); };
  if (Error e = writeBlocks(path, content, 0, write); e) return {true, e, {}};
  if (Error e = file.Complete(path); e) return {true, e, {}};
  // One rename that replaces the old file: at every moment one of the two is
  // the file at that path.
  Step renamed = file.RenameOver(path);
  if (renamed.refused) {
    SaveAttempt refused{false, {}, {}};
    refused.made = file.ReadBack(path, refused.error);
    refused.taken = !refused.made;
    return refused;
  }
  if (renamed.error) return {true, renamed.error, {}};
  file.Keep();
  return {};
}

}  // namespace detail

Error WriteFile(const std::string& path, const Content& content) {
  return detail::Guarded([&path, &content] {
    return detail::ContentErrorFirst(content,
                                     [&path](const Content& tracked) { return detail::writeFile(path, tracked); });
  });
}

}  // namespace ostrelle::platform
