// POSIX implementation of the platform layer.
#include <fcntl.h>
#include <pthread.h>
#if defined(__linux__)
#include <linux/capability.h>
#include <sys/syscall.h>
#endif
#include <sched.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "platform/blocks.h"
#include "platform/platform.h"
#include "platform/save.h"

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

// Runs the system call `call` again for as long as a signal interrupts it
// (EINTR): on a network or FUSE file system even an open or a status may be
// interrupted. Not for close, which must not be retried.
template <class Call>
auto retried(Call call) {
  for (;;) {
    auto r = call();
    if (!(r == -1 && errno == EINTR)) return r;
  }
}

Error pathError(const char* op, const std::string& path, int err) {
  return Error::New(std::string(op) + " " + path + ": " + errnoText(err));
}

// Closes a descriptor when it goes out of scope, also when an exception (out
// of memory) leaves the scope; set `fd` to -1 to close it yourself.
struct Closer {
  int fd;
  ~Closer() {
    if (fd >= 0) ::close(fd);
  }
};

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

// Hands `content` as it is made to `write` in blocks, with room for
// `reserve` bytes made up front (see detail::BlockWriter). The content's own
// error comes first; a write error names the path.
template <class Write>
Error writeBlocks(const std::string& path, const Content& content, std::size_t reserve, Write write) {
  detail::BlockWriter blocks(std::move(write), reserve);
  if (Error made = content([&blocks](std::string_view piece) { blocks.Put(piece); }); made) return made;
  if (Error e = blocks.Finish(); e) return Error::New("write " + path + ": " + e.Message());
  return {};
}

// Writes `content` to the file `path` open as `fd` as writeAll does, at the
// file position, or with `at` at that offset, which is moved past it.
Error writeContent(int fd, const std::string& path, const Content& content, std::size_t reserve = 0,
                   off_t* at = nullptr) {
  return writeBlocks(path, content, reserve, [fd, at](std::string_view block) { return writeAll(fd, block, at); });
}

// Sends the `size` bytes just written at `from` on their way to the disk,
// without waiting for them. A file system that puts a new file's data on disk
// before the file may replace an old one by rename (ext4 and XFS do, so that
// a crash leaves the old text or the new one, never an empty file) then finds
// that work begun while the rest is encoded, instead of all of it waiting
// inside the rename at the end. Nothing depends on its outcome; what is not
// yet on its way goes at the rename.
void sendToDisk(int fd, off_t from, std::size_t size) {
#if defined(__linux__)
  (void)::sync_file_range(fd, from, static_cast<off_t>(size), SYNC_FILE_RANGE_WRITE);
#else
  (void)fd, (void)from, (void)size;
#endif
}

// Writes `content` into the new file of a save, each block sent to the disk
// as soon as it is written.
Error writeNewFile(int fd, const std::string& path, const Content& content) {
  off_t sent = 0;
  return writeBlocks(path, content, 0, [fd, &sent](std::string_view block) {
    Error e = writeAll(fd, block);
    if (!e) {
      sendToDisk(fd, sent, block.size());
      sent += static_cast<off_t>(block.size());
    }
    return e;
  });
}

}  // namespace

constexpr std::size_t kMaxFileSize = std::size_t{1} << 30;

namespace {

// No state file is larger than kMaxFileSize; a device like /dev/zero never ends.
Error tooLarge(const std::string& path) { return Error::New("read " + path + ": file is larger than 1 GiB"); }

// Reads from `fd` to its end, appending to `data`; `known` is the size the
// file said it had (0: unknown).
Error readRest(int fd, const std::string& path, std::string& data, std::size_t known) {
  // Read in steps into the string itself, so that each step's zero fill is
  // still in cache when read() overwrites it.
  constexpr std::size_t kStep = 1 << 20;
  for (;;) {
    std::size_t old = data.size();
    if (old > kMaxFileSize) return tooLarge(path);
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
  if (end > begin) (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)data;
#endif
}

}  // namespace

namespace {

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

// Reads the open file `fd` whole, as ReadFile does; `st` is its status.
Result<std::string> readOpen(int fd, const std::string& path, const struct stat& st, bool isRegular) {
  std::string data;
  std::size_t known = 0;  // the size the file says it has
  if (isRegular && st.st_size > 0) {
    if (static_cast<std::uint64_t>(st.st_size) > kMaxFileSize) return tooLarge(path);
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
char* ownPages(std::size_t room) {
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  void* taken = ::mmap(nullptr, room + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (taken == MAP_FAILED) return nullptr;
  const auto from = reinterpret_cast<std::uintptr_t>(taken);
  const std::uintptr_t begin = (from + kHuge - 1) & ~(kHuge - 1);
  if (begin > from) ::munmap(taken, begin - from);
  if (from + kHuge > begin) ::munmap(reinterpret_cast<void*>(begin + room), from + kHuge - begin);
  char* at = reinterpret_cast<char*>(begin);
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
    constexpr std::size_t kHuge = std::size_t{2} << 20;
    FileText text;
    text.room_ = (static_cast<std::size_t>(known) + 1 + kHuge - 1) / kHuge * kHuge;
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

Result<std::string> ReadFile(const std::string& path, bool* regular) {
  Opened file;
  if (Error e = openToRead(path, regular, file); e) return e;
  Closer closer{file.fd};
  return readOpen(file.fd, path, file.st, file.regular);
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
    if (total > kMaxFileSize) return tooLarge(path);
    each(std::string_view(piece.get(), static_cast<std::size_t>(n)));
  }
}

namespace {

Error writeError(const std::string& path, int err) { return pathError("write", path, err); }

// What SIGTERM, SIGINT and SIGHUP do while a save runs: the new file, once it
// has a name, is removed, and the process ends as the signal would have ended
// it; during an overwrite in place the signal waits until the file is whole.
// A signal that the process was started to ignore stays ignored. Only calls
// that are safe in a signal handler run in it.
namespace cancel {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr std::size_t kNameRoom = 4096;

// The new file's name, valid while `named` is set.
char newName[kNameRoom];
volatile std::sig_atomic_t named = 0;
volatile std::sig_atomic_t waiting = 0;  // an overwrite in place is under way
volatile std::sig_atomic_t caught = 0;   // the signal that came meanwhile

// Ends the process by `sig`, its action back to the default.
void endBy(int sig) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  ::sigaction(sig, &dfl, nullptr);
  sigset_t set;
  ::sigemptyset(&set);
  ::sigaddset(&set, sig);
  ::raise(sig);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  ::_exit(128 + sig);  // not reached: the signal ends the process first
}

void onSignal(int sig) {
  if (waiting) {
    caught = sig;
    return;
  }
  if (named) ::unlink(newName);
  endBy(sig);
}

// Installs the handler for the time of one save.
class Guard {
 public:
  Guard() {
    struct sigaction on {};
    on.sa_handler = onSignal;
    on.sa_flags = SA_RESTART;
    ::sigfillset(&on.sa_mask);
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
      installed_[i] = ::sigaction(kSignals[i], &on, &old_[i]) == 0;
      if (installed_[i] && (old_[i].sa_handler != SIG_DFL || (old_[i].sa_flags & SA_SIGINFO) != 0)) {
        ::sigaction(kSignals[i], &old_[i], nullptr);  // ignored, or handled by someone else: left so
        installed_[i] = false;
      }
    }
  }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;
  ~Guard() {
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
      if (installed_[i]) ::sigaction(kSignals[i], &old_[i], nullptr);
    }
  }

 private:
  struct sigaction old_[std::size(kSignals)]{};
  bool installed_[std::size(kSignals)] = {};
};

// Blocks the cancelling signals on this thread while a new file is given its
// name and the name is noted, so that no signal comes between the two.
class Naming {
 public:
  Naming() {
    sigset_t set;
    ::sigemptyset(&set);
    for (int sig : kSignals) ::sigaddset(&set, sig);
    ::pthread_sigmask(SIG_BLOCK, &set, &old_);
  }
  Naming(const Naming&) = delete;
  Naming& operator=(const Naming&) = delete;
  ~Naming() { ::pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

 private:
  sigset_t old_;
};

// The new file `name` now exists: a cancelled save removes it.
void Named(const std::string& name) {
  if (name.size() >= kNameRoom) return;  // longer than any path the system takes
  std::memcpy(newName, name.c_str(), name.size() + 1);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  named = 1;
}
// The new file has taken the saved file's place, or is gone.
void Unnamed() { named = 0; }

// A cancelling signal that comes while the file is overwritten in place waits
// until the file is whole again, old or new, and ends the process then.
class Waiting {
 public:
  Waiting() { waiting = 1; }
  Waiting(const Waiting&) = delete;
  Waiting& operator=(const Waiting&) = delete;
  ~Waiting() {
    waiting = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (caught) endBy(caught);
  }
};

}  // namespace cancel

// The new file of a save, in the saved file's folder: without a name where the
// file system offers that (O_TMPFILE), or else named after the saved file. It
// is removed again unless it has taken the saved file's place, also when an
// exception (out of memory) leaves the save part way.
class NewFile {
 public:
  NewFile() = default;
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  ~NewFile() {
    if (fd >= 0) ::close(fd);
    if (!name_.empty() && !kept_) {
      ::unlink(name_.c_str());
      cancel::Unnamed();
    }
  }

  // Makes the file for `target` in `folder` (ending with '/'); the errno of
  // the failure, or 0.
  int Open(const std::string& folder, const std::string& target) {
    stem_ = newStem(folder, target);
#if defined(O_TMPFILE)
    fd = retried([&] { return ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600); });
    if (fd < 0) {
      // EISDIR, EOPNOTSUPP or EINVAL: the file system makes no such file.
      if (errno == EACCES || errno == EPERM || errno == EROFS) return errno;
    } else if ((byDescriptor_ = mayLinkByDescriptor()) ||
               retried([&] { return ::access(procEntry().c_str(), F_OK); }) == 0) {
      return 0;  // named once it is complete
    } else {
      ::close(fd);  // no way to name it later: it is named from the start instead
      fd = -1;
    }
#endif
    std::string pattern;
    const cancel::Naming naming;
    fd = retried([&] {
      pattern = stem_ + "XXXXXX";
      return ::mkostemp(pattern.data(), O_CLOEXEC);
    });
    if (fd < 0) return errno;
    name_ = std::move(pattern);
    cancel::Named(name_);
    return 0;
  }

  // Gives a file without a name its name, once it is complete; the errno of
  // the failure, or 0.
  int Name() {
    if (!name_.empty()) return 0;
    for (int tries = 0;; ++tries) {
      std::string name = stem_ + suffix(tries);
      const cancel::Naming naming;
      if ((byDescriptor_ && retried([&] { return ::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH); }) == 0) ||
          retried([&] { return ::linkat(AT_FDCWD, procEntry().c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW); }) ==
              0) {
        name_ = std::move(name);
        cancel::Named(name_);
        return 0;
      }
      if (errno != EEXIST || tries == 100) return errno;
    }
  }

  // Closes the file; gives the errno of a failed close, or 0.
  int Close() {
    int r = ::close(fd);
    fd = -1;
    return r == 0 ? 0 : errno;
  }
  const std::string& Path() const { return name_; }
  // Takes the file's name away now; the file stays open.
  void Remove() {
    if (name_.empty()) return;
    ::unlink(name_.c_str());
    cancel::Unnamed();
    name_.clear();
  }
  void Keep() {
    kept_ = true;
    cancel::Unnamed();
  }

  int fd = -1;

 private:
  // The new file is named after the target, cut so that the name stays within
  // the 255 bytes a folder entry may have.
  static std::string newStem(const std::string& folder, const std::string& target) {
    std::string name = target.substr(folder.size());
    constexpr std::size_t kRoom = 255 - detail::kSaveInfix.size() - 6;
    if (name.size() > kRoom) name.resize(kRoom);
    return folder + name + std::string(detail::kSaveInfix);
  }

  // Six characters that differ between processes and tries.
  static std::string suffix(int tries) {
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::uint64_t n = (static_cast<std::uint64_t>(::getpid()) << 32) ^ static_cast<std::uint64_t>(now.tv_nsec) ^
                      (static_cast<std::uint64_t>(tries) * 0x9E3779B97F4A7C15u);
    std::string s(6, 'a');
    for (char& c : s) {
      n = n * 6364136223846793005u + 1442695040888963407u;
      c = kChars[(n >> 33) % (sizeof kChars - 1)];
    }
    return s;
  }

  std::string procEntry() const { return "/proc/self/fd/" + std::to_string(fd); }

  // True when the process may link a file by its descriptor alone
  // (CAP_DAC_READ_SEARCH), without looking it up in /proc, which costs a
  // fresh process some tens of microseconds.
  static bool mayLinkByDescriptor() {
#if defined(__linux__)
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    return ::syscall(SYS_capget, &header, data) == 0 && (data[0].effective & (1u << CAP_DAC_READ_SEARCH)) != 0;
#else
    return false;
#endif
  }

  std::string stem_;
  std::string name_;           // empty while the file has no name
  bool byDescriptor_ = false;  // named by linkat(AT_EMPTY_PATH) where allowed, else through /proc
  bool kept_ = false;
};

// Makes sure that writing `size` bytes over the regular file `fd` of `oldSize`
// bytes cannot run out of space: every block below `size` is allocated, and the
// file's content and size stay as they were. On failure the file is as before.
int reserve(int fd, std::size_t oldSize, std::size_t size) {
  if (size == 0) return 0;
#if defined(__linux__)
  if (retried([&] { return ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)); }) == 0) return 0;
  if (errno != EOPNOTSUPP && errno != ENOSYS) return errno;
#endif
  // No reservation by the file system (ext2/3 files, for one): zeros written
  // into each hole below the old end and after it take the blocks; a hole reads
  // as zeros anyway, and what grew is cut off again on failure.
  static const char kZeros[1 << 16] = {};
  auto fill = [fd](std::size_t from, std::size_t to) -> int {
    while (from < to) {
      std::size_t n = std::min(to - from, sizeof kZeros);
      ssize_t done = ::pwrite(fd, kZeros, n, static_cast<off_t>(from));
      if (done < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      from += static_cast<std::size_t>(done);
    }
    return 0;
  };
  const std::size_t inside = std::min(oldSize, size);
  int err = 0;
  for (std::size_t at = 0; at < inside && err == 0;) {
    off_t hole = ::lseek(fd, static_cast<off_t>(at), SEEK_HOLE);
    if (hole < 0 || static_cast<std::size_t>(hole) >= inside) break;
    off_t data = ::lseek(fd, hole, SEEK_DATA);
    std::size_t holeEnd = data < 0 ? inside : std::min(inside, static_cast<std::size_t>(data));
    err = fill(static_cast<std::size_t>(hole), holeEnd);
    at = holeEnd;
  }
  if (err == 0 && size > oldSize) err = fill(oldSize, size);
  if (err != 0 && retried([&] { return ::ftruncate(fd, static_cast<off_t>(oldSize)); }) != 0) {
    // The zeros after the old end stay; the error below is reported all the same.
  }
  return err;
}

// The largest file this process may write, or 0 for no limit.
std::size_t fileSizeLimit() {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
  return static_cast<std::size_t>(limit.rlim_cur);
}

// The `size` bytes of the regular file `fd` from its start; the errno of a
// failed read, or EIO for a file that ended before.
int readFromStart(int fd, std::size_t size, std::string& into) {
  into.resize(size);
  for (std::size_t done = 0; done < size;) {
    const ssize_t r = ::pread(fd, into.data() + done, size - done, static_cast<off_t>(done));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return errno;
    if (r == 0) return EIO;
    done += static_cast<std::size_t>(r);
  }
  return 0;
}

// The content of the complete new file open as `fd`, to be written in place
// after all; `error` set where it cannot be read back.
std::optional<std::string> readBack(int fd, const std::string& path, Error& error) {
  struct stat st {};
  std::string bytes;
  const int err = retried([&] { return ::fstat(fd, &st); }) != 0
                      ? errno
                      : readFromStart(fd, static_cast<std::size_t>(st.st_size), bytes);
  if (err != 0) {
    error = writeError(path, err);
    return std::nullopt;
  }
  return bytes;
}

// The names of the extended attributes of the file at `path`, or with `fd`
// of the file open as `fd`, each ended by a byte 0 (those of a file system
// without them: none); false when they cannot be listed.
bool attributeNames(const char* path, int fd, std::string& names) {
  for (;;) {
    const ssize_t size =
        retried([&] { return path != nullptr ? ::listxattr(path, nullptr, 0) : ::flistxattr(fd, nullptr, 0); });
    if (size < 0) {
      names.clear();
      return errno == ENOTSUP || errno == ENOSYS;
    }
    names.resize(static_cast<std::size_t>(size));
    if (size == 0) return true;
    const ssize_t got = retried([&] {
      return path != nullptr ? ::listxattr(path, names.data(), names.size())
                             : ::flistxattr(fd, names.data(), names.size());
    });
    if (got >= 0) {
      names.resize(static_cast<std::size_t>(got));
      return true;
    }
    if (errno != ERANGE) return false;  // ERANGE: one was added meanwhile
  }
}

// The value of the attribute `name` of the file at `path`, or with `fd` of the
// file open as `fd`; nothing when it has none or it cannot be read, which
// `missing` then tells apart.
std::optional<std::string> attributeValue(const char* path, int fd, const char* name, bool& missing) {
  for (;;) {
    const ssize_t size = retried(
        [&] { return path != nullptr ? ::getxattr(path, name, nullptr, 0) : ::fgetxattr(fd, name, nullptr, 0); });
    missing = size < 0 && errno == ENODATA;
    if (size < 0) return std::nullopt;
    std::string value(static_cast<std::size_t>(size), '\0');
    const ssize_t got = retried([&] {
      return path != nullptr ? ::getxattr(path, name, value.data(), value.size())
                             : ::fgetxattr(fd, name, value.data(), value.size());
    });
    if (got >= 0) {
      value.resize(static_cast<std::size_t>(got));
      return value;
    }
    missing = errno == ENODATA;
    if (errno != ERANGE) return std::nullopt;
  }
}

// Gives the new file `fd` every right the saved file `target` (of status `st`)
// gives: its owner and group, its extended attributes (a POSIX ACL among them:
// system.posix_acl_access), and its permission bits. False when one of them
// cannot be carried: the file is then to be written in place rather than
// replaced by one that would let other users in, or shut its owner out, or
// lose an attribute. An attribute the new file was given by its folder (a
// default ACL) that the saved file lacks is taken off it.
bool carryRights(const std::string& target, const struct stat& st, int fd) {
  // The owner first: a change of owner clears the set-user-ID and set-group-ID bits.
  struct stat made {};
  if (retried([&] { return ::fstat(fd, &made); }) != 0) return false;
  if ((made.st_uid != st.st_uid || made.st_gid != st.st_gid) &&
      retried([&] { return ::fchown(fd, st.st_uid, st.st_gid); }) != 0) {
    return false;  // only root may give a file away, or a group it is not in
  }
  std::string names, madeNames;
  if (!attributeNames(target.c_str(), -1, names) || !attributeNames(nullptr, fd, madeNames)) return false;
  const auto listed = [](const std::string& all, std::string_view name) {
    for (std::size_t at = 0; at < all.size(); at = all.find('\0', at) + 1) {
      if (std::string_view(all.c_str() + at) == name) return true;
    }
    return false;
  };
  for (std::size_t at = 0; at < madeNames.size(); at = madeNames.find('\0', at) + 1) {
    const char* name = madeNames.c_str() + at;
    if (!listed(names, name) && retried([&] { return ::fremovexattr(fd, name); }) != 0 && errno != ENODATA) {
      return false;
    }
  }
  for (std::size_t at = 0; at < names.size(); at = names.find('\0', at) + 1) {
    const char* name = names.c_str() + at;
    bool missing = false;
    const std::optional<std::string> value = attributeValue(target.c_str(), -1, name, missing);
    if (!value) {
      if (missing) continue;  // taken off meanwhile
      return false;
    }
    const std::optional<std::string> has = attributeValue(nullptr, fd, name, missing);
    if (has == value) continue;
    if (retried([&] { return ::fsetxattr(fd, name, value->data(), value->size(), 0); }) != 0) return false;
  }
  // The permission bits last: an ACL set above sets the group's bits too, and
  // this sets the ACL's mask from them again, as the saved file has it.
  if (retried([&] { return ::fchmod(fd, st.st_mode & 07777); }) != 0 ||
      retried([&] { return ::fstat(fd, &made); }) != 0) {
    return false;
  }
  // A file system without owners or permission bits shows the same for both.
  return made.st_uid == st.st_uid && made.st_gid == st.st_gid && (made.st_mode & 07777) == (st.st_mode & 07777);
}

}  // namespace

namespace detail {

SaveAttempt ReplaceWhole(const std::string& path, const Content& content) {
  std::unique_ptr<char, void (*)(void*)> real(nullptr, std::free);
  do {
    real.reset(::realpath(path.c_str(), nullptr));
  } while (real == nullptr && errno == EINTR);
  if (real == nullptr) return {true, pathError("open", path, errno), {}};
  const std::string target = real.get();
  struct stat st {};
  if (retried([&] { return ::stat(target.c_str(), &st); }) != 0) return {true, pathError("open", path, errno), {}};
  NewFile file;
  if (const int err = file.Open(target.substr(0, target.rfind('/') + 1), target); err != 0) {
    // No new file may be made in this folder (or on this file system): the
    // file is one the process may only write into.
    if (err == EACCES || err == EPERM || err == EROFS) return {false, {}, {}};
    return {true, writeError(path, err), {}};
  }
  if (!carryRights(target, st, file.fd)) return {false, {}, {}};
  if (Error e = writeNewFile(file.fd, path, content); e) return {true, e, {}};
  if (int err = file.Name(); err != 0) return {true, writeError(path, err), {}};
  // Kept open for reading the content back, should the rename be refused.
  Closer reader{retried([&] { return ::fcntl(file.fd, F_DUPFD_CLOEXEC, 0); })};
  if (reader.fd < 0) return {true, writeError(path, errno), {}};
  if (int err = file.Close(); err != 0) return {true, writeError(path, err), {}};
  if (retried([&] { return ::rename(file.Path().c_str(), target.c_str()); }) != 0) {
    const int err = errno;
    // The target is a mount point of its own (a single file bound into a
    // container), or the folder lets others' files only be written into.
    if (err == EBUSY || err == EXDEV || err == EPERM || err == EACCES) {
      // The name goes first, so that a kill while the content is read back
      // leaves nothing beside the saved file.
      file.Remove();
      SaveAttempt refused{false, {}, {}};
      refused.made = readBack(reader.fd, path, refused.error);
      refused.taken = !refused.made;
      return refused;
    }
    return {true, pathError("rename", path, err), {}};
  }
  file.Keep();
  return {};
}

namespace {

// Puts the `old` bytes back into the file `fd`, with their length, after
// `failure` (an error naming the path) stopped the overwrite; the error to give.
Error putBack(int fd, std::string_view old, Error failure) {
  off_t at = 0;
  Error e = writeAll(fd, old, &at);
  if (!e && retried([&] { return ::ftruncate(fd, static_cast<off_t>(old.size())); }) != 0) {
    e = Error::New(errnoText(errno));
  }
  if (!e) return failure;
  return Error::New(failure.Message() + "; the old content could not be put back: " + e.Message());
}

}  // namespace

Error OverwriteInPlace(const std::string& path, std::span<const std::string_view> parts) {
  const int fd = retried([&] { return ::open(path.c_str(), O_RDWR | O_CLOEXEC); });
  if (fd < 0) return pathError("open", path, errno);
  Closer closer{fd};
  // Runs that save this file in place take turns, so that their bytes never mix.
  while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  struct stat st {};
  if (retried([&] { return ::fstat(fd, &st); }) != 0) return pathError("stat", path, errno);
  const std::size_t oldSize = static_cast<std::size_t>(st.st_size);
  const std::size_t size = detail::TotalSize(parts);
  // A limit that the file would pass refuses the save before anything is written.
  if (const std::size_t limit = fileSizeLimit(); limit != 0 && size > limit) return writeError(path, EFBIG);
  // Kept to be put back should the overwrite fail part way.
  std::string old;
  if (int err = readFromStart(fd, oldSize, old); err != 0) return pathError("read", path, err);
  if (int err = reserve(fd, oldSize, size); err != 0) return writeError(path, err);
  {
    const cancel::Waiting whole;
    off_t at = 0;
    for (std::string_view part : parts) {
      if (Error e = writeAll(fd, part, &at); e)
        return putBack(fd, old, Error::New("write " + path + ": " + e.Message()));
    }
    if (size < oldSize && retried([&] { return ::ftruncate(fd, static_cast<off_t>(size)); }) != 0) {
      return putBack(fd, old, pathError("truncate", path, errno));
    }
  }
  closer.fd = -1;
  if (::close(fd) != 0) return pathError("close", path, errno);
  return {};
}

}  // namespace detail

namespace {

// WriteFile, but for which error comes first.
Error writeFile(const std::string& path, const Content& content) {
  if (detail::HasNul(path)) return pathError("open", path, EINVAL);
  // Opened first as the orchestrator expects (created 0666 if missing), which
  // also proves that the file may be written.
  const int fd = retried([&] { return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666); });
  if (fd < 0) return pathError("open", path, errno);
  struct stat st {};
  const bool regular = retried([&] { return ::fstat(fd, &st); }) == 0 && S_ISREG(st.st_mode);
  std::optional<std::string> made;
  if (regular) {
    ::close(fd);
    detail::SaveAttempt replaced = detail::ReplaceWhole(path, content);
    if (replaced.taken) return replaced.error;
    made = std::move(replaced.made);
  }
  Closer closer{regular ? -1 : fd};
  if (!made) {
    Result<std::string> whole = detail::MadeWhole(content);
    if (!whole.ok()) return whole.error();
    made = std::move(*whole);
  }
  const std::string_view text = *made;
  if (regular) return detail::OverwriteInPlace(path, std::span<const std::string_view>(&text, 1));
  // A device or a pipe takes the bytes as they come.
  if (Error e = writeContent(fd, path, PartsContent({&text, 1}), text.size()); e) return e;
  closer.fd = -1;
  if (::close(fd) != 0) return pathError("close", path, errno);
  return {};
}

}  // namespace

Error WriteFile(const std::string& path, const Content& content) {
  const cancel::Guard cancelled;
  return detail::ContentErrorFirst(content, [&path](const Content& tracked) { return writeFile(path, tracked); });
}

PathQuery StatPath(const std::string& path) {
  if (detail::HasNul(path)) return {PathStatus::kFailed, pathError("stat", path, EINVAL)};
  struct stat st {};
  if (retried([&] { return ::stat(path.c_str(), &st); }) == 0) return {PathStatus::kExists, {}};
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

void InitProcess() {
  // A reader that went away makes writes fail with EPIPE, which the logging
  // reports, instead of killing the process before it saves the state file.
  ::signal(SIGPIPE, SIG_IGN);
  // A write past the file-size limit fails with EFBIG, which the save reports,
  // instead of killing the process part way through.
  ::signal(SIGXFSZ, SIG_IGN);
}

void Exit(int code) {
  std::fflush(nullptr);
  std::exit(code);
}

}  // namespace ostrelle::platform
