// Reading files on POSIX systems: a whole file into the process's own memory,
// a file piece by piece, and the status of a path.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <utility>

#include "platform/descriptors_posix.h"
#include "platform/platform.h"
#include "platform/read.h"
#include "platform/save.h"

namespace ostrelle::platform {

using detail::Closer;
using detail::kMaxFileSize;
using detail::pathError;
using detail::retried;
using detail::TooLarge;

namespace {

// Reads from `fd` to its end, appending to `data`; `known` is the size the
// file said it had (0: unknown).
Error readRest(int fd, const std::string& path, std::string& data, std::size_t known) {
  // Read in steps into the string itself, so that each step's zero fill is
  // still in cache when read() overwrites it.
  constexpr std::size_t kStep = 1 << 20;
  for (;;) {
    std::size_t old = data.size();
    if (old > kMaxFileSize) return TooLarge(path);
    if (data.capacity() == old) data.reserve(old + old / 2 + (1 << 16));  // size unknown, or the file grew
    // A file of known size needs one byte more than its size to show its end.
    std::size_t want = known > old ? known + 1 - old : (known > 0 && old == known ? 1 : kStep);
    std::size_t step = std::min({data.capacity() - old, kStep, want});
    data.resize(old + step);
    ssize_t n = ::read(fd, data.data() + old, step);
    data.resize(old + static_cast<std::size_t>(n > 0 ? n : 0));
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return pathError("read", path, errno);
    }
    // A regular file that gives less than asked for is at its end.
    if (known > 0 && static_cast<std::size_t>(n) < step) break;
  }
  return {};
}

// Advises that the room `data` has set aside, not yet touched, be backed by
// huge pages where the system offers them: a large file then takes one page
// fault per 2 MiB as it is read in, instead of one per 4 KiB.
void backWithHugePages(std::string& data) {
#if defined(__linux__)
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  const auto from = reinterpret_cast<std::uintptr_t>(data.data());
  const std::uintptr_t begin = (from + kHuge - 1) & ~(kHuge - 1);
  const std::uintptr_t end = (from + data.capacity()) & ~(kHuge - 1);
  // The room's own addresses, rounded to whole huge pages: no pointer is made up.
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  if (end > begin) (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)data;
#endif
}

// A file open for reading, with its status, as the reads below open it.
struct Opened {
  int fd = -1;
  struct stat st {};
  bool regular = false;
};

// Opens `path` for reading into `file`, telling `regular` (when asked)
// whether it is a regular file; the open error, naming the path.
Error openToRead(const std::string& path, bool* regular, Opened& file) {
  if (detail::HasNul(path)) return pathError("open", path, EINVAL);
  file.fd = retried([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); });
  if (file.fd < 0) return pathError("open", path, errno);
  file.regular = retried([&] { return ::fstat(file.fd, &file.st); }) == 0 && S_ISREG(file.st.st_mode);
  if (regular != nullptr) *regular = file.regular;
  return {};
}

// Reads the open file `fd` whole into a string; `st` is its status.
Result<std::string> readOpen(int fd, const std::string& path, const struct stat& st, bool isRegular) {
  std::string data;
  std::size_t known = 0;  // the size the file says it has
  if (isRegular && st.st_size > 0) {
    if (static_cast<std::uint64_t>(st.st_size) > kMaxFileSize) return TooLarge(path);
    known = static_cast<std::size_t>(st.st_size);
    data.reserve(known + 1);
    backWithHugePages(data);
  }
  if (Error e = readRest(fd, path, data, known); e) return e;
  return data;
}

// A regular file of this size or more is read into pages of its own; below
// it, taking whole huge pages costs more than it saves (docs/performance.md).
constexpr std::size_t kOwnPagesFrom = std::size_t{256} << 10;

#if defined(__linux__)
// Memory for `room` bytes, a whole number of huge pages, taken from the
// system at once and aligned to a huge page, backed by huge pages where the
// system offers them, all of it brought in before it is used: a read into
// it then takes no page fault. Nothing when the system gives no such memory.
constexpr std::size_t kHuge = std::size_t{2} << 20;

// The room of whole huge pages that holds `bytes`.
constexpr std::size_t hugePagesFor(std::size_t bytes) { return (bytes + kHuge - 1) / kHuge * kHuge; }

char* ownPages(std::size_t room) {
  void* taken = ::mmap(nullptr, room + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (taken == MAP_FAILED) return nullptr;
  // The pages before the first huge page boundary, and those after the room, go back.
  char* const base = static_cast<char*>(taken);
  const std::size_t skip = (kHuge - reinterpret_cast<std::uintptr_t>(taken) % kHuge) % kHuge;
  char* const at = base + skip;
  if (skip > 0) ::munmap(base, skip);
  if (skip < kHuge) ::munmap(at + room, kHuge - skip);
  (void)::madvise(at, room, MADV_HUGEPAGE);
#if defined(MADV_POPULATE_WRITE)
  // Where the system cannot bring them in now, the pages come as the read touches them.
  (void)::madvise(at, room, MADV_POPULATE_WRITE);
#endif
  return at;
}
#endif

}  // namespace

FileText& FileText::operator=(FileText&& other) noexcept {
  if (this != &other) {
    release();
    held_ = std::move(other.held_);
    own_ = std::exchange(other.own_, nullptr);
    size_ = std::exchange(other.size_, 0);
    room_ = std::exchange(other.room_, 0);
  }
  return *this;
}

void FileText::release() noexcept {
  if (own_ != nullptr) ::munmap(own_, room_);
  own_ = nullptr;
  size_ = room_ = 0;
}

Result<FileText> ReadFileText(const std::string& path, bool* regular) {
  Opened file;
  if (Error e = openToRead(path, regular, file); e) return e;
  Closer closer{file.fd};
#if defined(__linux__)
  const auto known = static_cast<std::uint64_t>(file.st.st_size);
  if (file.regular && known >= kOwnPagesFrom && known <= kMaxFileSize) {
    FileText text;
    text.room_ = hugePagesFor(static_cast<std::size_t>(known) + 1);
    text.own_ = ownPages(text.room_);
    if (text.own_ != nullptr) {
      // One byte more than the file's size shows its end; the pages after it
      // are zeros, the byte 0 after the last one.
      const std::size_t want = static_cast<std::size_t>(known) + 1;
      int err = 0;
      while (text.size_ < want) {
        const ssize_t n = ::read(file.fd, text.own_ + text.size_, std::min(want - text.size_, std::size_t{1} << 20));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          err = n < 0 ? errno : 0;
          break;
        }
        text.size_ += static_cast<std::size_t>(n);
      }
      if (err != 0) return pathError("read", path, err);
      if (text.size_ < want) return text;
      // The file grew after its size was taken: it is read again from its start.
      text.release();
      if (::lseek(file.fd, 0, SEEK_SET) != 0) return pathError("read", path, errno);
    }
  }
#endif
  Result<std::string> read = readOpen(file.fd, path, file.st, file.regular);
  if (!read.ok()) return read.error();
  return FileText(std::move(*read));
}

Error ReadFilePieces(const std::string& path, const std::function<void(std::string_view)>& each) {
  Opened file;
  if (Error e = openToRead(path, nullptr, file); e) return e;
  const int fd = file.fd;
  Closer closer{fd};  // also when `each` runs out of memory
  // Pieces of 64 KiB are still in cache when `each` looks at them; a smaller
  // file needs one piece of its size and a byte more, which shows its end.
  std::size_t pieceSize = std::size_t{1} << 16;
  if (file.regular && static_cast<std::uint64_t>(file.st.st_size) < pieceSize) {
    pieceSize = static_cast<std::size_t>(file.st.st_size) + 1;
  }
  std::unique_ptr<char[]> piece(new char[pieceSize]);
  std::size_t total = 0;
  for (;;) {
    ssize_t n = ::read(fd, piece.get(), pieceSize);
    if (n == 0) return {};
    if (n < 0) {
      if (errno == EINTR) continue;
      return pathError("read", path, errno);
    }
    total += static_cast<std::size_t>(n);
    if (total > kMaxFileSize) return TooLarge(path);
    each(std::string_view(piece.get(), static_cast<std::size_t>(n)));
  }
}

PathQuery StatPath(const std::string& path) {
  if (detail::HasNul(path)) return {PathStatus::kFailed, pathError("stat", path, EINVAL)};
  struct stat st {};
  if (retried([&] { return ::stat(path.c_str(), &st); }) == 0) return {PathStatus::kExists, {}};
  int err = errno;
  if (err == ENOENT) return {PathStatus::kNotExist, {}};
  return {PathStatus::kFailed, pathError("stat", path, err)};
}

}  // namespace ostrelle::platform
