// The steps of a save on POSIX systems (save_steps.h), and the overwrite in
// place (save.h).
#include <fcntl.h>
#if defined(__linux__)
#include <linux/capability.h>
#include <sys/syscall.h>
#endif
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <utility>

#include "platform/blocks.h"
#include "platform/cancel.h"
#include "platform/descriptors_posix.h"
#include "platform/save.h"
#include "platform/save_steps.h"

namespace ostrelle::platform::detail {
namespace {

Error writeError(const std::string& path, int err) { return pathError("write", path, err); }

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

// The new file is named after the target, cut so that the name stays within
// the 255 bytes a folder entry may have.
std::string newStem(const std::string& folder, const std::string& target) {
  std::string name = target.substr(folder.size());
  constexpr std::size_t kRoom = 255 - kSaveInfix.size() - 6;
  if (name.size() > kRoom) name.resize(kRoom);
  return folder + name + std::string(kSaveInfix);
}

// Six characters that differ between processes and tries.
std::string suffix(int tries) {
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

std::string procEntry(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// True when the process may link a file by its descriptor alone
// (CAP_DAC_READ_SEARCH), without looking it up in /proc, which costs a
// fresh process some tens of microseconds.
bool mayLinkByDescriptor() {
#if defined(__linux__)
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  return ::syscall(SYS_capget, &header, data) == 0 && (data[0].effective & (1u << CAP_DAC_READ_SEARCH)) != 0;
#else
  return false;
#endif
}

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
  const std::size_t size = TotalSize(parts);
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

SaveTarget::~SaveTarget() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

Error SaveTarget::Open(const std::string& path) {
  if (HasNul(path)) return pathError("open", path, EINVAL);
  const int fd = retried([&] { return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666); });
  if (fd < 0) return pathError("open", path, errno);
  handle_ = fd;
  struct stat st {};
  regular_ = retried([&] { return ::fstat(fd, &st); }) == 0 && S_ISREG(st.st_mode);
  return {};
}

void SaveTarget::Drop() {
  ::close(static_cast<int>(handle_));
  handle_ = -1;
}

Error SaveTarget::WriteBlock(std::string_view block) { return writeAll(static_cast<int>(handle_), block); }

Error SaveTarget::Close(const std::string& path) {
  const int fd = static_cast<int>(handle_);
  handle_ = -1;
  if (::close(fd) != 0) return pathError("close", path, errno);
  return {};
}

NewFile::~NewFile() {
  if (reader_ >= 0) ::close(reader_);
  if (fd_ >= 0) ::close(fd_);
  if (!name_.empty() && !kept_) {
    ::unlink(name_.c_str());
    cancel::Unnamed();
  }
}

Step NewFile::Make(const std::string& path) {
  std::unique_ptr<char, void (*)(void*)> real(nullptr, std::free);
  do {
    real.reset(::realpath(path.c_str(), nullptr));
  } while (real == nullptr && errno == EINTR);
  if (real == nullptr) return {false, pathError("open", path, errno)};
  target_ = real.get();
  if (retried([&] { return ::stat(target_.c_str(), &st_); }) != 0) return {false, pathError("open", path, errno)};
  const std::string folder = target_.substr(0, target_.rfind('/') + 1);
  stem_ = newStem(folder, target_);
  int err = 0;
#if defined(O_TMPFILE)
  fd_ = retried([&] { return ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600); });
  if (fd_ < 0) {
    // EISDIR, EOPNOTSUPP or EINVAL: the file system makes no such file.
    if (errno == EACCES || errno == EPERM || errno == EROFS) err = errno;
  } else if ((byDescriptor_ = mayLinkByDescriptor()) ||
             retried([&] { return ::access(procEntry(fd_).c_str(), F_OK); }) == 0) {
    return {};  // named once it is complete
  } else {
    ::close(fd_);  // no way to name it later: it is named from the start instead
    fd_ = -1;
  }
#endif
  if (err == 0) {
    std::string pattern;
    const cancel::Naming naming;
    fd_ = retried([&] {
      pattern = stem_ + "XXXXXX";
      return ::mkostemp(pattern.data(), O_CLOEXEC);
    });
    if (fd_ < 0) {
      err = errno;
    } else {
      name_ = std::move(pattern);
      cancel::Named(name_);
      return {};
    }
  }
  // No new file may be made in this folder (or on this file system): the
  // file is one the process may only write into.
  if (err == EACCES || err == EPERM || err == EROFS) return {true, {}};
  return {false, writeError(path, err)};
}

bool NewFile::CarryRights() { return carryRights(target_, st_, fd_); }

Error NewFile::WriteBlock(std::string_view block) {
  Error e = writeAll(fd_, block);
  if (!e) {
    sendToDisk(fd_, static_cast<off_t>(sent_), block.size());
    sent_ += static_cast<long long>(block.size());
  }
  return e;
}

Error NewFile::Complete(const std::string& path) {
  // A file without a name gets its name now that it is complete.
  for (int tries = 0; name_.empty(); ++tries) {
    std::string name = stem_ + suffix(tries);
    const cancel::Naming naming;
    if ((byDescriptor_ && retried([&] { return ::linkat(fd_, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH); }) == 0) ||
        retried([&] {
          return ::linkat(AT_FDCWD, procEntry(fd_).c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
        }) == 0) {
      name_ = std::move(name);
      cancel::Named(name_);
    } else if (errno != EEXIST || tries == 100) {
      return writeError(path, errno);
    }
  }
  // Kept open for reading the content back, should the rename be refused.
  reader_ = retried([&] { return ::fcntl(fd_, F_DUPFD_CLOEXEC, 0); });
  if (reader_ < 0) return writeError(path, errno);
  const int r = ::close(fd_);
  fd_ = -1;
  if (r != 0) return writeError(path, errno);
  return {};
}

Step NewFile::RenameOver(const std::string& path) {
  if (retried([&] { return ::rename(name_.c_str(), target_.c_str()); }) == 0) return {};
  const int err = errno;
  // The target is a mount point of its own (a single file bound into a
  // container), or the folder lets others' files only be written into.
  if (err == EBUSY || err == EXDEV || err == EPERM || err == EACCES) return {true, {}};
  return {false, pathError("rename", path, err)};
}

std::optional<std::string> NewFile::ReadBack(const std::string& path, Error& error) {
  // The name goes first, so that a kill while the content is read back
  // leaves nothing beside the saved file.
  if (!name_.empty()) {
    ::unlink(name_.c_str());
    cancel::Unnamed();
    name_.clear();
  }
  return readBack(reader_, path, error);
}

void NewFile::Keep() {
  kept_ = true;
  cancel::Unnamed();
}

}  // namespace ostrelle::platform::detail
