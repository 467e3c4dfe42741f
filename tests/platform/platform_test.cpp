// Tests of the platform layer's files, path status, environment and local time,
// run in a fresh temporary folder per test.
#include "platform/platform.h"
#include "local_time_print.h"
#include "platform/blocks.h"
#include "platform/save.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <random>
#include <string>

#ifdef _WIN32
#include <windows.h>
#include <stdlib.h>
#else
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#endif

namespace ostrelle::platform {
namespace {

namespace fs = std::filesystem;

fs::path fromUtf8(const std::string& s) { return fs::path(std::u8string(s.begin(), s.end())); }

std::string toUtf8(const fs::path& p) {
  std::u8string u = p.u8string();
  return std::string(u.begin(), u.end());
}

class PlatformFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    std::string name = std::string("ostrelle-platform-") +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" + std::to_string(rd()) +
                       "-" + std::to_string(stamp);
    dir_ = fs::temp_directory_path() / name;
    ASSERT_TRUE(fs::create_directories(dir_)) << dir_.string();
  }

  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // The UTF-8 path of `name` inside the test folder.
  std::string Path(const std::string& name) const { return toUtf8(dir_ / fromUtf8(name)); }

  void Put(const std::string& name, const std::string& bytes) const {
    std::ofstream f(dir_ / fromUtf8(name), std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(f.good()) << name;
  }

  std::string Get(const std::string& name) const {
    std::ifstream f(dir_ / fromUtf8(name), std::ios::binary);
    EXPECT_TRUE(f.good()) << name;
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }

  fs::path dir_;
};

// Bytes that a text-mode layer or a fixed-size buffer would damage.
std::string awkwardBytes(std::size_t size) {
  static constexpr char kPattern[] = "line\r\n\0\x1A\xFF\xC3\xA9\n";
  std::string s;
  s.reserve(size + sizeof kPattern);
  while (s.size() < size) s.append(kPattern, sizeof kPattern - 1);
  s.resize(size);
  return s;
}

// ReadFileText gives the file's exact bytes, with a byte 0 after them, also
// for sizes at and around the huge pages that a large file is read into.
TEST_F(PlatformFilesTest, ReadFileTextGivesTheFileAndAByteZeroAfterIt) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{13}, std::size_t{65535}, std::size_t{65536},
                           std::size_t{200001}, kMiB / 4 - 1, kMiB / 4, kMiB, 2 * kMiB - 1, 2 * kMiB, 2 * kMiB + 1,
                           8 * kMiB, (9 * kMiB) + 3, 10 * kMiB, 21 * kMiB - 1}) {
    SCOPED_TRACE(size);
    const std::string want = awkwardBytes(size);
    Put("in.json", want);
    bool regular = false;
    Result<FileText> got = ReadFileText(Path("in.json"), &regular);
    ASSERT_TRUE(got.ok()) << got.error().Message();
    EXPECT_TRUE(regular);
    EXPECT_TRUE(got->View() == want);
    EXPECT_EQ(got->View().data()[size], '\0');
    // What was read stays as it was read, whatever happens to the file.
    Put("in.json", "{}");
    FileText moved = std::move(*got);
    EXPECT_TRUE(moved.View() == want);
  }
}

TEST_F(PlatformFilesTest, ReadFilePiecesGivesTheBytesInOrderOrTheReadError) {
  for (std::size_t size : {std::size_t{0}, std::size_t{65536}, std::size_t{200001}}) {
    SCOPED_TRACE(size);
    const std::string want = awkwardBytes(size);
    Put("in.json", want);
    std::string got;
    Error err = ReadFilePieces(Path("in.json"), [&](std::string_view piece) {
      EXPECT_FALSE(piece.empty());
      got.append(piece);
    });
    ASSERT_FALSE(err) << err.Message();
    EXPECT_TRUE(got == want);
  }
  const std::string missing = Path("missing.json");
  Error err = ReadFilePieces(missing, [](std::string_view) { ADD_FAILURE(); });
  EXPECT_EQ(err.Message(), ReadFileText(missing, nullptr).error().Message());
}
TEST_F(PlatformFilesTest, ReadFileOfNonAsciiPath) {
  Put("\xC3\xA9tat.json", "{}");
  Result<FileText> got = ReadFileText(Path("\xC3\xA9tat.json"), nullptr);
  ASSERT_TRUE(got.ok()) << got.error().Message();
  EXPECT_EQ(got->View(), "{}");
}

TEST_F(PlatformFilesTest, ReadFileOfMissingFileNamesThePath) {
  std::string path = Path("missing.json");
  Result<FileText> got = ReadFileText(path, nullptr);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().Message().rfind("open " + path + ": ", 0), 0u) << got.error().Message();
#ifndef _WIN32
  EXPECT_EQ(got.error().Message(), "open " + path + ": no such file or directory");
#endif
}

TEST_F(PlatformFilesTest, ReadFileOfDirectoryFails) {
  std::string path = Path("sub");
  fs::create_directory(fromUtf8(path));
  Result<FileText> got = ReadFileText(path, nullptr);
  ASSERT_FALSE(got.ok());
  EXPECT_NE(got.error().Message().find(path), std::string::npos) << got.error().Message();
#ifndef _WIN32
  EXPECT_EQ(got.error().Message(), "read " + path + ": is a directory");
#endif
}

TEST_F(PlatformFilesTest, WriteFileCreatesAndTruncates) {
  std::string path = Path("out.json");
  Error err = WriteFile(path, awkwardBytes(70000));
  ASSERT_FALSE(err) << err.Message();
  EXPECT_TRUE(Get("out.json") == awkwardBytes(70000));

  err = WriteFile(path, "short\n");
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(Get("out.json"), "short\n");

  err = WriteFile(path, "");
  ASSERT_FALSE(err) << err.Message();
  EXPECT_TRUE(fs::exists(fromUtf8(path)));
  EXPECT_EQ(Get("out.json"), "");
}

TEST_F(PlatformFilesTest, WriteFileWritesItsPartsInOrder) {
  // Short parts are gathered and long ones written from where they stand,
  // over a file that was longer before.
  Put("parts", awkwardBytes(5 << 20));
  const std::vector<std::string> texts = {
      "", "a", awkwardBytes(70000), "bc", awkwardBytes((3 << 20) + 17), std::string((1 << 16) - 1, 'x'), "", "end\n"};
  std::vector<std::string_view> parts(texts.begin(), texts.end());
  std::string whole;
  for (const std::string& t : texts) whole += t;
  Error err = WriteFile(Path("parts"), parts);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_TRUE(Get("parts") == whole);
}

TEST_F(PlatformFilesTest, WriteFileIntoMissingFolderFails) {
  std::string path = Path("no-such-folder/out.json");
  Error err = WriteFile(path, "{}");
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message().rfind("open " + path + ": ", 0), 0u) << err.Message();
#ifndef _WIN32
  EXPECT_EQ(err.Message(), "open " + path + ": no such file or directory");
#endif
  EXPECT_FALSE(fs::exists(dir_ / "no-such-folder"));
}

// A content that fails part way, after many blocks have been written: the
// file keeps its old bytes, nothing is left beside it, and the content's error
// is the one given, also where the file could not have been written.
TEST_F(PlatformFilesTest, WriteFileOfAFailingContentKeepsTheOldBytes) {
  const std::string big = awkwardBytes(9 << 20);
  const Content failing = [&big](const PutPiece& put) -> Error {
    put(std::string_view(big).substr(0, 5 << 20));
    for (std::size_t at = 5 << 20; at < big.size(); at += 1000) put(std::string_view(big).substr(at, 1000));
    put("tail");
    return Error::New("cannot make it");
  };
  Put("state", "old\n");
  struct Case {
    std::string name;
    std::string path;
  };
  const Case cases[] = {
      {"a file that is there", Path("state")},
      {"a file in a missing folder", Path("no-such-folder/state")},
      {"a path holding a NUL byte", Path("state") + std::string(1, '\0')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Error err = WriteFile(c.path, failing);
    ASSERT_TRUE(err);
    EXPECT_EQ(err.Message(), "cannot make it");
    EXPECT_EQ(Get("state"), "old\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
  }
}

// A content that throws part way (out of memory), after many blocks have
// been written: the exception comes out of the save, the file keeps its old
// bytes and nothing is left beside it.
TEST_F(PlatformFilesTest, WriteFileOfAContentThatThrowsKeepsTheOldBytes) {
  const std::string big = awkwardBytes(1 << 20);
  const Content throwing = [&big](const PutPiece& put) -> Error {
    for (int i = 0; i < 7; ++i) put(big);
    put("tail");
    throw std::bad_alloc();
  };
  Put("state", "old\n");
  EXPECT_THROW((void)WriteFile(Path("state"), throwing), std::bad_alloc);
  EXPECT_EQ(Get("state"), "old\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

#ifndef _WIN32
TEST_F(PlatformFilesTest, WriteFileCreatesWith0666BeforeUmask) {
  for (mode_t mask : {mode_t{0}, mode_t{022}, mode_t{077}}) {
    SCOPED_TRACE(mask);
    std::string path = Path("perm-" + std::to_string(mask));
    mode_t old = ::umask(mask);
    Error err = WriteFile(path, "x");
    ::umask(old);
    ASSERT_FALSE(err) << err.Message();
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
  }
}

TEST_F(PlatformFilesTest, WriteFileKeepsPermissionsOfExistingFile) {
  std::string path = Path("kept");
  Put("kept", "old content");
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  Error err = WriteFile(path, "new");
  ASSERT_FALSE(err) << err.Message();
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(Get("kept"), "new");
}

TEST_F(PlatformFilesTest, WriteFileThroughALinkReplacesTheTargetAndKeepsTheLink) {
  Put("target", "old content");
  fs::create_symlink(dir_ / "target", dir_ / "link");
  Error err = WriteFile(Path("link"), "new");
  ASSERT_FALSE(err) << err.Message();
  EXPECT_TRUE(fs::is_symlink(dir_ / "link"));
  EXPECT_EQ(Get("target"), "new");
  // Nothing is left beside the file.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);
}
#endif

// The two ways of saving a regular file, each called on its own.
TEST_F(PlatformFilesTest, ReplaceWholePutsANewFileInTheOldOnesPlace) {
  // A hard link still leads to the old file, whole; the link and the folder
  // hold nothing else afterwards.
  Put("state", awkwardBytes(5000));
  fs::create_hard_link(dir_ / "state", dir_ / "alias");
  const std::vector<std::string_view> parts = {"new", "\n"};
  detail::SaveAttempt saved = detail::ReplaceWhole(Path("state"), PartsContent(parts));
  ASSERT_TRUE(saved.taken);
  ASSERT_FALSE(saved.error) << saved.error.Message();
  EXPECT_EQ(Get("state"), "new\n");
  EXPECT_TRUE(Get("alias") == awkwardBytes(5000));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);
}

TEST_F(PlatformFilesTest, OverwriteInPlaceGivesExactlyTheNewBytes) {
  // The same file takes the new bytes, so a hard link to it sees them; a
  // file with holes, or one shorter or longer than the new text, ends with
  // the new bytes only.
  struct Case {
    const char* name;
    std::size_t oldSize, holeTo, newSize;
  };
  const Case cases[] = {
      {"shorter new text", 5000, 0, 10},
      {"longer new text", 10, 0, 3 << 20},
      {"empty file", 0, 0, 70000},
      {"new text within a hole", 4, 6 << 20, 3 << 20},
      {"new text past a hole", 4, 6 << 20, 9 << 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(dir_ / "alias");
    Put("state", awkwardBytes(c.oldSize));
    if (c.holeTo > 0) fs::resize_file(dir_ / "state", c.holeTo);
    fs::create_hard_link(dir_ / "state", dir_ / "alias");
    const std::string text = awkwardBytes(c.newSize);
    const std::vector<std::string_view> parts = {std::string_view(text).substr(0, 7), std::string_view(text).substr(7)};
    Error err = detail::OverwriteInPlace(Path("state"), parts);
    ASSERT_FALSE(err) << err.Message();
    EXPECT_TRUE(Get("alias") == text);
  }
}

#ifndef _WIN32
// A file-size limit below the new size: either way fails before the file
// changes, with the path in the message, and leaves nothing beside it; a new
// text of many blocks fails part way, after some have been written.
TEST_F(PlatformFilesTest, BothWaysFailWholeUnderAFileSizeLimit) {
  struct sigaction ignore {
  }, old{};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &old), 0);
  struct rlimit before {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  struct Case {
    std::size_t size, limit;
  };
  const Case cases[] = {{70000, 16 << 10}, {9 << 20, 3 << 20}};
  for (const Case& c : cases) {
    for (bool inPlace : {false, true}) {
      SCOPED_TRACE(std::to_string(c.size) + (inPlace ? " in place" : " replaced whole"));
      const std::string text = awkwardBytes(c.size);
      const std::vector<std::string_view> parts = {text};
      Put("state", "old");
      struct rlimit limit = before;
      limit.rlim_cur = c.limit;
      ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
      Error err = inPlace ? detail::OverwriteInPlace(Path("state"), parts)
                          : detail::ReplaceWhole(Path("state"), PartsContent(parts)).error;
      ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &before), 0);
      ASSERT_TRUE(err);
      EXPECT_EQ(err.Message(), "write " + Path("state") + ": file too large");
      EXPECT_EQ(Get("state"), "old");
      EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
    }
  }
  ::sigaction(SIGXFSZ, &old, nullptr);
}

// A folder that takes no new file: the file is written in place instead.
TEST_F(PlatformFilesTest, WriteFileIntoAFolderThatTakesNoNewFile) {
  Put("state", awkwardBytes(5000));
  fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
  if (::access(dir_.c_str(), W_OK) == 0) {
    fs::permissions(dir_, fs::perms::owner_all);
    GTEST_SKIP() << "this process may make files in any folder (root)";
  }
  const std::string_view x = "x";
  detail::SaveAttempt replaced = detail::ReplaceWhole(Path("state"), PartsContent({&x, 1}));
  EXPECT_FALSE(replaced.taken);
  EXPECT_TRUE(Get("state") == awkwardBytes(5000));
  Error err = WriteFile(Path("state"), "new\n");
  fs::permissions(dir_, fs::perms::owner_all);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(Get("state"), "new\n");
}
#endif

#ifdef _WIN32
// A file that another process holds open without letting it be deleted cannot
// be replaced: the new file's bytes are written into it instead, and nothing
// is left beside it.
TEST_F(PlatformFilesTest, WriteFileIntoAFileThatMayNotBeReplaced) {
  for (std::size_t size : {std::size_t{10}, std::size_t{3} << 20}) {
    SCOPED_TRACE(size);
    Put("state", awkwardBytes(5000));
    HANDLE held = ::CreateFileW((dir_ / "state").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const std::string text = awkwardBytes(size);
    Error err = WriteFile(Path("state"), text);
    // The handle held is still on the same file, which now holds the new bytes.
    std::string seen(text.size() + 1, '\0');
    DWORD n = 0;
    EXPECT_TRUE(::ReadFile(held, seen.data(), static_cast<DWORD>(seen.size()), &n, nullptr));
    seen.resize(n);
    ::CloseHandle(held);
    ASSERT_FALSE(err) << err.Message();
    EXPECT_TRUE(seen == text);
    EXPECT_TRUE(Get("state") == text);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
  }
}
#endif

#ifdef __linux__
TEST_F(PlatformFilesTest, WriteFileOverASparseFile) {
  // A file with a hole needs blocks for it; each case ends with the new bytes only.
  for (std::size_t newSize : {std::size_t{10}, std::size_t{3 << 20}, std::size_t{9 << 20}}) {
    SCOPED_TRACE(newSize);
    Put("sparse", "head");
    ASSERT_EQ(::truncate(Path("sparse").c_str(), 6 << 20), 0);
    Error err = WriteFile(Path("sparse"), awkwardBytes(newSize));
    ASSERT_FALSE(err) << err.Message();
    EXPECT_TRUE(Get("sparse") == awkwardBytes(newSize));
  }
}

TEST(PlatformWriteTest, WriteFileReportsAFailedWrite) {
  Error err = WriteFile("/dev/full", "{}");
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "write /dev/full: no space left on device");
}
#endif

TEST_F(PlatformFilesTest, StatPathTellsExistingFromMissing) {
  Put("file", "x");
  fs::create_directory(dir_ / "dir");
  const struct {
    std::string name;
    PathStatus want;
  } cases[] = {
      {"file", PathStatus::kExists},
      {"dir", PathStatus::kExists},
      {"missing", PathStatus::kNotExist},
      {"missing/deeper", PathStatus::kNotExist},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PathQuery q = StatPath(Path(c.name));
    EXPECT_EQ(q.status, c.want);
    EXPECT_FALSE(q.error) << q.error.Message();
  }
}

#ifndef _WIN32
TEST_F(PlatformFilesTest, StatPathFollowsLinks) {
  Put("target", "x");
  ASSERT_EQ(::symlink(Path("target").c_str(), Path("good-link").c_str()), 0);
  ASSERT_EQ(::symlink(Path("gone").c_str(), Path("dangling-link").c_str()), 0);
  EXPECT_EQ(StatPath(Path("good-link")).status, PathStatus::kExists);
  PathQuery q = StatPath(Path("dangling-link"));
  EXPECT_EQ(q.status, PathStatus::kNotExist);
  EXPECT_FALSE(q.error);
}

TEST_F(PlatformFilesTest, StatPathThroughAFileFailsWithTheReason) {
  Put("file", "x");
  std::string path = Path("file/child");
  PathQuery q = StatPath(path);
  EXPECT_EQ(q.status, PathStatus::kFailed);
  ASSERT_TRUE(q.error);
  EXPECT_EQ(q.error.Message(), "stat " + path + ": not a directory");
}
#endif

// Sets an environment variable for the length of a test.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
#ifdef _WIN32
    std::wstring wname(name_.begin(), name_.end());
    std::wstring wvalue = fromUtf8(value).wstring();
    ::_wputenv_s(wname.c_str(), wvalue.c_str());
#else
    ::setenv(name, value.c_str(), 1);
#endif
  }
  ~ScopedEnv() {
#ifdef _WIN32
    ::_putenv_s(name_.c_str(), "");
#else
    ::unsetenv(name_.c_str());
#endif
  }

 private:
  std::string name_;
};

TEST(PlatformEnvTest, GetenvOfUnsetVariableIsEmpty) { EXPECT_EQ(Getenv("OSTRELLE_TEST_NEVER_SET_VARIABLE"), ""); }

TEST(PlatformEnvTest, GetenvReturnsTheValueAsUtf8) {
  const std::string values[] = {"main", "feature/\xC3\xA9t\xC3\xA9-\xE4\xB8\xAD", " padded ", std::string(5000, 'v')};
  for (const std::string& value : values) {
    SCOPED_TRACE(value.substr(0, 40));
    ScopedEnv env("OSTRELLE_TEST_VARIABLE", value);
    EXPECT_EQ(Getenv("OSTRELLE_TEST_VARIABLE"), value);
  }
  EXPECT_EQ(Getenv("OSTRELLE_TEST_VARIABLE"), "");
}

TEST(PlatformTimeTest, ToLocalTimeKeepsTheFractionAndNamesAZone) {
  using namespace std::chrono;
  system_clock::time_point t =
      system_clock::time_point(seconds(1700000000)) + duration_cast<system_clock::duration>(nanoseconds(123456700));
  LocalTime lt = ToLocalTime(t);
  EXPECT_EQ(lt.nanosecond, 123456700);
  EXPECT_FALSE(lt.zone.empty());
  EXPECT_EQ(lt.year, 2023);
  EXPECT_EQ(lt.month, 11);
  EXPECT_GE(lt.day, 14);
  EXPECT_LE(lt.day, 15);
  EXPECT_EQ(lt.second, 20);  // every zone in use is a whole number of minutes away
}

#ifndef _WIN32
// Runs with TZ set to `zone`, restoring the previous zone afterwards.
class PlatformZoneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("TZ");
    hadTz_ = old != nullptr;
    if (hadTz_) oldTz_ = old;
  }
  void TearDown() override {
    if (hadTz_) {
      ::setenv("TZ", oldTz_.c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  void UseZone(const char* zone) {
    ::setenv("TZ", zone, 1);
    ::tzset();
  }

  bool hadTz_ = false;
  std::string oldTz_;
};

TEST_F(PlatformZoneTest, ToLocalTimeBreaksDownInTheZone) {
  using namespace std::chrono;
  const struct {
    const char* tz;
    std::int64_t ns;
    LocalTime want;
  } cases[] = {
      {"UTC0", 1700000000'123456789, {2023, 11, 14, 22, 13, 20, 123456789, "UTC"}},
      {"<+0530>-5:30", 1700000000'000000001, {2023, 11, 15, 3, 43, 20, 1, "+0530"}},
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1688212800'000000005, {2023, 7, 1, 14, 0, 0, 5, "CEST"}},
      {"UTC0", -1'500000000, {1969, 12, 31, 23, 59, 58, 500000000, "UTC"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tz) + " " + std::to_string(c.ns));
    UseZone(c.tz);
    LocalTime lt = ToLocalTime(system_clock::time_point(duration_cast<system_clock::duration>(nanoseconds(c.ns))));
    EXPECT_EQ(lt, c.want);
  }
}
#endif

}  // namespace
}  // namespace ostrelle::platform
