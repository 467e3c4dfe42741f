// The structural pass of the syntax check: its byte classes and strings, and
// its verdicts and container index against the plain check's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "json/json.h"
#include "json/structural.h"
#include "json/validate.h"

namespace ostrelle::json {
namespace {

using detail::Classifier;
using detail::RawMasks;

constexpr Classifier kClassifiers[] = {Classifier::kPlain, Classifier::kSse2, Classifier::kAvx2};

std::vector<std::pair<std::size_t, std::size_t>> extents(const detail::ContainerIndex& index) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  for (const auto& e : index.containers) out.emplace_back(e.start, e.end);
  return out;
}

// The bits of `mask` as a string of '1' and '.' in byte order, for readable failures.
std::string bitsOf(std::uint64_t mask, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += (mask >> i & 1) ? '1' : '.';
  return s;
}

// Every classifier this CPU runs classifies each byte value in each lane as
// the byte-by-byte one does, and that one as its definition says.
TEST(JsonStructural, ClassifiersAgreeOnEveryByteInEveryLane) {
  // 4 blocks: every byte value once, at lanes that differ from block to block.
  std::string bytes(4 * detail::kBlock, 'x');
  for (std::size_t b = 0; b < 256; ++b) bytes[(b * 67) % bytes.size()] = static_cast<char>(b);
  RawMasks plain[4];
  detail::ClassifyBlocks(Classifier::kPlain, bytes.data(), 4, plain);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    const RawMasks& m = plain[i / detail::kBlock];
    const std::size_t lane = i % detail::kBlock;
    SCOPED_TRACE(static_cast<int>(c));
    EXPECT_EQ(m.quote >> lane & 1, c == '"');
    EXPECT_EQ(m.backslash >> lane & 1, c == '\\');
    EXPECT_EQ(m.space >> lane & 1, c == ' ' || c == '\t' || c == '\n' || c == '\r');
    EXPECT_EQ(m.op >> lane & 1, c == '{' || c == '}' || c == '[' || c == ']' || c == ':' || c == ',');
    EXPECT_EQ(m.control >> lane & 1, c < 0x20);
  }
  for (Classifier c : kClassifiers) {
    if (!detail::Runs(c)) continue;
    SCOPED_TRACE(static_cast<int>(c));
    RawMasks got[4];
    detail::ClassifyBlocks(c, bytes.data(), 4, got);
    for (std::size_t k = 0; k < 4; ++k) {
      EXPECT_EQ(got[k].quote, plain[k].quote);
      EXPECT_EQ(got[k].backslash, plain[k].backslash);
      EXPECT_EQ(got[k].space, plain[k].space);
      EXPECT_EQ(got[k].op, plain[k].op);
      EXPECT_EQ(got[k].control, plain[k].control);
    }
  }
  EXPECT_TRUE(detail::Runs(detail::BestClassifier()));
}

#if defined(OSTRELLE_JSON_X86)
// The program asks the processor itself; its answer is the compiler's own feature test's.
TEST(JsonStructural, Avx2KernelRunsWhereTheCompilerSaysItMay) {
  __builtin_cpu_init();
  const bool compiler =
      __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("pclmul");
  EXPECT_EQ(detail::Runs(Classifier::kAvx2), compiler);
}
#endif

// The prefix XOR of the string tracking gives the same with every instruction set.
TEST(JsonStructural, KernelsAgreeOnPrefixXor) {
  std::uint64_t x = 0x9E3779B97F4A7C15u;
  for (int i = 0; i < 1000; ++i, x = x * 6364136223846793005u + 1442695040888963407u) {
    for (std::uint64_t v : {x, x & (x >> 7), std::uint64_t{0}, ~std::uint64_t{0}, std::uint64_t{1} << (i % 64)}) {
      std::uint64_t expected = 0;
      for (int b = 0, odd = 0; b < 64; ++b) {
        odd ^= static_cast<int>(v >> b & 1);
        expected |= static_cast<std::uint64_t>(odd) << b;
      }
      ASSERT_EQ(detail::PlainKernel::PrefixXor(v), expected) << v;
#if defined(OSTRELLE_JSON_X86)
      if (detail::Runs(Classifier::kAvx2)) {
        ASSERT_EQ(detail::Avx2Kernel::PrefixXor(v), expected) << v;
      }
#endif
    }
  }
}

// Escapes and strings across two blocks, written out bit by bit.
TEST(JsonStructural, StringsAndEscapesCarryAcrossBlocks) {
  struct Case {
    std::string text;      // 128 bytes at most, padded with 'x'
    std::string escapers;  // expected bits, in byte order
    std::string inString;  // expected bits
    bool endsInString;
  };
  const std::string pad62(62, 'x');
  const Case cases[] = {
      // A backslash as the last byte of a block escapes the first quote of the next.
      {"\"" + pad62 + "\\\"\"", "." + std::string(62, '.') + "1..", "1" + std::string(62, '1') + "11.", false},
      // Two backslashes across the edge escape each other; the quote closes.
      {"\"" + pad62 + "\\\\\"", "." + std::string(62, '.') + "1..", "1" + std::string(62, '1') + "11.", false},
      // Three across the edge: the third escapes the quote.
      {"\"" + std::string(61, 'x') + "\\\\\\\"\"", std::string(62, '.') + "1.1..", std::string(66, '1') + ".", false},
      // A string opened in one block and still open at the end of the next.
      {std::string(63, ' ') + "\"" + std::string(64, 'a'), std::string(128, '.'),
       std::string(63, '.') + std::string(65, '1'), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string text = c.text;
    text.resize(2 * detail::kBlock, 'x');
    RawMasks raw[2];
    detail::ClassifyBlocks(Classifier::kPlain, text.data(), 2, raw);
    detail::StringTracker strings;
    const auto first = strings.Next<detail::PlainKernel>(raw[0]);
    const auto second = strings.Next<detail::PlainKernel>(raw[1]);
    const std::size_t n = c.escapers.size();
    EXPECT_EQ(bitsOf(first.escapers, 64) + bitsOf(second.escapers, 64), c.escapers + std::string(128 - n, '.'));
    const std::string in = bitsOf(first.inString, 64) + bitsOf(second.inString, 64);
    EXPECT_EQ(in.substr(0, c.inString.size()), c.inString);
    EXPECT_EQ(strings.InString(), c.endsInString);
  }
}

// Checks `doc`, copied to a buffer of its exact size (AddressSanitizer sees
// any read beyond it), with the plain check and with the structural pass
// under each classifier this CPU runs: the same verdict, the same index; and
// Validate and ValidateAndIndex give the plain check's message and index.
void expectAsPlain(const std::string& text) {
  auto buffer = std::make_unique<char[]>(std::max<std::size_t>(text.size(), 1));
  std::copy(text.begin(), text.end(), buffer.get());
  const std::string_view doc(buffer.get(), text.size());
  detail::ContainerIndex plain;
  const Error e = detail::CheckPlain(doc, &plain);
  for (Classifier c : kClassifiers) {
    if (!detail::Runs(c)) continue;
    SCOPED_TRACE("classifier " + std::to_string(static_cast<int>(c)));
    detail::ContainerIndex fast;
    ASSERT_EQ(detail::CheckStructural(doc, &fast, c), !e) << e.Message();
    if (!e) {
      EXPECT_EQ(extents(fast), extents(plain));
    }
    EXPECT_EQ(detail::CheckStructural(doc, nullptr, c), !e);
  }
  EXPECT_EQ(Validate(doc).Message(), e.Message());
  detail::ContainerIndex viaPublic;
  EXPECT_EQ(detail::ValidateAndIndex(doc, viaPublic).Message(), e.Message());
  EXPECT_EQ(extents(viaPublic), e ? extents({}) : extents(plain));
}

TEST(JsonStructural, JudgesHandMadeDocumentsAsThePlainCheck) {
  const std::string cases[] = {
      "",
      " ",
      "{}",
      "[]",
      "\"\"",
      "0",
      "-0",
      "1",
      "-1.5e+3",
      "true",
      "false",
      "null",
      " \t\r\n[1] \n",
      // Grammar faults of every kind.
      "[1,]",
      "{\"a\" 1}",
      "{\"a\":1 \"b\":2}",
      "{1:2}",
      "[1 2]",
      "{} {}",
      "01",
      "1.",
      "1.x",
      "1e",
      "1e+",
      "-x",
      "-",
      "tru",
      "trUe",
      "truex",
      "nul",
      "falsey",
      "[true false]",
      "{\"a\":}",
      "{\"a\"}",
      "{,}",
      "[,1]",
      "[1,,2]",
      "{\"a\":1,}",
      "[}",
      "{]",
      "[1}",
      "{\"a\":1]",
      "]",
      "}",
      ":",
      ",",
      "[:]",
      "{\"a\"::1}",
      "\"a\":1",
      "{\"a\":1:2}",
      "[\"a\":1]",
      "{\"a\",1}",
      "[1]]",
      "[[1]",
      "\"a\"\"b\"",
      "1\"a\"",
      "\"a\"1",
      "[1\"a\"]",
      "[\"a\"1]",
      "{\"a\":\"b\"\"c\":1}",
      "[01]",
      "[-]",
      "[1.e1]",
      "[.5]",
      "[+1]",
      "[1e5.5]",
      "[0x1]",
      "[Infinity]",
      "[NaN]",
      "[1 ]",
      "[ 1]",
      "[1\x0b]",
      "[\x00]",
      std::string("[1]\0", 4),
      // Strings: escapes, control bytes, text that is not UTF-8.
      "\"a\\u00e9\\n\\t\\\"\\\\\\/\\b\\f\\r\"",
      "\"\\x\"",
      "\"\\u12G4\"",
      "\"\\u12\"",
      "\"\\u\"",
      "\"\\",
      "\"\\u00",
      "\"a\x01\"",
      "\"\t\"",
      "\"\n\"",
      "\"\x7f\"",
      "\"\xff\xfe\"",
      "\"\xc3\"",
      "\"\\ud800\"",
      "\"\\udc00\\ud800\"",
      "[\\\"a\"]",
      "[\"a\"\\]",
      "\\",
      "\"\\\\\"",
      "\"\\\\\\\"",
      "\"a\\\"b\"",
      "[\"\\\\\",\"\\\\\\\\\"]",
      // Containers nested and indexed.
      "{\"a\":{\"b\":{\"c\":{\"d\":[1,{\"e\":[]}]}}},\"f\":[[[[]]]],\"g\":{}}",
      "[{\"a\":[1,2,{}]},[[],[[]]],\"x\",{\"b\":{\"c\":[]}}]",
      "  {\"k\" : [ 1 , 2 ] , \"l\" :\t{ } }  ",
  };
  for (const std::string& c : cases) {
    SCOPED_TRACE(c);
    expectAsPlain(c);
  }
}

// Each byte value where a value, a string's content, an escaped byte, a
// separator and trailing white space stand.
TEST(JsonStructural, JudgesEveryByteInEveryPlaceAsThePlainCheck) {
  for (int b = 0; b < 256; ++b) {
    const std::string x(1, static_cast<char>(b));
    SCOPED_TRACE(b);
    for (const std::string& doc : {"[" + x + "]", "[\"" + x + "\"]", "[\"\\" + x + "\"]", "{\"a\"" + x + "1}",
                                   "[1" + x + "2]", "1" + x, x, "\"\\u00" + x + "0\"", "[tru" + x + "]"}) {
      expectAsPlain(doc);
    }
  }
}

// Runs of backslashes, quotes, control bytes, numbers and literals put at
// every position around the edges of the first 64-byte blocks.
TEST(JsonStructural, JudgesBlockEdgesAsThePlainCheck) {
  const std::string pieces[] = {
      "\"\\\"\"",    "\"\\\\\"", "\"\\\\\\\"\"", "\"\\\\\\\\\"", "\"\\u00e9\"", "\"\\ud83d\\ude00\"",
      "\"\x1f\"",    "\"ab\"",   "\"\"",         "123",          "-0.5e-7",     "1e",
      "-",           "true",     "fals",         "null",         "{}",          "[]",
      "{\"a\":1}",   "\"\\",     "\"\\u12",      "\"\\q\"",      "\"\\u123\"",  "\"\\u123G\"",
      "\"\\uG123\"", "[\"\\\"]", "\"a\\",        "1.",           "\"\t\"",
  };
  for (const std::string& piece : pieces) {
    for (std::size_t lead = 50; lead < 140; ++lead) {
      SCOPED_TRACE(piece + " after " + std::to_string(lead));
      const std::string indent(lead - 1, ' ');
      expectAsPlain("[" + indent + piece + "]");
      expectAsPlain("[" + indent + piece);  // the end of the document right after it
      expectAsPlain("{\"" + std::string(lead, 'k') + "\":" + piece + ",\"z\":" + piece + "}");
      expectAsPlain("[\"" + std::string(lead, '\\') + "\"," + piece + "]");  // a long backslash run before
    }
  }
}

// Every prefix of a document that holds each kind of value, and strings
// longer than a block, as the plain check (nearly all are cut off).
TEST(JsonStructural, JudgesEveryTruncationAsThePlainCheck) {
  const std::string doc = "{\"name\": \"" + std::string(150, 'n') + "\\\"\\u00e9\", \"list\": [1, -2.5e+10, true, " +
                          "false, null, {\"k\": [\"\\\\\"]}, []],\r\n\t\"deep\": [[[{\"x\": {}}]]], \"" +
                          std::string(70, 'z') + "\": 0}";
  for (std::size_t n = 0; n <= doc.size(); ++n) {
    SCOPED_TRACE(n);
    expectAsPlain(doc.substr(0, n));
    expectAsPlain(doc.substr(0, n) + "\x01");
  }
}

TEST(JsonStructural, DepthLimitAsThePlainCheck) {
  const std::string cases[] = {
      std::string(kMaxDepth, '[') + std::string(kMaxDepth, ']'),
      std::string(kMaxDepth + 1, '[') + std::string(kMaxDepth + 1, ']'),
      std::string(kMaxDepth, '[') + std::string(kMaxDepth - 1, ']'),
      std::string(kMaxDepth + 1, '['),
      std::string(200'000, '['),
      [] {
        std::string s;
        for (std::size_t i = 0; i < kMaxDepth / 2; ++i) s += "{\"a\":[";
        s += "1";
        for (std::size_t i = 0; i < kMaxDepth / 2; ++i) s += "]}";
        return s;
      }(),
      [] {
        std::string s;
        for (std::size_t i = 0; i <= kMaxDepth / 2; ++i) s += "{\"a\":[";
        return s + "1";
      }(),
  };
  for (const std::string& c : cases) {
    SCOPED_TRACE(c.size());
    expectAsPlain(c);
  }
}

// A fault found late in a long document is worded from a point before it that
// the structural pass knows to be sound: the words and offset are those of the
// plain check from the first byte, wherever the fault stands around the edges
// of the chunks the pass lists in turns (4 KiB), in whatever the pass was
// walking there: members and their keys, elements, nested containers, numbers,
// literals and strings that run across an edge.
TEST(JsonStructural, WordsLateFaultsAsThePlainCheck) {
  // Laid out with blanks after separators, as a state file is, so that edges
  // fall after each kind of token.
  std::string body = "{\"deep\": [[[{\"a\": [\n";
  for (int i = 0; body.size() < 17000; ++i) {
    body += "  {\n    \"key " + std::to_string(i) + "\":   {\"n\":    -" + std::to_string(i * 37) +
            ".5e2,\n      \"t\": [true,    false,\n null   ]\n    },\n";
    body += "    \"s\": \"" + std::string(static_cast<std::size_t>(i * 53 % 200), 'x') + "\\n\"\n  },\n";
  }
  body += "0]}]]], \"end\": {}}";
  constexpr std::size_t kChunk = 4096;
  const char* const faults[] = {"\x01", "]", "x", "\""};
  // Blanks before the document move the edges to other tokens.
  for (std::size_t shift = 0; shift < 64; shift += 7) {
    const std::string valid = std::string(shift, ' ') + body;
    ASSERT_FALSE(detail::CheckPlain(valid, nullptr));
    for (std::size_t edge = kChunk; edge + 80 < valid.size(); edge += kChunk) {
      for (std::size_t at = edge - 60; at < edge + 80; at += 20) {
        for (const char* fault : faults) {
          std::string where = "'";
          where.append(fault).append("' at ").append(std::to_string(at));
          SCOPED_TRACE(where.append(", shifted by ").append(std::to_string(shift)));
          std::string doc = valid.substr(0, at);
          expectAsPlain(doc.append(fault).append(valid, at + 1));
        }
      }
    }
  }
}

// Documents of many blocks, valid and with a fault near their start, in their
// middle and at their end, and ending inside their only string.
TEST(JsonStructural, JudgesLongDocumentsAsThePlainCheck) {
  std::string valid = "{\"list\": [";
  for (int i = 0; i < 400; ++i) valid += "{\"k\\\"" + std::to_string(i) + "\": [\"\\u00e9 \\\\\", -1.5e3, true]}, ";
  valid += "null], \"end\": \"" + std::string(300, 'x') + "\"}\n";
  const std::string cases[] = {
      valid,
      "[," + valid.substr(1),
      valid.substr(0, valid.size() / 2) + "\x01" + valid.substr(valid.size() / 2),
      valid.substr(0, valid.size() / 2) + "]" + valid.substr(valid.size() / 2),
      valid.substr(0, valid.size() - 2),
      valid + "\"",
      valid + "1",
      "\"" + std::string(300, 'x') + "\"",
      "\"" + std::string(300, 'x'),  // the document ends inside its one string
  };
  for (const std::string& doc : cases) {
    SCOPED_TRACE(doc.substr(0, 10) + "... of " + std::to_string(doc.size()) + " bytes");
    expectAsPlain(doc);
  }
  // Documents of several MiB.
  std::string large = "[";
  while (large.size() < (std::size_t{5} << 20)) large += valid + ",";
  large.back() = ']';
  for (const std::string& doc : {large, large.substr(0, large.size() - 1),
                                 large.substr(0, large.size() / 3) + "\x01" + large.substr(large.size() / 3)}) {
    detail::ContainerIndex plain;
    const Error e = detail::CheckPlain(doc, &plain);
    detail::ContainerIndex ahead;
    EXPECT_EQ(detail::ValidateAndIndex(doc, ahead).Message(), e.Message());
    EXPECT_EQ(extents(ahead), e ? extents({}) : extents(plain));
  }
}

}  // namespace
}  // namespace ostrelle::json
