// POSIX implementation of the platform layer.
#include <fcntl.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#if defined(__linux__)
#include <sys/vfs.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <system_error>
#include <thread>

#include "platform/blocks.h"
#include "platform/platform.h"

namespace ostrelle::platform {
namespace {

// The system's message in the lower-case style of our other messages.
std::string errnoText(int err) {
  std::string s = std::strerror(err);
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z' && !(s.size() > 1 && s[1] >= 'A' && s[1] <= 'Z')) {
    s[0] = static_cast<char>(s[0] - 'A' + 'a');
  }
  return s;
}

Error pathError(const char* op, const std::string& path, int err) {
  return Error::New(std::string(op) + " " + path + ": " + errnoText(err));
}

// Writes all of `bytes` at the file position, or with `at` at that offset,
// which is moved past them.
Error writeAll(int fd, std::string_view bytes, off_t* at = nullptr) {
  // Steps of 1 MiB: the kernel copies a huge single write far more slowly.
  constexpr std::size_t kStep = std::size_t{1} << 20;
  while (!bytes.empty()) {
    const std::size_t step = bytes.size() < kStep ? bytes.size() : kStep;
    ssize_t n = at != nullptr ? ::pwrite(fd, bytes.data(), step, *at) : ::write(fd, bytes.data(), step);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::New(errnoText(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
    if (at != nullptr) *at += n;
  }
  return {};
}

// Writes the parts one after the other, as writeAll does.
Error writeParts(int fd, std::span<const std::string_view> parts, off_t* at = nullptr) {
  return detail::ForEachBlock(parts, [fd, at](std::string_view block) { return writeAll(fd, block, at); });
}

}  // namespace

constexpr std::size_t kMaxFileSize = std::size_t{1} << 30;

namespace {

// Reads from `fd` to its end, appending to `data`; `known` is the size the
// file said it had (0: unknown). Closes `fd` in every case.
Error readRest(int fd, const std::string& path, std::string& data, std::size_t known) {
  // Read in steps into the string itself, so that each step's zero fill is
  // still in cache when read() overwrites it.
  constexpr std::size_t kStep = 1 << 20;
  for (;;) {
    std::size_t old = data.size();
    if (old > kMaxFileSize) {
      // A device like /dev/zero never ends; no state file is this large.
      ::close(fd);
      return Error::New("read " + path + ": file is larger than 1 GiB");
    }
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
      int err = errno;
      ::close(fd);
      return pathError("read", path, err);
    }
    // A regular file that gives less than asked for is at its end.
    if (known > 0 && static_cast<std::size_t>(n) < step) break;
  }
  ::close(fd);
  return {};
}

// Readies the heap room for a document of `size` bytes and what is decoded
// from it. The room is taken and given back at once; it stays in the heap
// (see InitProcess) and the next large buffers are cut from it. It is backed
// by transparent huge pages where the system offers them (one page fault per
// 2 MiB instead of one per 4 KiB), and a helper thread brings in the pages
// that the program is about to need while it reads and checks the document.
// Bringing pages in does not touch their content, so it may run alongside.
void prepareHeapRoom(std::size_t size) {
#if defined(__linux__) && defined(__GLIBC__)
  constexpr std::size_t kLarge = std::size_t{8} << 20;
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  // Once per process: a later document reuses this room or what was freed since.
  static bool prepared = false;
  if (size < kLarge || prepared) return;
  prepared = true;
  const std::size_t room = 3 * size;
  void* block = std::malloc(room);
  if (block == nullptr) return;
  const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(block) + kHuge - 1) & ~(kHuge - 1);
  const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(block) + room) & ~(kHuge - 1);
  std::free(block);
  if (end <= begin) return;
  ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
  // About twice the document is used: its text, then the decoded values and
  // the written form. A document that turns out to be invalid needs only its
  // text, so no more than kBroughtIn is brought in ahead.
  constexpr std::size_t kBroughtIn = std::size_t{512} << 20;
  const std::size_t used = std::min<std::size_t>({end - begin, 2 * size, kBroughtIn}) & ~(kHuge - 1);
  try {
    std::thread([begin, used] { ::madvise(reinterpret_cast<void*>(begin), used, MADV_POPULATE_WRITE); }).detach();
  } catch (const std::system_error&) {
    // No thread: the pages come in as they are used.
  }
#else
  (void)size;
#endif
}

}  // namespace

Result<std::string> ReadFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return pathError("open", path, errno);
  std::string data;
  std::size_t known = 0;  // the size the file says it has
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    known = static_cast<std::size_t>(st.st_size);
    prepareHeapRoom(known);
    data.reserve(known + 1);
  }
  if (Error e = readRest(fd, path, data, known); e) return e;
  return data;
}

Result<bool> ReadFileSameAs(const std::string& path, std::string_view known, std::string& changed) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return pathError("open", path, errno);
  // Compare chunk by chunk, so an unchanged file needs no second buffer; a
  // chunk is still in cache when compared. One byte more than expected shows
  // a file that grew.
  const std::size_t chunkSize = std::min(known.size() + 1, std::size_t{1} << 16);
  std::unique_ptr<char[]> chunk(new char[chunkSize]);
  std::size_t matched = 0;
  for (;;) {
    ssize_t n = ::read(fd, chunk.get(), chunkSize);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return pathError("read", path, err);
    }
    std::size_t got = static_cast<std::size_t>(n);
    if (got == 0) break;
    if (got <= known.size() - matched && std::memcmp(chunk.get(), known.data() + matched, got) == 0) {
      matched += got;
      continue;
    }
    // Changed: what matched, this chunk, and the rest of the same open file.
    changed.reserve(known.size() + 1);
    changed.assign(known.substr(0, matched));
    changed.append(chunk.get(), got);
    if (Error e = readRest(fd, path, changed, 0); e) return e;
    return false;
  }
  ::close(fd);
  if (matched == known.size()) return true;
  changed.assign(known.substr(0, matched));
  return false;
}

namespace {

// Overwrites the regular file `fd` (described by `st`) with `parts` where the
// write cannot run out of space part way: on file systems that write over a
// file's own blocks (ext2/3/4, tmpfs), once the blocks that the new content
// needs beyond those the file has are reserved. Gives false when that cannot
// be done here, the blocks cannot be reserved, or the process may not write a
// file that large (then nothing was changed).
bool overwriteReserved(int fd, const struct stat& st, const std::string& path, std::span<const std::string_view> parts,
                       Error& err) {
#if defined(__linux__)
  constexpr decltype(statfs::f_type) kExt = 0xEF53, kTmpfs = 0x01021994;
  struct statfs fs {};
  if (::fstatfs(fd, &fs) != 0 || (fs.f_type != kExt && fs.f_type != kTmpfs)) return false;
  const std::size_t size = detail::TotalSize(parts);
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 ||
      (limit.rlim_cur != RLIM_INFINITY && size > static_cast<std::size_t>(limit.rlim_cur))) {
    return false;
  }
  // The file's blocks reach to the end of its last block, unless it has holes.
  const std::size_t oldSize = static_cast<std::size_t>(st.st_size);
  const std::size_t block = st.st_blksize > 0 ? static_cast<std::size_t>(st.st_blksize) : 4096;
  const std::size_t covered = (oldSize + block - 1) / block * block;
  const off_t hole = oldSize > 0 ? ::lseek(fd, 0, SEEK_HOLE) : 0;
  const bool whole = hole >= 0 && static_cast<std::size_t>(hole) >= oldSize;
  if (size > 0 && (size > covered || !whole) &&
      ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) != 0) {
    return false;
  }
  off_t at = 0;
  Error werr = writeParts(fd, parts, &at);
  if (!werr && size < oldSize && ::ftruncate(fd, static_cast<off_t>(size)) != 0) werr = Error::New(errnoText(errno));
  if (werr) err = Error::New("write " + path + ": " + werr.Message());
  return true;
#else
  (void)fd, (void)st, (void)path, (void)parts, (void)err;
  return false;
#endif
}

// Writes `parts` to a new file beside `target` (a regular file) and renames it
// over the target, so the old content stays whole until the new is complete.
// Gives false when no such file can be made there (then nothing was changed).
bool replaceFile(const std::string& path, const std::string& target, const struct stat& st,
                 std::span<const std::string_view> parts, Error& err) {
  std::size_t slash = target.rfind('/');
  std::string tmp = (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) + ".ostrelle-XXXXXX";
  int fd = ::mkstemp(tmp.data());
  if (fd < 0) return false;
  // The new file keeps the old one's permissions and, where allowed, owner.
  ::fchmod(fd, st.st_mode & 07777);
  if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
    // Only the owner's own group and user are allowed for others; keep going.
  }
  Error werr = writeParts(fd, parts);
  int closed = ::close(fd);
  if (werr || closed != 0) {
    ::unlink(tmp.c_str());
    err = Error::New("write " + path + ": " + (werr ? werr.Message() : errnoText(errno)));
    return true;
  }
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    err = pathError("rename", path, e);
  }
  return true;
}

}  // namespace

Error WriteFile(const std::string& path, std::span<const std::string_view> parts) {
  // Opened first as the orchestrator expects (created 0666 if missing), which
  // also proves that the file may be written.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return pathError("open", path, errno);
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    Error overwritten;
    if (overwriteReserved(fd, st, path, parts, overwritten)) {
      if (::close(fd) != 0 && !overwritten) return pathError("close", path, errno);
      return overwritten;
    }
    // A regular file is replaced whole, so a failed write (a full disk) never
    // leaves it empty or cut short. Links are followed to the file itself.
    char* real = ::realpath(path.c_str(), nullptr);
    if (real != nullptr) {
      Error err;
      bool replaced = replaceFile(path, real, st, parts, err);
      std::free(real);
      if (replaced) {
        ::close(fd);
        return err;
      }
    }
  }
  // Devices and pipes, or a folder where no new file may be made: in place.
  if (S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0) {
    int e = errno;
    ::close(fd);
    return pathError("truncate", path, e);
  }
  Error err = writeParts(fd, parts);
  if (err) {
    ::close(fd);
    return Error::New("write " + path + ": " + err.Message());
  }
  if (::close(fd) != 0) return pathError("close", path, errno);
  return {};
}

PathQuery StatPath(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return {PathStatus::kExists, {}};
  int err = errno;
  if (err == ENOENT) return {PathStatus::kNotExist, {}};
  return {PathStatus::kFailed, pathError("stat", path, err)};
}

std::string Getenv(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  return v ? std::string(v) : std::string();
}

std::vector<std::string> Args(int argc, char** argv) { return {argv, argv + argc}; }

Error WriteStdout(std::string_view bytes) { return writeAll(1, bytes); }
Error WriteStderr(std::string_view bytes) { return writeAll(2, bytes); }

bool StdoutIsTerminal() { return ::isatty(1) == 1; }

void EnableTerminalColours() {}

LocalTime ToLocalTime(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  auto ns = duration_cast<nanoseconds>(t.time_since_epoch()).count();
  std::int64_t secs = ns / 1'000'000'000;
  std::int64_t frac = ns % 1'000'000'000;
  if (frac < 0) frac += 1'000'000'000, secs -= 1;
  std::time_t tt = static_cast<std::time_t>(secs);
  struct tm tm {};
  ::localtime_r(&tt, &tm);
  LocalTime lt{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, frac, {}};
  if (tm.tm_zone != nullptr && tm.tm_zone[0] != '\0') {
    lt.zone = tm.tm_zone;
  } else {
    long off = tm.tm_gmtoff / 60;
    char buf[32];
    long mag = (off < 0 ? -off : off) % (100 * 60);
    std::snprintf(buf, sizeof buf, "%c%02ld%02ld", off < 0 ? '-' : '+', mag / 60, mag % 60);
    lt.zone = buf;
  }
  return lt;
}

void InitProcess() {
  // A reader that went away makes writes fail with EPIPE, which the logging
  // reports, instead of killing the process before it saves the state file.
  ::signal(SIGPIPE, SIG_IGN);
#if defined(__GLIBC__)
  // Fresh mappings cost a page fault per page; heap memory that stays mapped
  // is reused by the next buffer of the same size.
  ::mallopt(M_MMAP_MAX, 0);
  ::mallopt(M_TRIM_THRESHOLD, 1 << 30);
#endif
}

void Exit(int code) {
  std::fflush(nullptr);
  std::exit(code);
}

}  // namespace ostrelle::platform
