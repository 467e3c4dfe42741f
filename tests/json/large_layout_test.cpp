// Long lists of raw values laid out ahead on worker threads: the same bytes
// and the same errors as the plain writer.
#include "json/large_layout.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "json/json.h"

namespace ostrelle::json {
namespace {

struct Lists {
  std::map<std::string, std::vector<Raw>> Before;
  std::vector<Raw> Raws;
  std::vector<std::vector<Raw>> Nested;
  std::map<std::string, std::vector<Raw>> ByName;
  static constexpr std::string_view TypeText = "test.Lists";
  static constexpr auto Fields() {
    return std::tuple{
        Field("Before", &Lists::Before, "before,omitempty"), Field("Raws", &Lists::Raws, "raws,omitempty"),
        Field("Nested", &Lists::Nested, "nested,omitempty"), Field("ByName", &Lists::ByName, "byName,omitempty")};
  }
};

// Lists with at least kFrom bytes of raw text are laid out ahead, in batches
// of about kBatch bytes: many batches from a small document.
constexpr std::size_t kFrom = 4000;
constexpr std::size_t kBatch = 300;

class ParallelLayoutTest : public ::testing::Test {
 protected:
  ParallelLayoutTest() {
    large_.layout = {kFrom, kBatch};
    large_.tally = &tally_;
  }

  // An entry of `size` bytes at least as the writer lays it out at `depth`.
  static std::string inForm(std::size_t depth, std::size_t size, int n) {
    const std::string in(2 * (depth + 1), ' ');
    const std::string name = std::to_string(n) + "\\u00e9" + std::string(size > 40 ? size - 40 : 1, 'x');
    return "{\n" + in + "\"name\": \"" + name + "\",\n" + in + "\"on\": [\n" + in + "  true\n" + in + "]\n" +
           std::string(2 * depth, ' ') + "}";
  }
  // An entry not in the written form at any depth.
  static std::string unformed(std::size_t size, int n) {
    return "{ \"name\" :\"<&" + std::to_string(n) + std::string(size > 20 ? size - 20 : 1, 'y') + "\",\"v\":\t[1,2]}";
  }
  // A list of `entries` as it stands in a document, its elements at `depth`.
  static std::string list(const std::vector<std::string>& entries, std::size_t depth) {
    if (entries.empty()) return "[]";
    std::string s = "[";
    for (std::size_t i = 0; i < entries.size(); ++i) s += (i ? ",\n" : "\n") + std::string(2 * depth, ' ') + entries[i];
    return s + "\n" + std::string(2 * (depth - 1), ' ') + "]";
  }

  // The text EncodeIndentedTo hands over, its pieces inside `document` in
  // `viewed`, with the lists laid out ahead counted in `tally_`.
  std::string streamed(const Lists& value, std::string_view document, std::size_t* viewed, Error* error) {
    std::string all;
    *viewed = 0;
    *error = EncodeIndentedTo(
        value,
        [&](std::string_view piece) {
          EXPECT_FALSE(piece.empty());
          all += piece;
          if (piece.data() >= document.data() && piece.data() + piece.size() <= document.data() + document.size())
            ++*viewed;
        },
        large_);
    return all;
  }

  LargeTally tally_;
  LargeSettings large_;
};

std::size_t rawBytes(const std::vector<std::string>& entries) {
  std::size_t n = 0;
  for (const std::string& e : entries) n += e.size();
  return n;
}

TEST_F(ParallelLayoutTest, GivesThePlainWritersBytes) {
  std::vector<std::string> inFormAt2, mixed, shortBetween, inFormAt3;
  for (int i = 0; i < 60; ++i) inFormAt2.push_back(inForm(2, 100 + i % 7 * 30, i));
  for (int i = 0; i < 80; ++i) mixed.push_back(i / 3 % 2 ? unformed(90, i) : inForm(2, 120, i));
  for (int i = 0; i < 200; ++i) shortBetween.push_back(i % 5 ? std::to_string(i) : inForm(2, 150, i));
  for (int i = 0; i < 50; ++i) inFormAt3.push_back(i % 9 ? inForm(3, 100, i) : unformed(100, i));
  // Just below, at and just above the threshold: the last entry tops up the list's raw text.
  auto sized = [](std::size_t total) {
    std::vector<std::string> entries;
    for (int i = 0; rawBytes(entries) + 300 < total; ++i)
      entries.push_back(i % 2 ? unformed(150, i) : inForm(2, 150, i));
    const std::size_t rest = total - rawBytes(entries);
    entries.push_back("\"" + std::string(rest - 2, 'z') + "\"");
    return entries;
  };
  struct Case {
    std::string name;
    std::string doc;
    std::size_t listsAhead;
    std::size_t viewed;  // pieces handed over from the document; npos: not checked
  };
  const std::size_t any = std::string::npos;
  const Case cases[] = {
      {"just below the threshold", "{\"raws\": " + list(sized(kFrom - 1), 1) + "}", 0, any},
      {"at the threshold", "{\"raws\": " + list(sized(kFrom), 1) + "}", 1, any},
      {"just above the threshold", "{\"raws\": " + list(sized(kFrom + 1), 1) + "}", 1, any},
      {"all in form: one run over every batch", "{\n  \"raws\": " + list(inFormAt2, 2) + "\n}", 1, 1},
      {"runs in form and laid out anew taking turns", "{\n  \"raws\": " + list(mixed, 2) + "\n}", 1, any},
      {"short entries copied between entries in form", "{\n  \"raws\": " + list(shortBetween, 2) + "\n}", 1, 1},
      {"lists in a list, deeper", "{\n  \"nested\": [\n    [],\n    " + list(inFormAt3, 3) + ",\n    [\"a\"]\n  ]\n}",
       1, any},
      {"lists in a map, and an empty one",
       "{\"byName\": {\"a\": " + list(mixed, 3) + ", \"b\": [], \"c\": " + list(inFormAt3, 3) + "}, \"raws\": []}", 2,
       any},
      // The list of a member is laid out ahead from the start; one met before it waits for no worker.
      {"a long list met while a later one is laid out ahead",
       "{\"before\": {\"a\": " + list(mixed, 3) + "}, \"raws\": " + list(inFormAt2, 2) + "}", 1, any},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Document document;
    ASSERT_FALSE(document.Parse(c.doc));
    Lists viewed, copied;
    ASSERT_FALSE(document.Decode(viewed));
    ASSERT_FALSE(Decode(c.doc, copied));
    Result<std::string> plain = EncodeIndented(copied);
    ASSERT_TRUE(plain.ok());
    const std::size_t before = tally_.listsLaidOutAhead;
    std::size_t pieces = 0;
    Error e;
    const std::string text = streamed(viewed, document.Text(), &pieces, &e);
    EXPECT_FALSE(e) << e.Message();
    EXPECT_EQ(tally_.listsLaidOutAhead - before, c.listsAhead);
    EXPECT_TRUE(text == *plain) << text;
    if (c.viewed != any) {
      EXPECT_EQ(pieces, c.viewed);
    }
  }
}

TEST_F(ParallelLayoutTest, FailsOnTheFirstInvalidValueAsThePlainWriter) {
  struct Case {
    std::string name;
    std::vector<std::size_t> bad;  // the entries that are not JSON
  };
  const Case cases[] = {
      {"in the middle", {57}},
      {"the first and a later one", {0, 90}},
      {"the last", {119}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Lists value;
    for (int i = 0; i < 120; ++i) value.Raws.emplace_back(unformed(100, i));
    for (std::size_t at : c.bad) value.Raws[at] = Raw("{\"at\": " + std::to_string(at) + ",]");
    Result<std::string> plain = EncodeIndented(value);
    ASSERT_FALSE(plain.ok());
    const std::size_t before = tally_.listsLaidOutAhead;
    std::size_t pieces = 0;
    Error e;
    streamed(value, {}, &pieces, &e);
    EXPECT_EQ(tally_.listsLaidOutAhead - before, 1u);
    ASSERT_TRUE(e);
    EXPECT_EQ(e.Message(), plain.error().Message());
    // The same list, valid again, is written whole by the same workers' code.
    for (std::size_t at : c.bad) value.Raws[at] = Raw("[" + std::to_string(at) + "]");
    Result<std::string> fixed = EncodeIndented(value);
    ASSERT_TRUE(fixed.ok());
    EXPECT_TRUE(streamed(value, {}, &pieces, &e) == *fixed);
    EXPECT_FALSE(e);
  }
}

}  // namespace
}  // namespace ostrelle::json
