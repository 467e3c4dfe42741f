/*
 * Pins the contents of two fixed text tables: severity words that map to themselves, and messages
 * keyed by exit code. Both are checked for missing and for extra entries, so adding or removing
 * one means changing the test as well.
 */
#include "constants/constants.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace ostrelle::constants {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

TEST(SeverityVocabularyTest, HoldsTheNineWordsEachMappedToItself) {
  const auto& vocabulary = SeverityVocabulary();
  // Together with the nine lookups below, the size shows that there is no tenth word.
  EXPECT_EQ(vocabulary.size(), 9u);
  for (const char* word : {"ALL", "NONE", "BLOCKER", "CRITICAL", "MAJOR", "MINOR", "OK", "TRIVIAL", "UNSPECIFIED"}) {
    SCOPED_TRACE(word);
    auto it = vocabulary.find(word);
    ASSERT_NE(it, vocabulary.end());
    EXPECT_EQ(it->second, word);
  }
  // Keys are upper case only: a lookup needs an upper-cased value.
  EXPECT_EQ(vocabulary.count("major"), 0u);
  EXPECT_EQ(vocabulary.count("HIGH"), 0u);
}

TEST(ExitCodeMessagesTest, HoldsTheSixMessagesUnderDecimalTextKeys) {
  // ElementsAre also checks the order, so the table has to iterate by ascending key.
  EXPECT_THAT(ExitCodeMessages(),
              ElementsAre(Pair("0", "Exit Code: 0 Vandrel execution successfully completed"),
                          Pair("1", "Exit Code: 1 Undefined error, check error logs"),
                          Pair("2", "Exit Code: 2 Error from adapter"),
                          Pair("3", "Exit Code: 3 Failed to shutdown the Vandrel"),
                          Pair("8", "Exit Code: 8 The config option vandrel.break has been set to true"),
                          Pair("9", "Exit Code: 9 Vandrel initialization failed")));
  // "00" and " 0" are absent because keys are compared as text, not as numbers.
  for (const char* code : {"4", "5", "6", "7", "00", " 0"}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(ExitCodeMessages().count(code), 0u);
  }
}

}  // namespace
}  // namespace ostrelle::constants
