/*
 * Exercises the input predicates for blank text, empty lists, vocabulary membership, letters-only
 * text and path existence. The text checks run tables of rows through one function, with a trace
 * that identifies the failing row. Non-ASCII inputs are spelled as UTF-8 byte escapes, so trimming
 * and case mapping are tested on multi-byte characters too. The path checks share a fixture that
 * builds a directory before each test and removes it afterwards. Functions that return a pair give
 * the answer first and an error second.
 */
#include "utility/utility.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "constants/constants.h"

namespace ostrelle::utility {
namespace {

namespace fs = std::filesystem;

TEST(IsEmptyStringTest, TrueOnlyWhenNothingIsLeftAfterTrimming) {
  struct Case {
    const char* value;
    bool empty;
  };
  const Case cases[] = {
      {"", true},
      {"   ", true},
      {"\t\n", true},
      {"\v\f\r", true},
      {"\xC2\x85", true},                   // U+0085
      {"\xC2\xA0", true},                   // U+00A0 no-break space
      {"\xE3\x80\x80", true},               // U+3000 ideographic space
      {"\xE2\x80\xA8 \xE2\x80\x8A", true},  // U+2028, U+200A
      {" a ", false},
      {"\xE2\x80\x8B", false},  // U+200B zero-width space is not white space
      {"\xC2\xA0x\xC2\xA0", false},
  };
  for (const Case& c : cases) {
    // Printing through gtest escapes tabs and line breaks, so rows that all look blank can be told
    // apart in a failure.
    SCOPED_TRACE(testing::PrintToString(c.value));
    EXPECT_EQ(IsEmptyString(c.value), c.empty);
  }
}

TEST(IsEmptyArrayTest, LooksAtTheNumberOfElementsOnly) {
  EXPECT_TRUE(IsEmptyArray({}));
  // One empty string already makes the list non-empty, because elements are counted and not
  // inspected.
  EXPECT_FALSE(IsEmptyArray({""}));
  EXPECT_FALSE(IsEmptyArray({"   ", ""}));
}

TEST(ValidInputValuesTest, TrimsAndUpperCasesEachValueBeforeTheLookup) {
  struct Case {
    std::vector<std::string> values;
    bool valid;
  };
  // An empty list is valid because no value fails the lookup, while one unknown value fails the
  // list wherever it stands. " minor" becomes "MINOR" and is found; "MA JOR" keeps its inner space
  // and is not. The blocker literal is split because the hex escape would otherwise take the b as
  // another digit.
  const Case cases[] = {
      {{" minor", "Ok", "unspecified "}, true},
      {{"major", "Critical"}, true},
      {{"\xC2\xA0"
        "blocker\t\n",
        "\xE3\x80\x80trivial"},
       true},
      {{}, true},
      {{"HIGH"}, false},
      {{"HIGH", "MAJOR"}, false},
      {{"MAJOR", "HIGH"}, false},
      {{"MAJOR", "MINOR", "high"}, false},
      {{""}, false},
      {{"MA JOR"}, false},
      {{"MAJOR,MINOR"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.values));
    EXPECT_EQ(ValidInputValues(c.values, constants::SeverityVocabulary()), c.valid);
  }
}

TEST(ValidInputValuesTest, UsesUnicodeCaseMapping) {
  // Only the keys take part in the lookup, so the mapped values can stay empty. "ete" becomes
  // "ETE", which differs from the accented key: case is mapped but accents are kept.
  const std::map<std::string, std::string> vocabulary = {{"\xC3\x89T\xC3\x89", ""}, {"\xCE\xA9MEGA", ""}};
  EXPECT_TRUE(ValidInputValues({"\xC3\xA9t\xC3\xA9"}, vocabulary));  // été -> ÉTÉ
  EXPECT_TRUE(ValidInputValues({" \xCF\x89mega"}, vocabulary));      // ωmega -> ΩMEGA
  EXPECT_FALSE(ValidInputValues({"ete"}, vocabulary));
}

TEST(IsAlphabeticStringTest, OneOrMoreAsciiLettersAfterTrimming) {
  struct Case {
    const char* value;
    bool alphabetic;
  };
  // Trimming removes white space at the ends only: "SAST\n" passes, while the break inside
  // "SAST\nSCA" remains and fails.
  const Case cases[] = {
      {"SAST", true},
      {" sca", true},
      {"\tDast\xE3\x80\x80", true},
      {"x", true},
      {"", false},
      {"   ", false},
      {"\t\n", false},
      {"SAST1", false},
      {"SA-ST", false},
      {"SA_ST", false},
      {"SAST,SCA", false},
      {"SA ST", false},
      {"caf\xC3\xA9", false},  // é is a letter, but not one of A-Z or a-z
      {"\xC3\xA9", false},
      {"SAST\n", true},
      {"SAST\nSCA", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.value));
    auto [alphabetic, err] = IsAlphabeticString(c.value);
    EXPECT_EQ(alphabetic, c.alphabetic);
    // Text that does not match is an ordinary false, not an error.
    EXPECT_FALSE(err);
  }
}

class IsPathExistsTest : public testing::Test {
 protected:
  void SetUp() override {
    // The tick count makes a clash with a directory left by another test or run unlikely.
    auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    dir_ = fs::temp_directory_path() / ("ostrelle-utility-" + std::to_string(stamp));
    fs::create_directories(dir_ / "sub");
    std::ofstream(dir_ / "file.txt") << "x";
  }
  void TearDown() override {
    // The error_code overload keeps a failed removal from throwing out of the teardown.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string path(const char* name) const { return (dir_ / name).string(); }

  fs::path dir_;
};

TEST_F(IsPathExistsTest, FilesAndDirectoriesExistAndNothingIsNoError) {
  struct Case {
    std::string path;
    bool exists;
  };
  const Case cases[] = {
      {dir_.string(), true},           {path("sub"), true}, {path("file.txt"), true}, {path("missing"), false},
      {path("missing/deeper"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto [exists, err] = IsPathExists(c.path);
    EXPECT_EQ(exists, c.exists);
    EXPECT_FALSE(err) << err.Message();
  }
}

TEST_F(IsPathExistsTest, RelativePathIsTakenFromTheCurrentDirectory) {
  // The current directory belongs to the whole process, so the answers are stored first and the
  // old directory is restored before anything is checked or the fixture deletes dir_.
  fs::path saved = fs::current_path();
  fs::current_path(dir_);
  bool file = IsPathExists("file.txt").first;
  bool sub = IsPathExists("sub").first;
  bool missing = IsPathExists("missing").first;
  fs::current_path(saved);
  EXPECT_TRUE(file);
  EXPECT_TRUE(sub);
  EXPECT_FALSE(missing);
}

#ifndef _WIN32
TEST_F(IsPathExistsTest, LinksAreFollowed) {
  fs::create_symlink(dir_ / "file.txt", dir_ / "to-file");
  fs::create_directory_symlink(dir_ / "sub", dir_ / "to-sub");
  // The link itself is a directory entry, but the answer concerns its target, so this counts as
  // missing without an error.
  fs::create_symlink(dir_ / "nothing", dir_ / "dangling");
  EXPECT_TRUE(IsPathExists(path("to-file")).first);
  EXPECT_TRUE(IsPathExists(path("to-sub")).first);
  auto [exists, err] = IsPathExists(path("dangling"));
  EXPECT_FALSE(exists);
  EXPECT_FALSE(err) << err.Message();
}

TEST_F(IsPathExistsTest, OtherFailuresAreReturned) {
  // A regular file used as a directory fails with "not a directory", not "no such file".
  auto [exists, err] = IsPathExists(path("file.txt/child"));
  EXPECT_FALSE(exists);
  // ASSERT stops here if no error is set, so the message is read only from a real one.
  ASSERT_TRUE(err);
  EXPECT_NE(err.Message().find("file.txt/child"), std::string::npos) << err.Message();
}
#endif

}  // namespace
}  // namespace ostrelle::utility
