// Tests of the UTF-8 text services: decoding, encoding, case mapping, white
// space, printability and Go-style quoting.
#include "text/text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace ostrelle::text {
namespace {

// One decoding at byte offset at. For an invalid sequence, cp is the replacement character and len
// is 1, however many bytes the sequence has.
struct DecodeCase {
  std::string_view input;
  std::size_t at;
  char32_t cp;
  std::size_t len;
  bool valid;
};

TEST(DecodeRuneTest, ValidAndInvalidSequences) {
  // The valid rows sit on the edges of each length: 0x7F and 0x80, 0x7FF and 0x800, 0xFFFF and
  // 0x10000. For E2 82 AC the payload bits are 2, 2 and 0x2C, so the result is 0x2000 + 0x80 +
  // 0x2C = 0x20AC.
  const DecodeCase cases[] = {
      {"A", 0, U'A', 1, true},
      {"\x7F", 0, 0x7F, 1, true},
      {"\xC2\x80", 0, 0x80, 2, true},
      {"\xC3\xA9", 0, 0xE9, 2, true},
      {"\xDF\xBF", 0, 0x7FF, 2, true},
      {"\xE0\xA0\x80", 0, 0x800, 3, true},
      {"\xE2\x82\xAC", 0, 0x20AC, 3, true},
      {"\xED\x9F\xBF", 0, 0xD7FF, 3, true},
      {"\xEF\xBF\xBF", 0, 0xFFFF, 3, true},
      {"\xF0\x90\x80\x80", 0, 0x10000, 4, true},
      {"\xF0\x9F\x98\x80", 0, 0x1F600, 4, true},
      {"\xF4\x8F\xBF\xBF", 0, 0x10FFFF, 4, true},
      {"ab\xC3\xA9", 2, 0xE9, 2, true},
      // Overlong forms.
      {"\xC0\x80", 0, kReplacementChar, 1, false},
      {"\xC1\xBF", 0, kReplacementChar, 1, false},
      {"\xE0\x9F\xBF", 0, kReplacementChar, 1, false},
      {"\xF0\x8F\xBF\xBF", 0, kReplacementChar, 1, false},
      // Surrogates encoded in UTF-8.
      {"\xED\xA0\x80", 0, kReplacementChar, 1, false},
      {"\xED\xBF\xBF", 0, kReplacementChar, 1, false},
      // Truncated sequences, also at the end of a longer text.
      {"\xC3", 0, kReplacementChar, 1, false},
      {"\xE2\x82", 0, kReplacementChar, 1, false},
      {"\xF0\x9F\x98", 0, kReplacementChar, 1, false},
      {"x\xE2\x82", 1, kReplacementChar, 1, false},
      {"\xE2\x82x", 0, kReplacementChar, 1, false},
      // Beyond U+10FFFF.
      {"\xF4\x90\x80\x80", 0, kReplacementChar, 1, false},
      {"\xF5\x80\x80\x80", 0, kReplacementChar, 1, false},
      // Stray bytes.
      {"\x80", 0, kReplacementChar, 1, false},
      {"\xBF", 0, kReplacementChar, 1, false},
      {"\xFE", 0, kReplacementChar, 1, false},
      {"\xFF", 0, kReplacementChar, 1, false},
  };
  // The refused rows would have a value if only the bits were read: E0 9F BF gives 0x7FF, which
  // fits in two bytes, ED A0 80 gives the surrogate 0xD800 and F4 90 80 80 gives 0x110000. A
  // decoder therefore has to check ranges as well as the form of the bytes.
  for (const DecodeCase& c : cases) {
    // Quote escapes invalid bytes, so a failure message stays readable for these inputs.
    SCOPED_TRACE(Quote(c.input));
    Rune r = DecodeRune(c.input, c.at);
    EXPECT_EQ(r.cp, c.cp);
    EXPECT_EQ(r.len, c.len);
    EXPECT_EQ(r.valid, c.valid);
  }
}

TEST(AppendRuneTest, RoundTripsThroughDecodeAtEveryLengthBoundary) {
  // The row for 0x00 states its length, because a view made from the bare literal would stop at
  // the NUL and be empty.
  const struct {
    char32_t cp;
    std::string_view bytes;
  } cases[] = {
      {0x00, std::string_view("\0", 1)},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<std::uint32_t>(c.cp));
    // The prefix shows that AppendRune adds to the text instead of replacing it, and it puts the
    // new character at offset 3 for the decoding below.
    std::string out = "pre";
    AppendRune(out, c.cp);
    EXPECT_EQ(out, "pre" + std::string(c.bytes));
    Rune r = DecodeRune(out, 3);
    EXPECT_TRUE(r.valid);
    EXPECT_EQ(r.cp, c.cp);
    EXPECT_EQ(r.len, c.bytes.size());
  }
}

TEST(AppendRuneTest, WritesReplacementForSurrogatesAndOutOfRange) {
  // The first and last surrogates, one between them, the first value past U+10FFFF and the largest
  // that the type can hold.
  for (char32_t cp : {char32_t{0xD800}, char32_t{0xDBFF}, char32_t{0xDFFF}, char32_t{0x110000}, char32_t{0xFFFFFFFF}}) {
    SCOPED_TRACE(static_cast<std::uint32_t>(cp));
    std::string out;
    AppendRune(out, cp);
    // These three bytes are U+FFFD, so a bad code point still leaves valid UTF-8 behind.
    EXPECT_EQ(out, "\xEF\xBF\xBD");
  }
}

TEST(CaseTest, MapsSingleCharacters) {
  // fold is a column of its own because it is not always the lower case: long s and final sigma
  // are their own lower case, yet fold to s and σ. Nor do the mappings reverse each other: the
  // Kelvin sign lowers to k, whose upper case is the plain K.
  const struct {
    char32_t cp, lower, upper, fold;
  } cases[] = {
      {U'A', U'a', U'A', U'a'},
      {U'z', U'z', U'Z', U'z'},
      {U'@', U'@', U'@', U'@'},
      {U'[', U'[', U'[', U'['},
      {0xC9, 0xE9, 0xC9, 0xE9},              // É
      {0xE9, 0xE9, 0xC9, 0xE9},              // é
      {0x212A, U'k', 0x212A, U'k'},          // Kelvin sign
      {0x17F, 0x17F, U'S', U's'},            // long s
      {0x3A3, 0x3C3, 0x3A3, 0x3C3},          // Σ
      {0x3C3, 0x3C3, 0x3A3, 0x3C3},          // σ
      {0x3C2, 0x3C2, 0x3A3, 0x3C3},          // final ς
      {0x391, 0x3B1, 0x391, 0x3B1},          // Α
      {0x410, 0x430, 0x410, 0x430},          // Cyrillic А
      {0xDF, 0xDF, 0xDF, 0xDF},              // ß has no one-to-one upper case
      {0x1E9E, 0xDF, 0x1E9E, 0xDF},          // ẞ
      {0x10400, 0x10428, 0x10400, 0x10428},  // Deseret, outside the BMP
      {0x4E2D, 0x4E2D, 0x4E2D, 0x4E2D},      // 中, no case
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<std::uint32_t>(c.cp));
    EXPECT_EQ(ToLower(c.cp), c.lower);
    EXPECT_EQ(ToUpper(c.cp), c.upper);
    EXPECT_EQ(FoldCase(c.cp), c.fold);
  }
}

TEST(CaseTest, MapsStringsAndReplacesInvalidBytes) {
  EXPECT_EQ(ToLowerString("ÉCOLE Σ Kestrine"), "école σ kestrine");
  EXPECT_EQ(ToUpperString("école σ kestrine"), "ÉCOLE Σ KESTRINE");
  // The bad byte grows to three while its neighbours are still mapped, so the result can be longer
  // than the input.
  EXPECT_EQ(ToUpperString("a\xFFz"), "A\xEF\xBF\xBDZ");
  // A truncated sequence gives one replacement for each byte, as DecodeRune moves on by 1 after
  // each failure.
  EXPECT_EQ(ToLowerString("\xE2\x82"), "\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(ToLowerString(""), "");
}

TEST(EqualFoldTest, ComparesUnderSimpleFolding) {
  // The rows with the Kelvin sign and long s pair one byte with three and with two, so a
  // difference in byte length must not settle the answer early. In the Greek row the last letters,
  // capital and final sigma, meet at σ.
  const struct {
    std::string_view a, b;
    bool equal;
  } cases[] = {
      {"", "", true},
      {"Kestrine", "KESTRINE", true},
      {"serverUrl", "SERVERURL", true},
      {"k", "\u212A", true},  // different byte lengths, same folding
      {"S", "\u017F", true},
      {"\u03A3\u0391\u03A3", "\u03C3\u03B1\u03C2", true},
      {"\u00C9t\u00E9", "\u00E9T\u00C9", true},
      {"\u00DF", "\u1E9E", true},
      {"abc", "abd", false},
      {"abc", "ab", false},
      {"ab", "abc", false},
      {"e", "\u00E9", false},
      {"ss", "\u00DF", false},   // no multi-character folding
      {"a\xFF", "a\xFE", true},  // both invalid bytes read as U+FFFD
      {"a\xFF", "a", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Quote(c.a) + " vs " + Quote(c.b));
    EXPECT_EQ(EqualFold(c.a, c.b), c.equal);
    // Asked the other way round as well, since the result must not depend on which text is longer
    // or comes first.
    EXPECT_EQ(EqualFold(c.b, c.a), c.equal);
  }
}

TEST(TrimSpaceTest, TrimsTheUnicodeWhiteSpaceSet) {
  // Trimming has to go by whole characters: U+0085 is C2 85 in UTF-8 and is trimmed, while a lone
  // 85 at the end is an invalid byte and stays. The same holds for E3 80, the first two bytes of
  // U+3000.
  const struct {
    std::string_view input, want;
  } cases[] = {
      {"", ""},
      {"x", "x"},
      {" \t\n\v\f\rx\r\n\t ", "x"},
      {"\u0085x\u0085", "x"},
      {"\u00A0x\u00A0", "x"},
      {"\u3000x\u3000", "x"},
      {"\u2028x\u2028", "x"},
      {"\u2029\u1680\u2000\u200A\u202F\u205Fx\u205F\u202F\u200A\u2000\u1680\u2029", "x"},
      {"\u00A0 a \u3000 b\u2028 ", "a \u3000 b"},  // inner white space kept
      {" \u00A0\u3000 ", ""},
      {"\u200Bx\u200B", "\u200Bx\u200B"},  // zero-width space is not white space
      {"\xFF x \xFF", "\xFF x \xFF"},      // invalid bytes are not trimmed
      {" \xC2", "\xC2"},
      {"\xA0x", "\xA0x"},  // continuation byte of U+00A0 alone
      {"x\x85", "x\x85"},
      {"  \xE3\x80", "\xE3\x80"},  // truncated U+3000
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Quote(c.input));
    EXPECT_EQ(TrimSpace(c.input), c.want);
  }
}

TEST(IsSpaceTest, MatchesTheListedSet) {
  for (char32_t cp : {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x2005, 0x200A, 0x2028, 0x2029,
                      0x202F, 0x205F, 0x3000}) {
    SCOPED_TRACE(static_cast<std::uint32_t>(cp));
    EXPECT_TRUE(IsSpace(cp));
  }
  // Mostly the neighbours of the set above, to catch a range that is one too wide: 0x08 and 0x0E
  // around the ASCII controls, 0x84 and 0x86 around 0x85, 0x200B after 0x200A, 0x2027 and 0x202A
  // around the two separators.
  for (char32_t cp : {0x00, 0x08, 0x0E, 0x1F, 0x21, 0x84, 0x86, 0x180E, 0x200B, 0x2027, 0x202A, 0xFEFF, 0xFFFD}) {
    SCOPED_TRACE(static_cast<std::uint32_t>(cp));
    EXPECT_FALSE(IsSpace(cp));
  }
}

TEST(IsPrintTest, LettersMarksNumbersPunctuationSymbolsAndAsciiSpace) {
  // The ASCII space is the only white space that prints; U+00A0, U+2028 and U+3000 do not.
  // Combining marks (0x301) and digits of other scripts (0x663) do, while the soft hyphen (0xAD),
  // private use (0xE000) and unassigned code points (0x378) do not.
  const struct {
    char32_t cp;
    bool print;
  } cases[] = {
      {U'a', true},    {U' ', true},    {U'~', true},   {0x00, false},   {U'\t', false},
      {0x1F, false},   {0x7F, false},   {0x80, false},  {0x9F, false},   {0xA0, false},
      {0xAD, false},   {0xE9, true},    {0x301, true},  {0x663, true},   {0x2028, false},
      {0x3000, false}, {0x200B, false}, {0x20AC, true}, {0xE000, false}, {0xFFFD, true},
      {0x0378, false}, {0x1F600, true}, {0x4E2D, true}, {0x20000, true}, {0x10FFFF, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<std::uint32_t>(c.cp));
    EXPECT_EQ(IsPrint(c.cp), c.print);
  }
}

TEST(QuoteTest, EscapesLikeGo) {
  const struct {
    std::string_view input, want;
  } cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"a\\b", R"("a\\b")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"it's", R"("it's")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string_view("\0", 1), R"("\x00")"},
      {"\x01", R"("\x01")"},
      {"\x1B[0m", R"("\x1b[0m")"},
      {"\x7F", R"("\x7f")"},
      {"\xFF", R"("\xff")"},
      {"a\xC3", R"("a\xc3")"},
      {"\xED\xA0\x80", R"("\xed\xa0\x80")"},
      {"caf\u00E9", "\"caf\u00E9\""},
      {"\u00AD", R"("\u00ad")"},
      {"\u0085", R"("\u0085")"},
      {"\u00A0", R"("\u00a0")"},
      {"\u2028", R"("\u2028")"},
      {"\uFEFF", R"("\ufeff")"},
      {"\U000E0001", R"("\U000e0001")"},
      {"\U0001F600", "\"\U0001F600\""},
      {"\u4E2D\u6587", "\"\u4E2D\u6587\""},
  };
  for (const auto& c : cases) {
    // The expected text has its control characters escaped already, so it can serve as the trace.
    SCOPED_TRACE(c.want);
    EXPECT_EQ(Quote(c.input), c.want);
  }
}

TEST(TextParseInt64, SignAndDigitsWithinTheSignedRange) {
  struct Case {
    std::string text;
    IntParse result;
    std::int64_t value;
  };
  // The limits are not symmetric: 9223372036854775808 is out of range without a sign and fits with
  // a minus, so a parser cannot simply read the digits as a positive int64 and negate them.
  // Blanks, exponents and hexadecimal prefixes are syntax errors, while leading zeros are
  // accepted.
  const Case cases[] = {
      {"0", IntParse::kOk, 0},
      {"+007", IntParse::kOk, 7},
      {"-42", IntParse::kOk, -42},
      {"9223372036854775807", IntParse::kOk, INT64_MAX},
      {"-9223372036854775808", IntParse::kOk, INT64_MIN},
      {"9223372036854775808", IntParse::kRange, 0},
      {"-9223372036854775809", IntParse::kRange, 0},
      {"99999999999999999999x", IntParse::kRange, 0},  // the range error comes first, as it is met
      {"", IntParse::kSyntax, 0},
      {"-", IntParse::kSyntax, 0},
      {" 1", IntParse::kSyntax, 0},
      {"1 ", IntParse::kSyntax, 0},
      {"1e3", IntParse::kSyntax, 0},
      {"0x1A", IntParse::kSyntax, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::int64_t value = 0;
    EXPECT_EQ(ParseInt64(c.text, value), c.result);
    // value is compared only after success; the zeros in the failing rows are fillers, and the
    // test does not settle what a failed call leaves there.
    if (c.result == IntParse::kOk) {
      EXPECT_EQ(value, c.value);
    }
  }
}

}  // namespace
}  // namespace ostrelle::text
