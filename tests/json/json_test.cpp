// The JSON codec: syntax check, decoding into declared records, the written form.
#include "json/json.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#if defined(__linux__)
#include <fcntl.h>
#include <unistd.h>
#endif

#include "json/layout_reference.h"
#include "json/position.h"
#include "json/validate.h"
#include "platform/helpers.h"
#include "support/process.h"

namespace ostrelle::json {
namespace {

// A record for the codec: TypeText names it in descriptions and Fields() ties each member to its
// key. Both members are omitempty, so a default Inner is written as {}.
struct Inner {
  std::string Name;
  std::int64_t Count = 0;
  static constexpr std::string_view TypeText = "test.Inner";
  static constexpr auto Fields() {
    return std::tuple{Field("Name", &Inner::Name, "name,omitempty"), Field("Count", &Inner::Count, "count,omitempty")};
  }
};

// Has one member for each kind of value that the tests decode: text, flag, integer, list, record,
// map, pointer and raw values. Text and Flag lack omitempty and are written even when empty. The
// tag "-" keeps Hidden out of reading and writing, and the empty tag makes Untagged go by its
// member name. The order in Fields() is the order of the written text and of the positions checked
// in DescribesMembersFromTheDeclaration.
struct Doc {
  std::string Text;
  bool Flag = false;
  std::int64_t Number = 0;
  std::vector<std::string> List;
  Inner Nested;
  std::map<std::string, Inner> Map;
  // Null stands for an absent value and is left out of the text. A pointer to an empty Inner is
  // written as {}, so the two states stay apart in JSON. This member also makes Doc movable but
  // not copyable.
  std::unique_ptr<Inner> Ref;
  std::vector<Raw> Raws;
  std::string Hidden;
  std::string Untagged;
  static constexpr std::string_view TypeText = "test.Doc";
  static constexpr auto Fields() {
    return std::tuple{Field("Text", &Doc::Text, "text"),
                      Field("Flag", &Doc::Flag, "flag"),
                      Field("Number", &Doc::Number, "number,omitempty"),
                      Field("List", &Doc::List, "list,omitempty"),
                      Field("Nested", &Doc::Nested, "nested,omitempty"),
                      Field("Map", &Doc::Map, "map,omitempty"),
                      Field("Ref", &Doc::Ref, "ref,omitempty"),
                      Field("Raws", &Doc::Raws, "raws,omitempty"),
                      Field("Hidden", &Doc::Hidden, "-"),
                      Field("Untagged", &Doc::Untagged, "")};
  }
};

// The two keys differ only in case, so which member takes a key depends on whether an exact match
// goes before a folded one.
struct Both {
  std::string Lower, Upper;
  static constexpr std::string_view TypeText = "test.Both";
  static constexpr auto Fields() {
    return std::tuple{Field("Lower", &Both::Lower, "key"), Field("Upper", &Both::Upper, "KEY")};
  }
};

// Whether the valid JSON text `raw` is exactly what the writer lays out for it at `depth`.
bool standsInForm(std::string_view raw, std::size_t depth) {
  // LayOutRawInto appends the layout only when it differs from `raw`, and returns true without
  // touching its output when they are equal. Here the answer is all that counts, so the appended
  // text is dropped.
  std::string differs;
  return detail::LayOutRawInto(differs, raw, depth);
}

std::string encode(const Doc& d) {
  Result<std::string> r = EncodeIndented(d);
  EXPECT_TRUE(r.ok()) << r.error().Message();
  return r.ok() ? *r : std::string();
}

// What the streaming encoder hands over: the whole text, and the pieces that
// lie inside `document` (raw values handed over without a copy).
struct Streamed {
  std::string text;
  std::vector<std::string_view> viewed;
};
template <class T>
Streamed encodeStreamed(const T& value, std::string_view document = {}) {
  Streamed s;
  // The pieces arrive in the order of the text, so appending them one after another must give the
  // whole encoding.
  Error e = EncodeIndentedTo(value, [&](std::string_view piece) {
    EXPECT_FALSE(piece.empty());
    s.text += piece;
    // A piece counts as handed over without a copy only if both its ends lie within the document.
    // The views kept in `viewed` point into the caller's document, which must live as long as they
    // are used. With the default empty document none is collected.
    if (!document.empty() && piece.data() >= document.data() &&
        piece.data() + piece.size() <= document.data() + document.size()) {
      s.viewed.push_back(piece);
    }
  });
  EXPECT_FALSE(e) << e.Message();
  return s;
}

TEST(JsonValidate, AcceptsAndRejectsDocuments) {
  // An accepted document has an empty message, so `message` can be compared in every case. In the
  // messages columns count from 1 and offsets from 0: in [1,] the bracket at column 4 has offset
  // 3.
  struct Case {
    std::string doc;
    bool ok;
    std::string message;  // the whole error message
  };
  // The number grammar decides where an error falls. In 01 the 0 is already a whole number, so the
  // fault is the 1 at offset 1, found after the end of the value, whereas 1. is a number that has
  // begun and is cut off.
  const Case cases[] = {
      {"{}", true, ""},
      {" \t\r\n[1, -0.5e+3, \"a\\u00e9\\n\", true, false, null, {\"k\": []}] ", true, ""},
      {"", false, "the file is empty: expected a JSON value"},
      {"   \n", false, "the file holds only white space: expected a JSON value"},
      {"{\"a\":1", false,
       "unexpected end of the file at line 1, column 7 (offset 6); not closed: the object opened at line 1, column 1"},
      {"{\"a\":\"x", false,
       "unexpected end of the file at line 1, column 8 (offset 7), inside the string that begins at line 1, column 6; "
       "not closed: the object opened at line 1, column 1"},
      {"[1,]", false,
       "invalid JSON at line 1, column 4 (offset 3): expected a value, found ']' (JSON has no comma after the last "
       "member or element)"},
      {"{\"a\" 1}", false, "invalid JSON at line 1, column 6 (offset 5): expected ':' after the object key, found '1'"},
      {"{\"a\":1 \"b\":2}", false,
       "invalid JSON at line 1, column 8 (offset 7): expected ',' or '}' after an object member, found '\"'"},
      {"{1:2}", false,
       "invalid JSON at line 1, column 2 (offset 1): expected an object key in double quotes, found '1'"},
      {"[1 2]", false,
       "invalid JSON at line 1, column 4 (offset 3): expected ',' or ']' after an array element, found '2'"},
      {"{} {}", false,
       "invalid JSON at line 1, column 4 (offset 3): expected the end of the file after the top-level value, found "
       "'{'"},
      {"01", false,
       "invalid JSON at line 1, column 2 (offset 1): expected the end of the file after the top-level value, found "
       "'1'"},
      {"1.", false,
       "unexpected end of the file at line 1, column 3 (offset 2), inside the number that begins at line 1, column 1"},
      {"1.x", false,
       "invalid JSON at line 1, column 3 (offset 2): expected a digit after the decimal point, found 'x'"},
      {"1e", false,
       "unexpected end of the file at line 1, column 3 (offset 2), inside the number that begins at line 1, column 1"},
      {"1e+x", false, "invalid JSON at line 1, column 4 (offset 3): expected a digit in the exponent, found 'x'"},
      {"-x", false, "invalid JSON at line 1, column 2 (offset 1): expected a digit after '-', found 'x'"},
      {"tru", false,
       "unexpected end of the file at line 1, column 4 (offset 3), inside the literal true that begins at line 1, "
       "column 1"},
      {"trUe", false, "invalid JSON at line 1, column 3 (offset 2): expected 'u' in the literal true, found 'U'"},
      {"\"a\x01\"", false,
       "invalid JSON at line 1, column 3 (offset 2): found the control character U+0001 in a string, which JSON "
       "allows only as the escape \\u0001"},
      {"\"\\x\"", false,
       "invalid JSON at line 1, column 3 (offset 2): expected one of \" \\ / b f n r t u after a backslash in a "
       "string, found 'x'"},
      {"\"\\u12G4\"", false,
       "invalid JSON at line 1, column 6 (offset 5): expected a hexadecimal digit in a \\u escape, found 'G'"},
      {"\"\xff\xfe\"", true, ""},  // invalid UTF-8 is read, not refused
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doc);
    Error e = Validate(c.doc);
    // An Error converts to true when it holds an error, so !e means that the document was
    // accepted.
    EXPECT_EQ(!e, c.ok) << e.Message();
    EXPECT_EQ(e.Message(), c.message);
  }
}

// A syntax error says where it is, by line, column (in characters) and offset,
// what was expected there and what was found; a file that is not UTF-8 says
// what it is and how to save it; an end of the file says where it came and
// what was left open.
TEST(JsonValidate, ErrorsSayWhereAndWhy) {
  struct Case {
    std::string name;
    std::string doc;
    std::string message;
  };
  // The advice that ends the messages about encodings. Every encoding case below expects it, and
  // the syntax errors do not.
  const std::string fix = ": save the file as UTF-8 without a byte order mark";
  // {"a": 1} in UTF-16 and UTF-32, little and big endian.
  auto wide = [](std::size_t width, bool little) {
    // Writes each ASCII character as one unit of `width` bytes, all zero but one. The character
    // goes first in little endian and last in big endian, so '{' in two bytes becomes 7B 00 or 00
    // 7B.
    std::string out;
    for (char c : std::string("{\"a\": 1}")) {
      std::string unit(width, '\0');
      unit[little ? 0 : width - 1] = c;
      out += unit;
    }
    return out;
  };
  // Texts with NUL bytes in their own literals are built with an explicit length, since a plain
  // literal would end at the first NUL. The UTF-32 little endian mark FF FE 00 00 begins with the
  // UTF-16 mark FF FE, so the longer one has to win. In the "columns in characters" case the comma
  // is the 15th character but stands at offset 17, because the accented letter takes two bytes and
  // the euro sign three.
  const Case cases[] = {
      // Encodings.
      {"UTF-8 with a byte order mark", "\xEF\xBB\xBF{\"a\": 1}",
       "the file starts with a UTF-8 byte order mark (EF BB BF), which JSON does not allow" + fix},
      {"UTF-8 with a byte order mark only", "\xEF\xBB\xBF",
       "the file starts with a UTF-8 byte order mark (EF BB BF), which JSON does not allow" + fix},
      {"UTF-16 LE with a mark", "\xFF\xFE" + wide(2, true),
       "the file is UTF-16 little endian with a byte order mark (FF FE), not UTF-8" + fix},
      {"UTF-16 BE with a mark", "\xFE\xFF" + wide(2, false),
       "the file is UTF-16 big endian with a byte order mark (FE FF), not UTF-8" + fix},
      {"UTF-16 LE without a mark", wide(2, true),
       "the file is UTF-16 little endian (without a byte order mark), not UTF-8" + fix},
      {"UTF-16 BE without a mark", wide(2, false),
       "the file is UTF-16 big endian (without a byte order mark), not UTF-8" + fix},
      {"UTF-16 LE, white space first", std::string(" \0\n\0", 4) + wide(2, true),
       "the file is UTF-16 little endian (without a byte order mark), not UTF-8" + fix},
      {"UTF-32 LE with a mark", std::string("\xFF\xFE\0\0", 4) + wide(4, true),
       "the file is UTF-32 little endian with a byte order mark (FF FE 00 00), not UTF-8" + fix},
      {"UTF-32 BE with a mark", std::string("\0\0\xFE\xFF", 4) + wide(4, false),
       "the file is UTF-32 big endian with a byte order mark (00 00 FE FF), not UTF-8" + fix},
      {"UTF-32 LE without a mark", wide(4, true),
       "the file is UTF-32 little endian (without a byte order mark), not UTF-8" + fix},
      {"UTF-32 BE without a mark", wide(4, false),
       "the file is UTF-32 big endian (without a byte order mark), not UTF-8" + fix},
      // Lines and columns: line feeds, carriage return and line feed pairs, lone carriage returns.
      {"line feeds", "{\n  \"a\": 1,\n  \"b\": x\n}",
       "invalid JSON at line 3, column 8 (offset 19): expected a value, found 'x'"},
      {"CRLF", "{\r\n  \"a\": 1,\r\n  \"b\": x\r\n}",
       "invalid JSON at line 3, column 8 (offset 21): expected a value, found 'x'"},
      {"lone carriage returns", "{\r  \"a\": 1,\r  \"b\": x\r}",
       "invalid JSON at line 3, column 8 (offset 19): expected a value, found 'x'"},
      {"CRLF at the end", "{\r\n  \"a\": [1,\r\n",
       "unexpected end of the file at line 3, column 1 (offset 15); not closed: the array opened at line 2, column 8 "
       "and the object opened at line 1, column 1"},
      {"columns in characters", "{\"caf\xC3\xA9 \xE2\x82\xAC\": tru,",
       "invalid JSON at line 1, column 15 (offset 17): expected 'e' in the literal true, found ','"},
      {"a tab is one column", "[\t\t1 2]",
       "invalid JSON at line 1, column 6 (offset 5): expected ',' or ']' after an array element, found '2'"},
      // What was found.
      {"single quotes", "{'a': 1}",
       "invalid JSON at line 1, column 2 (offset 1): expected an object key in double quotes, found a single quote "
       "(JSON takes double quotes)"},
      {"a comma after the last member", "{\"a\": 1,\n}",
       "invalid JSON at line 2, column 1 (offset 9): expected an object key in double quotes, found '}' (JSON has no "
       "comma after the last member or element)"},
      {"typographic quotes", "[\xE2\x80\x9Cx\xE2\x80\x9D]",
       "invalid JSON at line 1, column 2 (offset 1): expected a value, found '\xE2\x80\x9C' (U+201C)"},
      {"a byte that is not UTF-8", "[\xFF]",
       "invalid JSON at line 1, column 2 (offset 1): expected a value, found the byte 0xFF, which is not UTF-8"},
      {"a line break in a string", "{\"a\": \"one\ntwo\"}",
       "invalid JSON at line 1, column 11 (offset 10): found the control character U+000A in a string, which JSON "
       "allows only as the escape \\n"},
      {"a NUL byte", std::string("[1,\0]", 5),
       "invalid JSON at line 1, column 4 (offset 3): expected a value, found the control character U+0000"},
      // What was open at the end.
      {"inside a key", "{\"data\": {\"ke",
       "unexpected end of the file at line 1, column 14 (offset 13), inside the string that begins at line 1, column "
       "11; not closed: the object opened at line 1, column 10 and the object opened at line 1, column 1"},
      {"after a colon", "{\"a\":\n",
       "unexpected end of the file at line 2, column 1 (offset 6); not closed: the object opened at line 1, column 1"},
      {"inside a literal in an array", "[nul",
       "unexpected end of the file at line 1, column 5 (offset 4), inside the literal null that begins at line 1, "
       "column 2; not closed: the array opened at line 1, column 1"},
      {"three open", "[[[",
       "unexpected end of the file at line 1, column 4 (offset 3); not closed: the array opened at line 1, column 3, "
       "the array opened at line 1, column 2 and the array opened at line 1, column 1"},
      {"more than three open", "{\"a\": [{\"b\": [[",
       "unexpected end of the file at line 1, column 16 (offset 15); not closed: the array opened at line 1, column "
       "15, the array opened at line 1, column 14, the object opened at line 1, column 8 and 2 more around them"},
      {"brackets in strings are no containers", "[\"[{\\\"\", {\"}\": \"]\"",
       "unexpected end of the file at line 1, column 19 (offset 18); not closed: the object opened at line 1, column "
       "10 and the array opened at line 1, column 1"},
  };
  // Both entry points get the same document and must give identical text, so a change of wording
  // in one has to be made for the other.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Validate(c.doc).Message(), c.message);
    // The same words from the path a state file takes.
    detail::ContainerIndex index;
    EXPECT_EQ(detail::ValidateAndIndex(c.doc, index).Message(), c.message);
  }
}

// A raw value handed over by the program is checked at the save in the words
// the check has always given.
TEST(JsonValidate, RawValuesKeepTheirWords) {
  const struct {
    std::string text, message;
  } cases[] = {
      {"{\"a\": 1}", ""},
      {"not json", "invalid character 'o' in literal null (expecting 'u') at offset 1"},
      {"{not json", "invalid character 'n' looking for beginning of object key string at offset 1"},
      {"[1,]", "invalid character ']' looking for beginning of value at offset 3"},
      {"\xEF\xBB\xBF{}", "invalid character '\\xef' looking for beginning of value at offset 0"},
      {"{\"a\": ", "unexpected end of JSON input"},
      {"", "unexpected end of JSON input"},
      {std::string(kMaxDepth + 1, '['), "exceeded max depth"},
  };
  // The trace shows at most 20 characters, because the last case consists of kMaxDepth + 1
  // brackets.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 20));
    EXPECT_EQ(detail::ValidateRawValue(c.text).Message(), c.message);
  }
}

TEST(JsonValidate, BoundsNestingWithoutRecursion) {
  // The limit is inclusive: kMaxDepth open arrays pass and one more fails. Both texts are closed
  // properly below, so depth is the only thing wrong with the second.
  std::string ok(kMaxDepth, '['), deep(kMaxDepth + 1, '[');
  ok += std::string(kMaxDepth, ']');
  deep += std::string(kMaxDepth + 1, ']');
  EXPECT_FALSE(Validate(ok));
  // The error points at the first bracket beyond the limit. With 10000 levels allowed that is the
  // 10001st character, at offset 10000.
  const std::string tooDeep =
      "invalid JSON at line 1, column 10001 (offset 10000): arrays and objects nested more than 10000 deep";
  EXPECT_EQ(Validate(deep).Message(), tooDeep);
  // A hostile document far deeper than the limit is refused, not overflowing the stack.
  std::string hostile(5'000'000, '[');
  // The message is the same as for one level too many, since checking ends at the bracket that
  // exceeds the limit, however many follow it.
  EXPECT_EQ(Validate(hostile).Message(), tooDeep);
  Doc d;
  EXPECT_TRUE(Decode("{\"raws\": [" + std::string(20000, '{'), d));
}

TEST(JsonDecode, FillsMembersAndKeepsTheRest) {
  Doc d;
  d.Text = "kept";
  // Set to show that a nested object is decoded into the existing record: the document gives only
  // nested.name, so Count must still be 7 afterwards.
  d.Nested.Count = 7;
  // The unknown key is passed over together with all that is nested in it. "Hidden" and "-" match
  // no member, because the tag "-" takes the member out altogether, while "Untagged" is found by
  // its member name.
  ASSERT_FALSE(Decode(R"({"flag": true, "number": -42, "list": ["a", "b"], "nested": {"name": "n"},
                          "unknown": {"deep": [1, 2, {"x": null}]}, "Hidden": "no", "-": "no", "Untagged": "u"})",
                      d));
  EXPECT_EQ(d.Text, "kept");
  EXPECT_TRUE(d.Flag);
  EXPECT_EQ(d.Number, -42);
  EXPECT_EQ(d.List, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(d.Nested.Name, "n");
  EXPECT_EQ(d.Nested.Count, 7);
  EXPECT_EQ(d.Hidden, "");
  EXPECT_EQ(d.Untagged, "u");
}

TEST(JsonDecode, MatchesKeysExactlyThenByCaseFolding) {
  Both b;
  // Lower is declared first, so if folding were tried before an exact match, "KEY" would end up
  // there and Upper would stay empty.
  ASSERT_FALSE(Decode(R"({"KEY": "upper", "kEy": "folded", "key": "lower"})", b));
  EXPECT_EQ(b.Upper, "upper");
  EXPECT_EQ(b.Lower, "lower");  // "kEy" went to the first folding match, then "key" replaced it

  // Keys are compared after their escapes are resolved, so the key spelled with an escaped g still
  // finds Flag. The key made of the Kelvin sign alone folds to k, which names no member of Doc,
  // and its value is ignored.
  Doc d;
  // Unicode folding: the Kelvin sign folds to k, long s to s.
  ASSERT_FALSE(
      Decode("{\"TEXT\": \"t\", \"Fla\\u0067\": true, \"ne\xc5\xbfted\": {\"NAME\": \"x\"}, "
             "\"\xe2\x84\xaa\": 1}",
             d));
  EXPECT_EQ(d.Text, "t");
  EXPECT_TRUE(d.Flag);
  EXPECT_EQ(d.Nested.Name, "x");
}

TEST(JsonDecode, RepeatedKeysDecodeAgain) {
  Doc d;
  ASSERT_FALSE(Decode(R"({"list": ["a"], "LIST": ["b", "c"], "nested": {"name": "n"}, "Nested": {"count": 2},
                          "map": {"x": {"name": "1"}}, "map": {"y": {"name": "2"}}, "text": "a", "Text": "b"})",
                      d));
  // What a repeated key does depends on the kind of member. A list is replaced and a text
  // overwritten, while a record and a map are merged: Nested ends with a name from the first
  // object and a count from the second, and Map holds both x and y.
  EXPECT_EQ(d.List, (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(d.Nested.Name, "n");
  EXPECT_EQ(d.Nested.Count, 2);
  EXPECT_EQ(d.Map.size(), 2u);
  EXPECT_EQ(d.Text, "b");
}

TEST(JsonDecode, NullLeavesPlainValuesAndEmptiesContainers) {
  Doc d;
  d.Text = "t";
  d.Flag = true;
  d.Number = 3;
  d.List = {"x"};
  d.Map["k"] = {};
  d.Ref = std::make_unique<Inner>();
  d.Nested.Name = "n";
  // Null has two meanings here. Text, flag, number and record are left as they were, whereas list,
  // map and pointer are emptied. Every member is set beforehand so that the two can be told apart.
  ASSERT_FALSE(Decode(R"({"text": null, "flag": null, "number": null, "list": null, "map": null, "ref": null,
                          "nested": null})",
                      d));
  EXPECT_EQ(d.Text, "t");
  EXPECT_TRUE(d.Flag);
  EXPECT_EQ(d.Number, 3);
  EXPECT_TRUE(d.List.empty());
  EXPECT_TRUE(d.Map.empty());
  EXPECT_EQ(d.Ref, nullptr);
  EXPECT_EQ(d.Nested.Name, "n");
}

TEST(JsonDecode, ReportsTheFirstKindErrorAndDecodesOn) {
  // Each message names the value by its path from the top, with [i] for a list index and ["..."]
  // for a map key that cannot stand as a plain name, such as "a b".
  struct Case {
    std::string doc;
    std::string message;
  };
  // The place of the value as a path of keys and indexes, its position, and the JSON kinds.
  const Case cases[] = {
      {R"({"text": 1, "flag": true})",
       "the value of text at line 1, column 10 (offset 9) has the wrong type: expected a string, found a number"},
      {R"({"flag": "yes"})",
       "the value of flag at line 1, column 10 (offset 9) has the wrong type: expected true or false, found a string"},
      {R"({"number": 1.0})",
       "the value of number at line 1, column 12 (offset 11) has the wrong type: expected an integer, found the "
       "number 1.0"},
      {R"({"number": 1e2})",
       "the value of number at line 1, column 12 (offset 11) has the wrong type: expected an integer, found the "
       "number 1e2"},
      {R"({"number": 9223372036854775808})",
       "the value of number at line 1, column 12 (offset 11) is out of range: expected an integer from "
       "-9223372036854775808 to 9223372036854775807, found 9223372036854775808"},
      {R"({"list": [1, "b"]})",
       "the value of list[0] at line 1, column 11 (offset 10) has the wrong type: expected a string, found a number"},
      {R"({"nested": {"count": "1"}, "text": 2})",
       "the value of nested.count at line 1, column 22 (offset 21) has the wrong type: expected an integer, found a "
       "string"},
      {R"({"nested": false})",
       "the value of nested at line 1, column 12 (offset 11) has the wrong type: expected an object, found false"},
      {R"({"ref": "x"})",
       "the value of ref at line 1, column 9 (offset 8) has the wrong type: expected an object, found a string"},
      {R"({"map": {"k": []}})",
       "the value of map.k at line 1, column 15 (offset 14) has the wrong type: expected an object, found an array"},
      {R"({"map": {"a b": {"count": true}}})",
       "the value of map[\"a b\"].count at line 1, column 27 (offset 26) has the wrong type: expected an integer, "
       "found true"},
      {"{\n  \"list\": [\"a\",\n    \"b\", {}]\n}",
       "the value of list[2] at line 3, column 10 (offset 27) has the wrong type: expected a string, found an object"},
      {"{\r\n  \"list\": [\"a\",\r\n    \"b\", {}]\r\n}",
       "the value of list[2] at line 3, column 10 (offset 29) has the wrong type: expected a string, found an object"},
      {R"([])",
       "the top-level value at line 1, column 1 (offset 0) has the wrong type: expected an object, found an array"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doc);
    Doc d;
    EXPECT_EQ(Decode(c.doc, d).Message(), c.message);
  }
  Doc d;
  // A value of the wrong kind does not end the decoding. The members after it are filled, and the
  // bad list element keeps its place as an empty text, so "b" stays at index 1.
  EXPECT_TRUE(Decode(R"({"text": 1, "flag": true, "list": [1, "b"], "number": -9223372036854775808})", d));
  EXPECT_TRUE(d.Flag);
  // The smallest integer has a magnitude one above the largest positive one, so it cannot be read
  // as a positive 64-bit number and then negated.
  EXPECT_EQ(d.Number, INT64_MIN);
  EXPECT_EQ(d.List, (std::vector<std::string>{"", "b"}));
}

TEST(JsonDecode, SyntaxErrorDecodesNothing) {
  Doc d;
  // The comma before the closing brace comes after both members, yet neither is set: the whole
  // text is checked before the first member is written.
  EXPECT_TRUE(Decode(R"({"text": "x", "flag": true,})", d));
  EXPECT_EQ(d.Text, "");
  EXPECT_FALSE(d.Flag);
}

TEST(JsonDecode, StringsResolveEscapesAndReplaceBadText) {
  struct Case {
    std::string literal;
    std::string value;
  };
  // Text that is no valid character becomes U+FFFD, the bytes EF BF BD. An escaped surrogate pair
  // joins into one four-byte character, and half a pair is replaced while the escape after it is
  // still read, here as A. Of raw bytes, FF and a cut C3 give one replacement each, and ED A0 80,
  // a surrogate written as UTF-8, gives three, one per byte.
  const Case cases[] = {
      {R"("plain")", "plain"},
      {R"("q\" b\\ s\/ \b\f\n\r\t")", "q\" b\\ s/ \b\f\n\r\t"},
      {R"("\u00e9\u20ac")", "\xc3\xa9\xe2\x82\xac"},
      {R"("\ud83d\ude00")", "\xf0\x9f\x98\x80"},
      {R"("\ud83dx")", "\xef\xbf\xbdx"},
      {R"("\ude00\u0041")",
       "\xef\xbf\xbd"
       "A"},
      {R"("\ud83d\u0041")",
       "\xef\xbf\xbd"
       "A"},
      {"\"a\xff\xc3\"", "a\xef\xbf\xbd\xef\xbf\xbd"},
      {"\"\xed\xa0\x80\"", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      {"\"\xc3\xa9\"", "\xc3\xa9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.literal);
    Doc d;
    ASSERT_FALSE(Decode("{\"text\": " + c.literal + "}", d));
    EXPECT_EQ(d.Text, c.value);
  }
}

TEST(JsonDecode, RawValuesKeepTheirExactText) {
  Doc d;
  // Spaces and line breaks inside the value, and its escapes, must come back untouched. The white
  // space that the document puts around the value is not part of it.
  std::string first = "{\n      \"a\" : [ 1,2 ],\n \"b\":\"\\u003c\" }";
  ASSERT_FALSE(Decode("{\"raws\": [ " + first + " ,\"s\",null, 1.5e3\n]}", d));
  ASSERT_EQ(d.Raws.size(), 4u);
  EXPECT_EQ(d.Raws[0].Text(), first);
  EXPECT_EQ(d.Raws[1].Text(), "\"s\"");
  EXPECT_EQ(d.Raws[2].Text(), "null");
  EXPECT_EQ(d.Raws[3].Text(), "1.5e3");
}

TEST(JsonEncode, WritesTheIndentedForm) {
  Doc d;
  // Number, List, Map, Ref and Raws are at their empty values and are left out. The nested record
  // is written as {} although it is tagged omitempty, since the mark does not drop records.
  EXPECT_EQ(encode(d), "{\n  \"text\": \"\",\n  \"flag\": false,\n  \"nested\": {},\n  \"Untagged\": \"\"\n}");

  // Combines characters that are escaped although JSON itself allows them (<, >, & and the
  // separators U+2028 and U+2029), those that must be escaped, and a byte that is not UTF-8, which
  // is written as the escape of U+FFFD. DEL and the accented letter pass unchanged.
  d.Text = "<a&b>\xe2\x80\xa8\xe2\x80\xa9\x01\"\\\n\r\t\xff\x7f\xc3\xa9";
  d.Flag = true;
  d.Number = -5;
  d.List = {"x", "y"};
  d.Nested.Count = 2;
  // The keys are put in out of order and must be written in byte order: B (42), a (61), b (62),
  // then the accented letter (C3).
  d.Map["b"].Name = "2";
  d.Map["a"] = {};
  d.Map["\xc3\xa9"] = {};
  d.Map["B"] = {};
  // The pointer is set but its record is empty, so "ref": {} is expected: omitempty looks at the
  // pointer and not at what it points to.
  d.Ref = std::make_unique<Inner>();
  d.Hidden = "never";
  EXPECT_EQ(encode(d),
            "{\n"
            "  \"text\": \"\\u003ca\\u0026b\\u003e\\u2028\\u2029\\u0001\\\"\\\\\\n\\r\\t\\ufffd\x7f\xc3\xa9\",\n"
            "  \"flag\": true,\n"
            "  \"number\": -5,\n"
            "  \"list\": [\n    \"x\",\n    \"y\"\n  ],\n"
            "  \"nested\": {\n    \"count\": 2\n  },\n"
            "  \"map\": {\n    \"B\": {},\n    \"a\": {},\n    \"b\": {\n      \"name\": \"2\"\n    },\n"
            "    \"\xc3\xa9\": {}\n  },\n"
            "  \"ref\": {},\n"
            "  \"Untagged\": \"\"\n"
            "}");
}

TEST(JsonEncode, CompactsAndReindentsRawValues) {
  Doc d;
  // The elements of Raws stand at depth 2, so their first line is indented by four spaces and
  // their members by six. Spacing in the raw text is dropped, [ ] becomes [], and characters such
  // as < get their escape, but an escape already in the text stays as it is written.
  d.Raws = {{"{\n\t\"name\": \"a <b>\",\n\t\"config\": {\"set\" : { \"key\": \"k\\u0026\", \"e\": [ ], \"o\": { } }}}"},
            {" [1 ,\"\xe2\x80\xa8\", null] "},
            {"\"\\n\""}};
  Result<std::string> out = EncodeIndented(d);
  ASSERT_TRUE(out.ok());
  EXPECT_NE(out->find("  \"raws\": [\n"
                      "    {\n"
                      "      \"name\": \"a \\u003cb\\u003e\",\n"
                      "      \"config\": {\n"
                      "        \"set\": {\n"
                      "          \"key\": \"k\\u0026\",\n"
                      "          \"e\": [],\n"
                      "          \"o\": {}\n"
                      "        }\n"
                      "      }\n"
                      "    },\n"
                      "    [\n      1,\n      \"\\u2028\",\n      null\n    ],\n"
                      "    \"\\n\"\n"
                      "  ],\n"),
            std::string::npos)
      << *out;
}

TEST(JsonEncode, InvalidRawValueFails) {
  Doc d;
  // A raw value can be built from text that is not JSON. The fault is reported when the value is
  // encoded, not when it is stored.
  d.Raws = {{"{\"a\": }"}};
  Result<std::string> out = EncodeIndented(d);
  ASSERT_FALSE(out.ok());
  // rfind with position 0 matches only at the start, so this compares a prefix and leaves the rest
  // of the message open.
  EXPECT_EQ(out.error().Message().rfind("json: invalid raw value: invalid character '}'", 0), 0u)
      << out.error().Message();
}

TEST(JsonCodec, WhatIsWrittenReadsBackToTheSameBytes) {
  Doc d;
  // The input is deliberately not in written form: it has a bad byte, half a surrogate pair and
  // other spacing. Only what the first write gives has to be stable.
  ASSERT_FALSE(
      Decode("{\"text\": \"\\u003c\xff\\ud800\", \"number\": 12, \"list\": [\"\", \"\xe2\x80\xa9\"], "
             "\"map\": {\"z\": {\"count\": 1}, \"\": {}}, \"raws\": [{\"a\":[{}, [[]], \"<\"]}, 3]}",
             d));
  std::string once = encode(d);
  Doc again;
  ASSERT_FALSE(Decode(once, again));
  // Compares the second write with the first and not with the input, since the first write may
  // normalize what it was given.
  EXPECT_EQ(encode(again), once);
}

// Whether a raw text already stands in the written form at a depth is
// whether laying it out there gives it back unchanged; both are one code.
TEST(JsonWrittenForm, RawTextsStandInFormAtTheirDepthOnly) {
  // Marks for `depth`, negative so that they equal no real depth. A scalar or an empty container
  // has no line breaks and reads the same at every depth, and some texts are not in form at any
  // depth.
  constexpr int kAnyDepth = -1, kNoDepth = -2;
  struct Case {
    std::string raw;
    int depth;  // where it stands in the written form
  };
  // The depth follows from the indent: members stand at 2 * (depth + 1) spaces and the closing
  // bracket at 2 * depth. The first text has 6 and 4, so its depth is 2, and one with 4 and 2 has
  // depth 1.
  const Case cases[] = {
      {"{\n      \"a\": 1,\n      \"b\": [\n        true,\n        {},\n        []\n      ]\n    }", 2},
      {"[\n      \"\\u003c\\\"\\\\\",\n      -1.5e3\n    ]", 2},
      {"{\n    \"a\": {\n      \"b\": null\n    }\n  }", 1},
      {"{\n  \"a\": 1\n}", 0},
      {"{\n\"a\": 1\n}", kNoDepth},
      {"\"x\"", kAnyDepth},
      {"{}", kAnyDepth},
      {"12", kAnyDepth},
      {"\"\xe2\x82\xac \xff\"", kAnyDepth},  // other bytes are copied as they stand
      {"\"a<b\"", kNoDepth},
      {"\"a>b\"", kNoDepth},
      {"\"a&b\"", kNoDepth},
      {"\"\xe2\x80\xa8\"", kNoDepth},
      {"\"\xe2\x80\xa9\"", kNoDepth},
      {"\"\xe2\x80\"", kAnyDepth},  // a cut sequence is no separator
      {"{\"a\": 1}", kNoDepth},
      {"[ ]", kNoDepth},
      {"{\n      \"a\" : 1\n    }", kNoDepth},
      {"{\n      \"a\":  1\n    }", kNoDepth},
      {"{\n      \"a\":1\n    }", kNoDepth},
      {"{\n      \"a\":\t1\n    }", kNoDepth},
      {"{\n     \"a\": 1\n    }", kNoDepth},  // odd indent
      {"{\n      \"a\": 1\n  }", kNoDepth},   // close at another depth
      {"{\n      \"a\": 1,\n        \"b\": 2\n    }", kNoDepth},
      {"{\n\t\"a\": 1\n}", kNoDepth},
      {"{\r\n  \"a\": 1\r\n}", kNoDepth},
      {"[\n      1\n     ,\n      2\n    ]", kNoDepth},
      {"[\n      [\n      ]\n    ]", kNoDepth},  // an empty list on one line
      {"[]", kAnyDepth},
      {"[\n      {},\n      [\n        [],\n        {}\n      ]\n    ]", 2},
      {"{\n      \"a\": \"\xe2\x82\xac \\u2028 \\\\\"\n    }", 2},
      {"{\n      \"a\": \"\xe2\x80\xa8\"\n    }", kNoDepth},
      {"{\n      \"<\": 1\n    }", kNoDepth},  // in a key
      {"{\n      \"a\": 1,\n      \"b\": \"&\"\n    }", kNoDepth},
      {"{\"a\":1,\"b\":[1,2]}", kNoDepth},
      {"{\n      \"a\": [\n        1\n      ]\n    }", 2},
      {"{\n\n      \"a\": 1\n    }", kNoDepth},
      {"{\n      \"a\": 1 \n    }", kNoDepth},
      {"{\n      \"a\": 1\n    } ", kNoDepth},  // white space after the value
      {"{\n        \"a\": 1\n      }", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    // The layout functions are given only texts that pass this check, so a broken table entry
    // stops the test here.
    ASSERT_FALSE(Validate(c.raw));
    // Depths 0 to 3 cover each depth named in the table, and every text is also tried at the
    // depths where it must not be taken as in form.
    for (std::size_t depth = 0; depth < 4; ++depth) {
      SCOPED_TRACE(depth);
      const bool expected = c.depth == kAnyDepth || c.depth == static_cast<int>(depth);
      EXPECT_EQ(standsInForm(c.raw, depth), expected);
      std::string laidOut;
      detail::StringOut out{laidOut};
      detail::LayOutRaw(out, c.raw, depth);
      EXPECT_EQ(laidOut == c.raw, expected) << laidOut;
      // The text already in the output tells the two outcomes apart. It must stay exactly "x" when
      // the raw text is in form, and otherwise get the layout appended after it.
      std::string into = "x";
      EXPECT_EQ(detail::LayOutRawInto(into, c.raw, depth), expected);
      EXPECT_EQ(into, expected ? "x" : "x" + laidOut);
    }
  }
}

// Deep below the top the indent outgrows the writer's run of spaces; the
// layout and the recognizer must still agree there.
TEST(JsonWrittenForm, DeepNestingStandsInFormAtItsDepth) {
  // The innermost line stands at depth 2 + 40 = 42 and is indented by 84 spaces.
  constexpr std::size_t kLevels = 40, kDepth = 2;
  std::string compact, laidOut;
  // What stands inside bracket i lies one level deeper than the bracket, at kDepth + i + 1. For i
  // = 0 that is depth 3 and six spaces.
  for (std::size_t i = 0; i < kLevels; ++i) {
    compact += "[";
    laidOut.append("[\n").append(2 * (kDepth + i + 1), ' ');
  }
  compact += "\"<\"";
  laidOut += "\"\\u003c\"";
  // Runs from the innermost bracket outward. Testing before the decrement lets the unsigned
  // counter reach 0 without wrapping. Each closing bracket stands at the depth of its opening one,
  // kDepth + i.
  for (std::size_t i = kLevels; i-- > 0;) {
    compact += "]";
    laidOut.append("\n").append(2 * (kDepth + i), ' ').append("]");
  }
  std::string written;
  detail::StringOut out{written};
  detail::LayOutRaw(out, compact, kDepth);
  EXPECT_EQ(written, laidOut);
  EXPECT_TRUE(standsInForm(laidOut, kDepth));
  // One level deeper each line after the first would need two more spaces, so the same text must
  // be refused there.
  EXPECT_FALSE(standsInForm(laidOut, kDepth + 1));
  EXPECT_FALSE(standsInForm(compact, kDepth));
}

// The layout goes in spans found 64 bytes at a time; it must give what the
// plain token-by-token layout gives, byte for byte, and take a text as
// standing in form exactly when that gives it back. Each text is also laid
// out at the depths where it stands in form, and is held in a buffer of its
// exact size, so that AddressSanitizer sees any read beyond its end.
TEST(JsonWrittenForm, SpannedLayoutAgreesWithThePlainOne) {
  const std::string entry = "\"name\": \"Set <x> & y \xe2\x80\xa8\", \"list\": [1, -2.5e3, true, null, [], {}]";
  // The texts need not be in form, only valid JSON. How each should look is not written down here
  // but computed by reference::LayOut.
  std::vector<std::string> texts = {
      // One entry as other programs write it, and as this program does.
      "{" + entry + "}",
      "{\n  \"name\": \"a\\u00e9\\\"\",\n  \"n\": [\n    1,\n    {}\n  ]\n}",
      "{\"name\":\"a\xc3\xa9\\\"\",\"n\":[1,{}]}",
      "{\r\n    \"name\":\t\"a\",\r\n    \"n\":\t[\r\n        1\r\n    ]\r\n}",
      "{\n      \"name\": \"a\",\n      \"n\": [\n        1\n      ]\n    }",
      // Strings: escapes kept as written, the always-escaped characters.
      "[\"\\\"\", \"\\\\\", \"\\\\\\\"\", \"\\u003c\\/\", \"<>&\", \"\xe2\x80\xa8\xe2\x80\xa9\", \"\\\\<\"]",
      "{\"<&>\": \"\xe2\x80\xa9\", \"\xe2\x80\": \"\xe2\x80\", \"\xe2\": \"\xe2\x82\xac\"}",
      "[\"\xff\xc3\", \"\xe2\x80\xa7\xe2\x80\xaa\", \"\xe2\xe2\x80\xa8\", \"\xed\xa0\x80\"]",
      "\"\\\\\"",
      "\" : , { [ ] } \\n\\t \"",
      // Scalars and empty containers alone, with white space around.
      "12",
      " -0.5e+7 ",
      "true",
      "\t\nnull\r\n",
      "\"\"",
      "{}",
      "[ ]",
      "{ \n }",
      "[[],{},[[]],{\"a\":{}}]",
      "[\n]\n",
      "{\n      \"a\": 1\n    } ",
      "[1 ,2 , 3 ]",
      // The indent beyond the writer's run of spaces.
      std::string(45, '[') + "\"<\"" + std::string(45, ']'),
      std::string(40, '[') + std::string(40, ']'),
  };
  // Each kind of byte the layout stops at, at every offset around the 16-,
  // 32- and 64-byte edges of its blocks, inside strings and between tokens.
  const std::string atEdges[] = {"\\\"", "\\\\", "\\\\\\\"", "<", "&", "\xe2\x80\xa8", "\xe2\x80", "\\u2028"};
  std::vector<std::size_t> pads;
  // Gives lengths from 6 below an edge to 3 above it, for example 58 to 67 around 64. Near 0 the
  // range starts at 0, because edge - 6 would wrap around in an unsigned type.
  for (std::size_t edge : {0, 16, 32, 48, 64, 128}) {
    for (std::size_t pad = edge < 6 ? 0 : edge - 6; pad < edge + 4; ++pad) pads.push_back(pad);
  }
  // The run of `pad` letters, spaces or line feeds moves the interesting bytes across the edges.
  // In the first kind of text x stands once after the run and once at the start of the next
  // string, so it is met both ways.
  for (std::size_t pad : pads) {
    const std::string run(pad, 'a');
    for (const std::string& x : atEdges) texts.push_back("[\"" + run + x + "\"," + "\"" + x + run + "\"]");
    texts.push_back("{\"" + run + "\":" + std::string(pad % 70, ' ') + "[" + std::string(pad, '\n') + "]}");
    texts.push_back("[" + std::to_string(pad) + std::string(pad, ' ') + ",{\"" + run + "\\\\\":[]}]");
    // The remainder keeps the nesting below 40 levels while `pad` goes up to 131, so the indent
    // grows without the laid-out texts becoming huge.
    texts.push_back("{\"k\":" + std::string(pad % 40, '[') + "\"" + run + "\\\"\"" + std::string(pad % 40, ']') + "}");
  }
  // Depths 31, 32 and 33 mean indents of 62, 64 and 66 spaces for the closing bracket, on both
  // sides of 64.
  const std::size_t depths[] = {0, 1, 2, 3, 31, 32, 33, 60};
  // What stands in form at each depth must be taken as such.
  const std::size_t plainTexts = texts.size();
  for (std::size_t i = 0; i < plainTexts; ++i) {
    // LayOut returns its result before push_back can move the vector's storage, so reading
    // texts[i] in the same statement is sound.
    for (std::size_t depth : {0, 2, 33}) texts.push_back(reference::LayOut(texts[i], depth));
  }
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    ASSERT_FALSE(Validate(text));
    auto exact = std::make_unique<char[]>(text.size());
    // Every scan below works on this copy and not on `text`, since a std::string has a terminator
    // after its last character that could hide a read too far.
    std::copy(text.begin(), text.end(), exact.get());
    const std::string_view raw(exact.get(), text.size());
    for (std::size_t depth : depths) {
      SCOPED_TRACE(depth);
      // Being in form is defined by this result: the text is in form at a depth exactly when the
      // reference layout equals it, so both checks on LayOutRawInto follow from one value.
      const std::string expected = reference::LayOut(raw, depth);
      std::string written;
      detail::StringOut out{written};
      detail::LayOutRaw(out, raw, depth);
      EXPECT_EQ(written, expected);
      std::string into = "x";
      EXPECT_EQ(detail::LayOutRawInto(into, raw, depth), expected == text);
      EXPECT_EQ(into, expected == text ? "x" : "x" + expected);
    }
  }
}

// The 16-byte scans must stop exactly at the end of their input, with no
// terminator behind it, wherever the end falls. Each document is copied to a
// buffer of its exact size, so that AddressSanitizer sees any read beyond.
class JsonScanTails : public ::testing::Test {
 protected:
  // Copies the text, so a temporary string may be passed. The returned view lasts until the next
  // call, which replaces the buffer, so a test may use only one such view at a time.
  std::string_view exact(const std::string& s) {
    buffer_ = std::make_unique<char[]>(s.size());
    std::copy(s.begin(), s.end(), buffer_.get());
    return {buffer_.get(), s.size()};
  }

 private:
  std::unique_ptr<char[]> buffer_;
};

TEST_F(JsonScanTails, ValidateStopsAtTheEnd) {
  // Lengths 0 to 39 let the end of the input fall at every place within a 16-byte step and beyond
  // two full steps.
  for (std::size_t n = 0; n < 40; ++n) {
    SCOPED_TRACE(n);
    const std::string text(n, 'a');
    const std::string end = "unexpected end of the file at line ";
    // The text is one quote and n letters, so it ends at offset n + 1, which is column n + 2. With
    // n = 0 it is a lone quote, and the end is at column 2.
    EXPECT_EQ(Validate(exact("\"" + text)).Message(), end + "1, column " + std::to_string(n + 2) + " (offset " +
                                                          std::to_string(n + 1) +
                                                          "), inside the string that begins at line 1, column 1");
    EXPECT_FALSE(Validate(exact("\"" + text + "\"")));
    // After the value only spaces follow, so here it is the skipping of white space that has to
    // stop at the end of the buffer.
    EXPECT_FALSE(Validate(exact("1" + std::string(n, ' '))));
    EXPECT_EQ(Validate(exact("[" + std::string(n, '\n'))).Message(),
              end + std::to_string(n + 1) + ", column " + (n == 0 ? "2" : "1") + " (offset " + std::to_string(n + 1) +
                  "); not closed: the array opened at line 1, column 1");
    // The control character has n letters before it and stands at offset n + 1, so the scan has to
    // find it at every place in a 16-byte step.
    EXPECT_EQ(Validate(exact("\"" + text + "\x1f\"")).Message(),
              "invalid JSON at line 1, column " + std::to_string(n + 2) + " (offset " + std::to_string(n + 1) +
                  "): found the control character U+001F in a string, which JSON allows only as the escape \\u001F");
  }
}

TEST_F(JsonScanTails, DecodeStopsAtTheEnd) {
  for (std::size_t n = 0; n < 40; ++n) {
    SCOPED_TRACE(n);
    const std::string text(n, 'a');
    Doc d;
    // The four runs of length n make several scans end at every possible place: the one for a text
    // up to its escape, over spaces, over a key that matches no member, and over raw strings.
    ASSERT_FALSE(Decode(exact("{\"text\":\"" + text + "\\u00e9\"," + std::string(n, ' ') + "\"" + text +
                              "\":1,\"raws\":[\"" + text + "<\"," + std::string(n, ' ') + "\"" + text + "\"]}"),
                        d));
    EXPECT_EQ(d.Text, text + "\xc3\xa9");
    ASSERT_EQ(d.Raws.size(), 2u);
    // The < is still unescaped: a raw value keeps its text on reading and gets its escapes only
    // when it is written.
    EXPECT_EQ(d.Raws[0].Text(), "\"" + text + "<\"");
  }
}

TEST(JsonEscape, EscapesAtEveryPositionOfTheText) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {{"\"", "\\\""},
                        {"\\", "\\\\"},
                        {"<", "\\u003c"},
                        {">", "\\u003e"},
                        {"&", "\\u0026"},
                        {"\x1f", "\\u001f"},
                        {"\n", "\\n"},
                        {"\xff", "\\ufffd"},
                        {"\xe2\x80\xa8", "\\u2028"},
                        {"\xe2\x80\xa9", "\\u2029"},
                        {"\xc3\xa9", "\xc3\xa9"},
                        {"\x7f", "\x7f"}};
  for (const Case& c : cases) {
    // Lengths up to 35 reach past two steps of 16 bytes, so the special character meets the block
    // scan as well as the rest handled after it.
    for (std::size_t n = 0; n < 36; ++n) {
      // Tries each position in texts of fewer than 20 letters and each seventh one in longer
      // texts, which keeps the number of combinations down.
      for (std::size_t at = 0; at <= n; at += (n < 20 ? 1 : 7)) {
        SCOPED_TRACE(c.out + " at " + std::to_string(at) + " of " + std::to_string(n));
        std::string text(n, 'a');
        text.insert(at, c.in);
        std::string expected(n, 'a');
        expected.insert(at, c.out);
        std::string out;
        // AppendString writes the quotes as well, so the expected text has them around it.
        AppendString(out, std::string_view(text));
        EXPECT_EQ(out, "\"" + expected + "\"");
      }
    }
  }
}

TEST(JsonTypeOf, DescribesMembersFromTheDeclaration) {
  const TypeInfo& t = TypeOf<Doc>();
  EXPECT_EQ(t.Kind, TypeKind::Record);
  EXPECT_EQ(t.Text, "test.Doc");
  // Hidden counts too: the tag "-" keeps a member out of the JSON text but not out of the
  // description.
  ASSERT_EQ(t.Fields.size(), 10u);
  // In the order of Doc::Fields(), so a member added to Doc needs its text at the same position
  // here. Ten texts match the ten fields asserted above, which keeps the loop within the array.
  const char* const texts[] = {
      "string", "bool",  "int", "[]string", "test.Inner", "map[string]test.Inner", "*test.Inner", "[]json.RawMessage",
      "string", "string"};
  for (std::size_t i = 0; i < t.Fields.size(); ++i) {
    SCOPED_TRACE(t.Fields[i].Name);
    EXPECT_EQ(t.Fields[i].Type().Text, texts[i]);
  }
  EXPECT_EQ(t.Fields[3].Type().Kind, TypeKind::List);
  EXPECT_EQ(t.Fields[3].Type().Elem().Text, "string");
  EXPECT_EQ(t.Fields[5].Type().Kind, TypeKind::Map);
  // For a map, Elem() describes the values and not the keys: it is Inner, with its two members.
  EXPECT_EQ(t.Fields[5].Type().Elem().Fields.size(), 2u);
  EXPECT_EQ(t.Fields[6].Type().Kind, TypeKind::Pointer);
  EXPECT_EQ(t.Fields[3].JsonTag, "list,omitempty");
}

// Raw values at depths 1, 2 and 3.
struct Layers {
  Raw One;
  std::vector<std::vector<Raw>> Nested;
  std::map<std::string, Inner> Map;
  std::vector<Raw> Raws;
  static constexpr std::string_view TypeText = "test.Layers";
  static constexpr auto Fields() {
    return std::tuple{Field("One", &Layers::One, "one,omitempty"), Field("Nested", &Layers::Nested, "nested"),
                      Field("Map", &Layers::Map, "map"), Field("Raws", &Layers::Raws, "raws")};
  }
};

// Raw values decoded from a Document (which steps over the containers near
// the top by its index) and plainly agree wherever they stand: some of those
// containers are skipped or decoded as records, and the decoder passes them.
TEST(JsonDocument, DecodesAsThePlainDecoder) {
  // The documents mix raw values that are already in form with others that are not, and put
  // skipped containers, repeated keys, empty lists and null between them, so that the indexed
  // decoder meets containers it does not descend into in the usual way.
  const std::string cases[] = {
      "{\n  \"one\": {\n    \"a\": 1\n  },\n  \"raws\": [\n    {\n      \"a\": 1\n    },\n    2,\n    {},\n"
      "    [\n      \"<\"\n    ]\n  ]\n}",
      "{\"skipped\": [{\"a\": [1]}, [], {}], \"map\": {\"k\": {\"name\": \"n\"}, \"j\": {}}, \"raws\": [{\"a\":1}, "
      "\"s\", {\n      \"b\": {\n        \"c\": []\n      }\n    }, null], \"Raws\": [[\n      1\n    ]]}",
      "{\"nested\": [[{\n        \"a\": 1\n      }, [], 1], [], [{}]], \"raws\": [[], {\n}], \"one\": []}",
      "{\"raws\": [[[{\"a\": 1}]], {\"b\": [{}, {}]}]}",
      "{\"raws\": []}",
      "{\"raws\": null, \"one\": [\n  1\n]}",
  };
  for (const std::string& doc : cases) {
    SCOPED_TRACE(doc);
    Layers plain;
    ASSERT_FALSE(Decode(doc, plain));
    Document document;
    ASSERT_FALSE(document.Parse(doc));
    Layers indexed;
    ASSERT_FALSE(document.Decode(indexed));
    // Compares the text and not its address: a value decoded from the Document may view the
    // document's bytes, while the plain decoder gives its own.
    const auto same = [](const Raw& a, const Raw& b) { EXPECT_EQ(a.Text(), b.Text()); };
    same(indexed.One, plain.One);
    ASSERT_EQ(indexed.Nested.size(), plain.Nested.size());
    for (std::size_t i = 0; i < plain.Nested.size(); ++i) {
      ASSERT_EQ(indexed.Nested[i].size(), plain.Nested[i].size());
      for (std::size_t j = 0; j < plain.Nested[i].size(); ++j) same(indexed.Nested[i][j], plain.Nested[i][j]);
    }
    ASSERT_EQ(indexed.Raws.size(), plain.Raws.size());
    for (std::size_t i = 0; i < plain.Raws.size(); ++i) same(indexed.Raws[i], plain.Raws[i]);
    Result<std::string> a = EncodeIndented(plain), b = EncodeIndented(indexed);
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_EQ(*b, *a);
    // The streaming encoder takes another way for values that view a document, so its text is
    // compared as well and not only that of EncodeIndented.
    EXPECT_EQ(encodeStreamed(indexed).text, *a);
  }
}

}  // namespace
}  // namespace ostrelle::json

namespace ostrelle::json {
namespace {

TEST(JsonDocument, SkippedLargeContainersDecodeAsPlainly) {
  // Each entry looks like {"k": ["0]"]}. The string itself holds a closing bracket, so a skip that
  // counted brackets without regard to strings would end too early.
  std::string big = "[";
  for (int i = 0; i < 2000; ++i) big += (i ? ",{\"k\": [\"" : "{\"k\": [\"") + std::to_string(i) + "]\"]}";
  big += "]";
  // The large array stands where it is skipped at the top, inside a nested record and inside a map
  // entry, and where it is kept as a raw value. A known member follows the skipped ones, so a skip
  // that ended at the wrong place would lose or spoil it.
  const std::string doc = "{\"unknown\": " + big + ", \"nested\": {\"other\": " + big + ", \"name\": \"n\"}, " +
                          "\"text\": \"t\", \"raws\": [" + big + ", {\"x\": " + big +
                          "}], \"map\": {\"a\": {\"zz\": " + big + ", \"count\": 4}}}";
  Document document;
  ASSERT_FALSE(document.Parse(doc));
  Doc with, without;
  ASSERT_FALSE(document.Decode(with));
  ASSERT_FALSE(Decode(doc, without));
  EXPECT_EQ(encode(with), encode(without));
  EXPECT_EQ(with.Text, "t");
  EXPECT_EQ(with.Nested.Name, "n");
  EXPECT_EQ(with.Map["a"].Count, 4);
  ASSERT_EQ(with.Raws.size(), 2u);
  EXPECT_EQ(with.Raws[0].Text(), big);
}

// The members of the top-level record decoded apart on helpers, each
// container member on one of its own here and a map in pieces of a few
// entries, decode as in order: the same values, repeated keys taken in the
// order they come (within a map, across its pieces, and of the member
// itself), and of the kind errors in several members and pieces the first in
// the document. With no helper to be had, they decode in order.
TEST(JsonDocument, MembersDecodedApartDecodeAsInOrder) {
  // 300 texts, each with an escape to resolve, so the elements cannot be taken over as plain
  // bytes. An element appended to this list has index 300, which one of the cases below relies on.
  const std::string big = [] {
    std::string s = "[";
    for (int i = 0; i < 300; ++i) s += (i ? ", \"" : "\"") + std::to_string(i) + " caf\\u00e9\"";
    return s + "]";
  }();
  struct Case {
    std::string doc;
    std::string error;
    // Cleared for the one document that has only null members, where no value is left to hand to a
    // helper.
    bool apart = true;  // a member is a container
  };
  // A map of 200 entries, with keys met again further on and null entries,
  // and `extra` put in after entry `at`.
  auto bigMap = [](std::size_t at = 0, const std::string& extra = "") {
    // Keys repeat after 150 entries, so k0 to k49 come twice and the later value has to win: k9 is
    // first 9 and then 159. Entries 7, 47, 87, 127 and 167 are each followed by a null entry with
    // a key of its own.
    std::string s = "{";
    for (int i = 0; i < 200; ++i) {
      s += (i ? ", \"k" : "\"k") + std::to_string(i % 150) + "\": {\"name\": \"" + std::to_string(i) +
           "\", \"count\": " + std::to_string(i) + "}";
      if (i % 40 == 7) s += ", \"s" + std::to_string(i) + "\": null";
      // Compares with the number of entries written so far, which is at least 1, so the default of
      // 0 inserts nothing.
      if (static_cast<std::size_t>(i) + 1 == at) s += ", " + extra;
    }
    return s + "}";
  };
  // The case of a kind error at the first `marker` in `doc`.
  auto wrong = [](const std::string& doc, std::string_view marker, const std::string& path, const std::string& why) {
    // Works out the position from the first place where `marker` occurs, so the marker must not
    // appear earlier in the document than the wrong value does.
    return Case{doc, "the value of " + path + " at " + detail::DescribePosition(doc, doc.find(marker)) +
                         " has the wrong type: " + why};
  };
  const Case cases[] = {
      {"{\"map\": " + bigMap() + ", \"list\": " + big + "}", ""},
      {"{\"map\": " + bigMap() + ", \"Map\": {\"k3\": {\"name\": \"again\"}}, \"MAP\": " + bigMap(20, "\"z\": {}") +
           "}",
       ""},
      wrong("{\"map\": " + bigMap(60, "\"k9\": {\"count\": \"x\"}") + ", \"text\": 1, \"list\": [2]}", "\"x\"",
            "map.k9.count", "expected an integer, found a string"),
      wrong("{\"map\": " + bigMap(90, "\"k1\": [], \"k2\": {\"count\": 1.5}") +
                ", \"list\": " + bigMap(10, "\"a\": 1") + "}",
            "[]", "map.k1", "expected an object, found an array"),
      {"{\"list\": " + big + ", \"text\": \"t\", \"map\": {\"a\": {\"name\": \"n\", \"count\": 2}}, \"raws\": [" + big +
           ", {}], \"nested\": {\"name\": \"x\"}, \"ref\": {\"count\": 3}}",
       ""},
      {"{\"map\": {\"a\": {\"name\": \"1\"}}, \"list\": " + big +
           ", \"Map\": {\"b\": {\"name\": \"2\"}}, \"LIST\": [\"z\"]}",
       ""},
      wrong("{\"list\": " + big + ", \"map\": {\"a\": {\"count\": \"1\"}}, \"text\": 2, \"nested\": {\"count\": []}}",
            "\"1\"}", "map.a.count", "expected an integer, found a string"),
      {"{\"text\": 2, \"list\": [1, \"b\"], \"map\": {\"a\": []}}",
       "the value of text at line 1, column 10 (offset 9) has the wrong type: expected a string, found a number"},
      {"{\"nested\": {\"count\": 1.5}, \"list\": [\"a\", 1]}",
       "the value of nested.count at line 1, column 22 (offset 21) has the wrong type: expected an integer, found the "
       "number 1.5"},
      {"{\"list\": [\"a\", {}], \"nested\": {\"count\": 1.5}}",
       "the value of list[1] at line 1, column 16 (offset 15) has the wrong type: expected a string, found an object"},
      wrong("{\"list\": " + big + ", \"raws\": [1], \"map\": " + bigMap(130, "\"k5\": {\"name\": [7]}") + "}", "[7]",
            "map.k5.name", "expected a string, found an array"),
      wrong("{\"map\": " + bigMap() + ", \"list\": " + big.substr(0, big.size() - 1) + ", [\"no\"]]}", "[\"no\"]",
            "list[300]", "expected a string, found an array"),
      {"{\"map\": null, \"list\": null, \"nested\": null, \"ref\": null}", "", false},
  };
  LargeTally tally;
  LargeSettings large;
  large.aside = {1, 150};
  // The documents hold a pointer to this tally, so it must outlive them. Its counts add up over
  // all cases, which is why each case compares with the value noted just before its own decoding.
  large.tally = &tally;
  // The first round lets helpers start and the second forbids them, and the same values and errors
  // are expected of both.
  for (int limit : {-1, 0}) {
    platform::detail::LimitHelperStarts(limit);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.doc.substr(0, 60) + (limit == 0 ? ", no helper" : ""));
      Doc plain;
      // An entry that is there before decoding. Decoding a map adds to it, so the entry has to
      // survive the work in pieces too, except where the document says "map": null.
      plain.Map["kept"] = {};
      EXPECT_EQ(Decode(c.doc, plain).Message(), c.error);
      Document document(large);
      ASSERT_FALSE(document.Parse(c.doc));
      Doc apart;
      apart.Map["kept"] = {};
      const std::size_t decodedBefore = tally.valuesDecodedAside;
      EXPECT_EQ(document.Decode(apart).Message(), c.error);
      // Compared in the cases with an error as well, since decoding goes on after a value of the
      // wrong kind and has to leave the same members filled.
      EXPECT_EQ(encode(apart), encode(plain));
      if (limit == 0) {
        // Without helpers nothing may be counted as decoded aside, yet the results checked above
        // still have to be right.
        EXPECT_EQ(tally.valuesDecodedAside, decodedBefore);
      } else if (c.apart && platform::HelperBudget() > 0) {
        // Asked only where the document has a container to hand over and the machine allows at
        // least one helper. Elsewhere the equal results are all that can be demanded.
        EXPECT_GT(tally.valuesDecodedAside, decodedBefore);
      }
    }
  }
  // The limit outlasts this test, so it is set back for the tests that run later in the same
  // process.
  platform::detail::LimitHelperStarts(-1);
}

// Raw values that view their document are handed over as they stand there
// instead of as copies; an unchanged run of them goes as one piece, and the
// text reads exactly as the copied form does.
TEST(JsonStream, ViewedRawValuesAreWrittenWithoutCopies) {
  // An entry in written form for depth 2, with its members at six spaces and its closing brace at
  // four. The 80 letters make it long, in contrast to the short entries, which are copied.
  auto entry = [](const std::string& name) {
    return "{\n      \"name\": \"" + name + " " + std::string(80, 'x') + "\",\n      \"on\": true\n    }";
  };
  const std::string shortEntry = "\"short\"";
  // Valid and long, but on one line, so it must be laid out anew and cannot be handed over as it
  // stands.
  const std::string unformed = "{\"name\": \"" + std::string(80, 'y') + "\"}";
  struct Case {
    std::string name;
    std::vector<std::string> entries;
    int removed;  // index of the entry taken out after decoding, or -1
    std::size_t pieces;
  };
  // `pieces` counts the pieces that lie inside the document. Three entries in form go as one,
  // together with the commas between them. Without the middle one the outer two are no longer
  // neighbours in the document, which makes two, and an entry laid out anew separates them in the
  // same way.
  const Case cases[] = {
      {"a run of entries in form", {entry("a"), entry("b"), entry("c")}, -1, 1},
      {"a short entry is copied and the run goes on", {entry("a"), shortEntry, entry("c")}, -1, 1},
      {"an entry taken out splits the run", {entry("a"), entry("b"), entry("c")}, 1, 2},
      {"an entry laid out anew splits the run", {entry("a"), unformed, entry("c")}, -1, 2},
      {"only short entries", {shortEntry, "1", "[]"}, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The document is put together in the written form itself, because a run can continue across
    // entries only if the bytes between them are the ones that would be written.
    std::string doc = "{\n  \"raws\": [";
    for (std::size_t i = 0; i < c.entries.size(); ++i) doc += (i ? ",\n    " : "\n    ") + c.entries[i];
    doc += "\n  ]\n}";
    Document document;
    ASSERT_FALSE(document.Parse(doc));
    const std::string_view text = document.Text();
    Doc viewed, copied;
    ASSERT_FALSE(document.Decode(viewed));
    ASSERT_FALSE(Decode(doc, copied));
    ASSERT_EQ(viewed.Raws.size(), c.entries.size());
    // Checks the address and not just the text: the first value must point to the place in the
    // document where its entry stands.
    EXPECT_EQ(viewed.Raws[0].Text().data(), text.data() + text.find(c.entries[0]));
    if (c.removed >= 0) {
      // Taken from both records, so the copied one still shows what the text should be after the
      // removal.
      viewed.Raws.erase(viewed.Raws.begin() + c.removed);
      copied.Raws.erase(copied.Raws.begin() + c.removed);
    }
    Streamed streamed = encodeStreamed(viewed, text);
    EXPECT_EQ(streamed.text, encode(copied));
    EXPECT_EQ(streamed.viewed.size(), c.pieces);
  }
}

// A text of many blocks, entries in form and laid out anew taking turns in
// runs: handed over as the copied form reads, with runs of entries in form as
// single pieces inside the document.
TEST(JsonStream, ManyBlocksReadAsTheCopiedForm) {
  std::string doc = "{\n  \"raws\": [";
  for (int i = 0; i < 40000; ++i) {
    doc += i ? ",\n    " : "\n    ";
    const std::string name = std::to_string(i) + std::string(40, 'n');
    // Out of every 21 entries the first 7 are on one line and the next 14 are in form. Over 40000
    // entries this gives about 1900 runs in form, well above the 1000 asked for at the end.
    doc += (i / 7) % 3 == 0 ? "{\"name\":\"" + name + "\"}" : "{\n      \"name\": \"" + name + "\"\n    }";
  }
  doc += "\n  ]\n}";
  Document document;
  ASSERT_FALSE(document.Parse(doc));
  Doc viewed, copied;
  ASSERT_FALSE(document.Decode(viewed));
  ASSERT_FALSE(Decode(doc, copied));
  const std::string expected = encode(copied);
  // Makes sure that the text fills more than two of the encoder's blocks, without which the test
  // would say nothing about passing from one block to the next.
  ASSERT_GT(expected.size(), 2 * detail::Encoder::kBlockSize);
  Streamed streamed = encodeStreamed(viewed, document.Text());
  // Compared with == inside EXPECT_TRUE, so a failure does not print two texts of millions of
  // characters.
  EXPECT_TRUE(streamed.text == expected);
  EXPECT_GT(streamed.viewed.size(), 1000u);
}

}  // namespace
}  // namespace ostrelle::json

namespace ostrelle::json {
namespace {

// A second Parse of the same bytes keeps the document; other bytes replace
// it, while values decoded before still view the text they came from.
TEST(JsonDocument, ParseKeepsTheSameBytesAndOlderViews) {
  Document document;
  Doc none;
  // A document that has parsed nothing gives an error and not an empty record.
  EXPECT_TRUE(document.Decode(none));
  ASSERT_FALSE(document.Parse("{\"raws\": [{\"a\": 1}]}"));
  Doc first;
  ASSERT_FALSE(document.Decode(first));
  const char* const text = document.Text().data();
  ASSERT_FALSE(document.Parse("{\"raws\": [{\"a\": 1}]}"));
  // The same address as before shows that the second Parse kept its text and did not store the
  // equal bytes again.
  EXPECT_EQ(document.Text().data(), text);
  ASSERT_FALSE(document.Parse("{\"raws\": [[2]]}"));
  Doc second;
  ASSERT_FALSE(document.Decode(second));
  // `first` was decoded before the document took other bytes and must still read its old value, so
  // replacing the text may not free or overwrite what earlier values view.
  EXPECT_EQ(first.Raws[0].Text(), "{\"a\": 1}");
  EXPECT_EQ(second.Raws[0].Text(), "[2]");
  Error e = document.Parse("{\"raws\": [}");
  EXPECT_EQ(e.Message(), "invalid JSON at line 1, column 11 (offset 10): expected a value, found '}'");
  // A failed Parse leaves the document without a usable text, not with the one from before. The
  // Decode after it fails and does not touch the record it is given.
  EXPECT_FALSE(document.Valid());
  EXPECT_TRUE(document.Decode(second));
  EXPECT_EQ(second.Raws[0].Text(), "[2]");
}

// Read again from the same file, a document compares the file with the text
// it holds: an unchanged file leaves the text where it is, and one changed
// anywhere, grown or shrunk gives its new text, or its syntax error.
TEST(JsonDocument, ReadAgainKeepsAnUnchangedTextAndTakesAChangedOne) {
  // Each entry has a line of its own and about 110 bytes, so 60000 of them come to more than the 5
  // MiB asserted below.
  std::string large = "{\"raws\": [";
  for (int i = 0; i < 60000; ++i) {
    large.append(i ? ",\n  \"" : "\n  \"").append(std::to_string(i)).append(100, 'r').append("\"");
  }
  large += "\n]}";
  ASSERT_GT(large.size(), std::size_t{5} << 20);
  // Replaces one byte and keeps the length, so the size of the file does not reveal the change and
  // the contents have to be compared.
  auto changedAt = [&large](std::size_t at) {
    std::string s = large;
    s[at] = 'X';
    return s;
  };
  struct Case {
    std::string name;
    std::string first;
    std::string second;
    std::string error;  // empty: the second text is taken
  };
  const std::size_t firstEntry = large.find('r');
  // In "cut short" the last brace is missing. The opening line, 60000 entry lines and the line
  // with the closing bracket make 60002 lines, and the text ends after that bracket, in column 2.
  // "grown" inserts its element before the last three bytes, which are the line feed, the bracket
  // and the brace.
  const Case cases[] = {
      {"a small file, unchanged", "{\"raws\": [1]}", "{\"raws\": [1]}", ""},
      {"a small file, changed", "{\"raws\": [1]}", "{\"raws\": [2]}", ""},
      {"unchanged", large, large, ""},
      {"changed in the first chunk", large, changedAt(firstEntry), ""},
      {"changed in a middle chunk", large, changedAt(large.size() / 2 + large.substr(large.size() / 2).find('r')), ""},
      {"changed in the last entry", large, changedAt(large.rfind('r')), ""},
      {"grown", large, std::string(large).insert(large.size() - 3, ", 7"), ""},
      {"shrunk", large, "{\"raws\": [1]}", ""},
      {"cut short", large, large.substr(0, large.size() - 1),
       "unexpected end of the file at line 60002, column 2 (offset " + std::to_string(large.size() - 1) +
           "); not closed: the object opened at line 1, column 1"},
  };
  const std::filesystem::path path = std::filesystem::temp_directory_path() / "ostrelle-json-document-read.json";
  auto put = [&path](const std::string& bytes) {
    // The stream is a temporary and is closed at the end of the statement, so the bytes are in the
    // file before it is read. Binary mode keeps the line feeds as they are.
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    put(c.first);
    Document document;
    ASSERT_FALSE(document.Read(path.string()));
    // Kept only to compare addresses after the second Read, not to read through.
    const char* const held = document.Text().data();
    put(c.second);
    Error e = document.Read(path.string());
    if (!c.error.empty()) {
      ASSERT_TRUE(e);
      // Only the start of the message is compared, so it may go on after the expected words.
      EXPECT_EQ(e.Message().rfind(c.error, 0), 0u) << e.Message();
      EXPECT_FALSE(document.Valid());
      continue;
    }
    ASSERT_FALSE(e) << e.Message();
    EXPECT_TRUE(document.Text() == c.second);
    // Checks both directions: an unchanged file must leave the text at its address, and a changed
    // one must bring the new text to another.
    EXPECT_EQ(document.Text().data() == held, c.first == c.second);
  }
  std::filesystem::remove(path);
}

#if defined(__linux__)
// A large file is read into the document's own memory: what the document
// holds stays what it read when the file is rewritten in place or cut by
// another process, and the document, read again, then takes the file as it
// is now, while values decoded before still view the first text.
TEST(JsonDocument, ALargeFileKeepsItsTextWhenTheFileIsCutOrRewritten) {
  std::string large = "{\"raws\": [";
  for (int i = 0; i < 30000; ++i) large.append(i ? ", \"" : "\"").append(std::to_string(i)).append(100, 'r') += '"';
  large += "]}";
  // The process id in the name keeps test processes that run at the same time from writing to each
  // other's file.
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("ostrelle-json-large-" + std::to_string(::getpid()) + ".json");
  const std::string later = "{\"raws\": [\"later\"]}";
  struct Case {
    const char* name;
    std::function<void()> change;
  };
  const Case cases[] = {
      {"rewritten in place by this process",
       [&] {
         // Opens the existing file and empties it, with no new file put in its place. A document
         // that still depended on the file's contents would see the change.
         const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
         // An ASSERT inside the lambda ends only the lambda. The size check after change() then
         // shows in the test itself that the file was not rewritten.
         ASSERT_GE(fd, 0) << std::strerror(errno);
         ASSERT_EQ(::write(fd, later.data(), later.size()), static_cast<ssize_t>(later.size()));
         ::close(fd);
       }},
      {"cut short by another process",
       [&] {
         // dd copies nothing from /dev/null, but with seek=100 and a block size of 1 it cuts the
         // output file at 100 bytes.
         EXPECT_EQ(testing::RunProcess(
                       "/bin/dd", {"dd", "status=none", "if=/dev/null", "of=" + path.string(), "bs=1", "seek=100"}, {})
                       .exitCode,
                   0);
         EXPECT_EQ(std::filesystem::file_size(path), 100u);
         // Writes the same short text as the other case, so the checks after the change serve
         // both.
         std::ofstream(path, std::ios::binary | std::ios::trunc) << later;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << large;
    Document document;
    ASSERT_FALSE(document.Read(path.string()));
    const char* const held = document.Text().data();
    c.change();
    EXPECT_EQ(std::filesystem::file_size(path), later.size());
    // The file now holds a few bytes, while the document must still have the whole first text at
    // the same address.
    EXPECT_EQ(document.Text().data(), held);
    EXPECT_TRUE(document.Text() == large);
    Doc decoded;
    // Decoding takes place after the file has changed, so it has to work from the document's own
    // memory alone.
    ASSERT_FALSE(document.Decode(decoded));
    ASSERT_EQ(decoded.Raws.size(), 30000u);
    EXPECT_EQ(decoded.Raws.back().Text(), "\"29999" + std::string(100, 'r') + "\"");
    // Only now may the document notice the change. `decoded` still views the first text, so that
    // memory has to stay alive although the document has moved on to another.
    ASSERT_FALSE(document.Read(path.string()));
    EXPECT_EQ(document.Text(), later);
    EXPECT_EQ(decoded.Raws.front().Text(), "\"0" + std::string(100, 'r') + "\"");  // still viewing the first text
  }
  std::filesystem::remove(path);
}
#endif

}  // namespace
}  // namespace ostrelle::json
