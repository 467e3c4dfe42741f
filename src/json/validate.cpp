// The syntax check that runs over a whole document before anything is decoded:
// a structural pass that tells valid from invalid near memory speed, and the
// plain check, byte by byte, that finds the fault of an invalid document; and
// the words of that fault, which alone count lines and columns.
#include "json/validate.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "json/position.h"
#include "json/scan.h"
#include "text/text.h"

namespace ostrelle::json {
namespace {

// The bytes that may follow a backslash in a string, besides 'u' and its four
// hexadecimal digits.
inline constexpr std::array<bool, 256> kOneByteEscape =
    detail::kTableOf<detail::ByteSet{}.With('"').With('\\').With('/').With('b').With('f').With('n').With('r').With(
        't')>;

// What the plain check expects next at a point of the document.
enum class Expect { kValue, kMemberKey, kAfterValue };

// A point of a document from which the plain check can go on as it would have
// gone on had it started at the document's first byte: everything before it
// is sound, `stack` holds the brackets of the containers open there, and
// `expect` what must come next (white space first).
struct Resume {
  std::size_t at = 0;
  Expect expect = Expect::kValue;
  std::vector<char> stack;
};

// What the plain check finds wrong first, each with the words it has had
// since the check began (legacyWords) and those it is reported in (words).
enum class Fault : unsigned char {
  kNone,
  kEnd,           // the document ends before its value does
  kDepth,         // more than kMaxDepth containers open
  kValue,         // a byte where a value must begin
  kKey,           // a byte where an object's key must begin
  kColon,         // a byte where ':' must follow a key
  kAfterMember,   // a byte where ',' or '}' must follow a member
  kAfterElement,  // a byte where ',' or ']' must follow an element
  kAfterTop,      // a byte after the top-level value
  kEscape,        // a byte after a backslash in a string that escapes nothing
  kHex,           // a byte of a \u escape that is no hexadecimal digit
  kControl,       // a control byte in a string
  kLiteral,       // a byte of true, false or null that differs
  kSign,          // a byte after '-' that is no digit
  kFraction,      // a byte after a decimal point that is no digit
  kExponent,      // a byte where the exponent's digits begin that is no digit
};

struct SyntaxFault {
  Fault fault = Fault::kNone;
  std::size_t at = 0;  // the byte at fault; at kEnd, the document's size
  // At kEnd inside a string, a number or a literal: where that begins.
  std::size_t token = std::string_view::npos;
  std::string_view word;  // kLiteral: the literal
  char expected = 0;      // kLiteral: its byte at `at`
  explicit operator bool() const { return fault != Fault::kNone; }
};

// The plain check.
class Validator {
 public:
  Validator(std::string_view doc, detail::ContainerIndex* index)
      : s_(doc.data()), p_(doc.data()), end_(doc.data() + doc.size()), index_(index) {}
  // From `from` on, recording no index.
  Validator(std::string_view doc, const Resume& from) : Validator(doc, nullptr) {
    p_ = s_ + from.at;
    stack_ = from.stack;
    expect_ = from.expect;
  }

  SyntaxFault Run() {
    ws();
    if (run()) return {};
    return fault_;
  }

 private:
  // The checks below give false at the first syntax error, noted in fault_.

  // Checks the document from p_ on, where expect_ says what comes, to its end.
  bool run() {
    if (expect_ == Expect::kAfterValue) goto afterValue;
    if (expect_ == Expect::kMemberKey && !memberKey()) return false;
    for (;;) {
      // A value is expected at p_.
      if (p_ == end_) return eof();
      switch (*p_) {
        case '{':
          if (!push('{')) return depthError();
          ++p_;
          ws();
          if (p_ != end_ && *p_ == '}') {
            ++p_;
            pop();
            break;
          }
          if (!memberKey()) return false;
          continue;
        case '[':
          if (!push('[')) return depthError();
          ++p_;
          ws();
          if (p_ != end_ && *p_ == ']') {
            ++p_;
            pop();
            break;
          }
          continue;
        case '"':
          if (!string()) return false;
          break;
        case 't':
          if (!literal("true")) return false;
          break;
        case 'f':
          if (!literal("false")) return false;
          break;
        case 'n':
          if (!literal("null")) return false;
          break;
        default:
          if (*p_ == '-' || (*p_ >= '0' && *p_ <= '9')) {
            if (!number()) return false;
            break;
          }
          return bad(Fault::kValue);
      }
    // After a complete value: close containers or move to the next element.
    afterValue:
      for (;;) {
        ws();
        if (stack_.empty()) {
          if (p_ != end_) return bad(Fault::kAfterTop);
          return true;
        }
        if (p_ == end_) return eof();
        char top = stack_.back();
        if (*p_ == ',') {
          ++p_;
          ws();
          if (top == '{') {
            if (!memberKey()) return false;
          }
          break;
        }
        if ((top == '{' && *p_ == '}') || (top == '[' && *p_ == ']')) {
          ++p_;
          pop();
          continue;
        }
        return bad(top == '{' ? Fault::kAfterMember : Fault::kAfterElement);
      }
    }
  }

  bool push(char c) {
    if (stack_.size() >= kMaxDepth) return false;
    if (index_ != nullptr && stack_.size() <= detail::ContainerIndex::kDepth) {
      open_.push_back(index_->containers.size());
      index_->containers.push_back({offset(), 0});
    }
    stack_.push_back(c);
    return true;
  }
  // Called with p_ just past the closing bracket.
  void pop() {
    stack_.pop_back();
    if (index_ != nullptr && stack_.size() <= detail::ContainerIndex::kDepth) {
      index_->containers[open_.back()].end = offset();
      open_.pop_back();
    }
  }

  void ws() { p_ = detail::SkipWhitespace(p_, end_); }

  bool memberKey() {
    if (p_ == end_) return eof();
    if (*p_ != '"') return bad(Fault::kKey);
    if (!string()) return false;
    ws();
    if (p_ == end_) return eof();
    if (*p_ != ':') return bad(Fault::kColon);
    ++p_;
    ws();
    return true;
  }

  bool string() {
    token_ = p_;
    ++p_;  // opening quote
    for (;;) {
      p_ = detail::SkipStringPlain(p_, end_);
      if (p_ == end_) return eofInToken();
      char c = *p_;
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c == '\\') {
        ++p_;
        if (p_ == end_) return eofInToken();
        if (kOneByteEscape[static_cast<unsigned char>(*p_)]) {
          ++p_;
          continue;
        }
        if (*p_ != 'u') return bad(Fault::kEscape);
        ++p_;
        for (int i = 0; i < 4; ++i, ++p_) {
          if (p_ == end_) return eofInToken();
          if (!detail::IsHex(*p_)) return bad(Fault::kHex);
        }
        continue;
      }
      return bad(Fault::kControl);  // a control character
    }
  }

  bool literal(std::string_view word) {
    token_ = p_;
    for (std::size_t i = 0; i < word.size(); ++i, ++p_) {
      if (p_ == end_) return eofInToken();
      if (*p_ != word[i]) {
        fault_.word = word;
        fault_.expected = word[i];
        return bad(Fault::kLiteral);
      }
    }
    return true;
  }

  bool number() {
    token_ = p_;
    if (*p_ == '-') {
      ++p_;
      if (p_ == end_) return eofInToken();
      if (!(*p_ >= '0' && *p_ <= '9')) return bad(Fault::kSign);
    }
    if (*p_ == '0') {
      ++p_;
    } else {
      while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    }
    if (p_ != end_ && *p_ == '.') {
      ++p_;
      if (p_ == end_) return eofInToken();
      if (!(*p_ >= '0' && *p_ <= '9')) return bad(Fault::kFraction);
      while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_) return eofInToken();
      if (!(*p_ >= '0' && *p_ <= '9')) return bad(Fault::kExponent);
      while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    }
    return true;
  }

  std::size_t offset() const { return static_cast<std::size_t>(p_ - s_); }
  // Each notes the fault at p_ and gives false.
  bool eof() { return bad(Fault::kEnd); }
  // The end inside the string, number or literal that begins at token_.
  bool eofInToken() {
    fault_.token = static_cast<std::size_t>(token_ - s_);
    return bad(Fault::kEnd);
  }
  bool depthError() { return bad(Fault::kDepth); }
  bool bad(Fault f) {
    fault_.fault = f;
    fault_.at = offset();
    return false;
  }

  const char* s_;
  const char* p_;
  const char* end_;
  std::vector<char> stack_;
  detail::ContainerIndex* index_;
  std::vector<std::size_t> open_;  // positions in the index of the open containers it records
  Expect expect_ = Expect::kValue;
  const char* token_ = nullptr;  // where the string, number or literal read last begins
  SyntaxFault fault_;            // what the failed check found
};

// What the first stage of the structural pass carries from one block to the
// next.
struct ListerState {
  std::size_t at = 0;  // where the next block starts
  detail::StringTracker strings;
  std::uint64_t otherCarry = 0;  // 1 when the byte before `at` is an other byte
};

// The first stage of the structural pass: classifies a document's blocks in
// order and marks, in one mask per block, the bytes where a token starts: a
// structural byte or an opening quote outside strings, and the first byte of
// each run of other bytes outside strings (a number or a literal, or no token
// at all). It also checks the content of strings: no control byte, and each
// escape read where it stands.
class TokenLister {
 public:
  TokenLister(std::string_view doc, detail::Classifier classifier)
      : s_(doc.data()), n_(doc.size()), classifier_(classifier) {}

  // Lists the next blocks, at most `most`, into tokens[0, count) and gives
  // the count, with where they start in `start`; 0 at the end of the
  // document or once a fault is found. The last bytes are listed as a block
  // padded with white space.
  std::size_t Next(std::size_t most, std::uint64_t* tokens, std::size_t* start) {
    using detail::kBlock;
    if (faulted_ || state_.at >= n_) return 0;
    const char* p = s_ + state_.at;
    std::size_t blocks = std::min(most, (n_ - state_.at) / kBlock);
    std::array<char, kBlock> last;
    if (blocks == 0) {
      last.fill(' ');
      std::memcpy(last.data(), p, n_ - state_.at);
      p = last.data();
      blocks = 1;
    }
    *start = state_.at;
    list(p, blocks, tokens);
    state_.at += blocks * kBlock;
    return blocks;
  }

  // Whether a fault was found in the blocks listed (the last call of Next
  // listed the blocks that hold it).
  bool Faulted() const { return faulted_; }
  // Whether the blocks listed end inside a string.
  bool InString() const { return state_.strings.InString(); }

 private:
  // Marks the tokens of the blocks at p (from state_.at on in the document).
  void list(const char* p, std::size_t blocks, std::uint64_t* tokens) {
    switch (classifier_) {
#if defined(OSTRELLE_JSON_X86)
      case detail::Classifier::kAvx2: return listAvx2(p, blocks, tokens);
      case detail::Classifier::kSse2: return listWith<detail::Sse2Kernel>(p, blocks, tokens);
#endif
      default: return listWith<detail::PlainKernel>(p, blocks, tokens);
    }
  }

#if defined(OSTRELLE_JSON_X86)
  OSTRELLE_JSON_AVX2_TARGET void listAvx2(const char* p, std::size_t blocks, std::uint64_t* tokens) {
    return listWith<detail::Avx2Kernel>(p, blocks, tokens);
  }
#endif

  template <class Kernel>
  __attribute__((always_inline)) void listWith(const char* p, std::size_t blocks, std::uint64_t* tokens) {
    std::uint64_t faults = 0;
    detail::StringTracker strings = state_.strings;
    std::uint64_t otherCarry = state_.otherCarry;
    for (std::size_t i = 0; i < blocks; ++i) {
      const detail::RawMasks raw = Kernel::Classify(p + i * detail::kBlock);
      const detail::StringTracker::Masks m = strings.Next<Kernel>(raw);
      // No control byte inside a string. (A backslash outside strings is an
      // other byte, which no number or literal holds.)
      faults |= raw.control & m.inString;
      if (m.escapers != 0 && !escapes(m.escapers, state_.at + i * detail::kBlock)) faults = 1;
      const std::uint64_t other = ~(m.inString | m.quote | raw.space | raw.op);
      const std::uint64_t scalars = other & ~((other << 1) | otherCarry);
      otherCarry = other >> 63;
      tokens[i] = (raw.op & ~m.inString) | (m.quote & m.inString) | scalars;
    }
    state_.strings = strings;
    state_.otherCarry = otherCarry;
    if (faults != 0) faulted_ = true;
  }

  // The byte after each escaping backslash.
  bool escapes(std::uint64_t escapers, std::size_t base) const {
    for (; escapers != 0; escapers &= escapers - 1) {
      const std::size_t at = base + static_cast<std::size_t>(std::countr_zero(escapers)) + 1;
      if (at >= n_) return false;
      if (kOneByteEscape[static_cast<unsigned char>(s_[at])]) continue;
      if (s_[at] != 'u' || n_ - at < 5) return false;
      for (std::size_t i = 1; i <= 4; ++i) {
        if (!detail::IsHex(s_[at + i])) return false;
      }
    }
    return true;
  }

  const char* s_;
  std::size_t n_;
  detail::Classifier classifier_;
  ListerState state_;
  bool faulted_ = false;  // a fault found in the bytes listed
};

// The structural pass, in two stages. The first (TokenLister) lists the
// tokens of a chunk of blocks, in turns with the second. The second walks the
// marked bytes and checks the grammar, and reads each number or literal where
// it starts: it must fill its run. Everything between tokens is white space
// or string content.
class StructuralChecker {
 public:
  StructuralChecker(std::string_view doc, detail::ContainerIndex* index, detail::Classifier classifier)
      : s_(doc.data()), n_(doc.size()), index_(index), lister_(doc, classifier) {}

  // After Run gave false: the last point before the fault from which the
  // plain check can word it, the start of the chunk of blocks that holds it
  // at the latest.
  const Resume& Sound() const { return resume_; }

  bool Run() {
    // The walk keeps what it changes in locals, which no store through a
    // pointer can change behind its back.
    const char* const s = s_;
    const std::uint64_t* listed = nullptr;  // the next block's tokens
    const std::uint64_t* last = listed;     // the end of the blocks listed
    std::uint64_t tokens = 0;               // the tokens of the current block not walked yet
    std::size_t base = 0;                   // where the current block starts
    std::size_t at = 0;
    char c = 0;
    std::array<char, kMaxDepth> stack;  // the open containers' brackets
    std::size_t depth = 0;              // how many are open
    // To the next token; false at the end of the document or at a fault.
    auto next = [&]() __attribute__((always_inline)) {
      while (tokens == 0) {
        if (listed == last) {
          std::size_t blocks = 0;
          noteResume(at, c, stack.data(), depth);
          if (!refill(&listed, &blocks, &base)) return false;
          last = listed + blocks;
          base -= detail::kBlock;
        }
        tokens = *listed++;
        base += detail::kBlock;
      }
      at = base + static_cast<std::size_t>(std::countr_zero(tokens));
      tokens &= tokens - 1;
      c = s[at];
      return true;
    };
    // The container opened at `at`; false past the depth limit.
    auto open = [&]() __attribute__((always_inline)) {
      if (depth >= kMaxDepth) return false;
      if (index_ != nullptr && depth <= detail::ContainerIndex::kDepth) {
        open_.push_back(index_->containers.size());
        index_->containers.push_back({at, 0});
      }
      stack[depth++] = c;
      return true;
    };
    // The innermost container, closed at `at`.
    auto close = [&]() __attribute__((always_inline)) {
      --depth;
      if (index_ != nullptr && depth <= detail::ContainerIndex::kDepth) {
        index_->containers[open_.back()].end = at + 1;
        open_.pop_back();
      }
    };
    // Each label is where the walk stands; `at` and `c` hold the token it is at.
    if (!next()) return false;
    switch (c) {
      case '{': goto objectOpen;
      case '[': goto arrayOpen;
      case '"': goto documentEnd;
      default:
        if (!scalar(at)) return false;
        goto documentEnd;
    }

  objectOpen:
    if (!open() || !next()) return false;
    if (c == '}') goto containerEnd;
    if (c != '"') return false;
  objectKey:
    if (!next() || c != ':' || !next()) return false;
    switch (c) {
      case '"': break;
      case '{': goto objectOpen;
      case '[': goto arrayOpen;
      default:
        if (!scalar(at)) return false;
    }
  objectNext:
    if (!next()) return false;
    if (c == ',') {
      if (!next() || c != '"') return false;
      goto objectKey;
    }
    if (c == '}') goto containerEnd;
    return false;

  arrayOpen:
    if (!open() || !next()) return false;
    if (c == ']') goto containerEnd;
  arrayValue:
    switch (c) {
      case '"': break;
      case '{': goto objectOpen;
      case '[': goto arrayOpen;
      default:
        if (!scalar(at)) return false;
    }
  arrayNext:
    if (!next()) return false;
    if (c == ',') {
      if (!next()) return false;
      goto arrayValue;
    }
    if (c == ']') goto containerEnd;
    return false;

  containerEnd:  // at the bracket that closes the innermost container
    close();
    if (depth == 0) goto documentEnd;
    if (stack[depth - 1] == '{') goto objectNext;
    goto arrayNext;

  documentEnd:
    return !next() && !faulted() && !inString();
  }

 private:
  static constexpr std::size_t kChunk = 64;  // blocks listed at a time: their tokens stay in L1

  // Bytes that may follow a number or a literal.
  static constexpr std::array<bool, 256> kDelimiter = [] {
    std::array<bool, 256> t{};
    for (std::size_t c = 0; c < t.size(); ++c) {
      t[c] = detail::kTableOf<detail::kWhitespaceSet>[c] || detail::kTableOf<detail::kStructuralSet>[c] ||
             detail::kTableOf<detail::kQuoteSet>[c];
    }
    return t;
  }();

  // The tokens of the next chunk of blocks, their count and where they
  // start; false at the end of the document or at a fault.
  __attribute__((noinline)) bool refill(const std::uint64_t** tokens, std::size_t* blocks, std::size_t* start) {
    *blocks = lister_.Next(kChunk, tokens_.data(), start);
    *tokens = tokens_.data();
    return *blocks != 0 && !lister_.Faulted();
  }
  bool faulted() const { return lister_.Faulted(); }
  bool inString() const { return lister_.InString(); }

  // Notes where the plain check could go on from, once the walk has taken the
  // token `c` at `at` (0: none yet) with `depth` containers open, before it
  // lists the next chunk: all it walked and all the blocks it listed are sound.
  // After an opening quote it keeps the point it had: a string is content
  // until its closing quote, whether key or value.
  __attribute__((noinline)) void noteResume(std::size_t at, char c, const char* stack, std::size_t depth) {
    switch (c) {
      case 0:
      case '"': return;
      case '{':
      case '[':  // the plain check opens it again
        resume_.at = at;
        resume_.expect = Expect::kValue;
        --depth;
        break;
      case ',':
        resume_.at = at + 1;
        resume_.expect = stack[depth - 1] == '{' ? Expect::kMemberKey : Expect::kValue;
        break;
      case ':':
        resume_.at = at + 1;
        resume_.expect = Expect::kValue;
        break;
      case '}':
      case ']':
        resume_.at = at + 1;
        resume_.expect = Expect::kAfterValue;
        break;
      default:  // a number or a literal, read again
        resume_.at = at;
        resume_.expect = Expect::kValue;
    }
    resume_.stack.assign(stack, stack + depth);
  }

  // A number or literal at `at` that fills its run of bytes.
  bool scalar(std::size_t at) const {
    const char* p = s_ + at;
    const char* end = s_ + n_;
    switch (*p) {
      case 't': p = word(p, end, "true"); break;
      case 'f': p = word(p, end, "false"); break;
      case 'n': p = word(p, end, "null"); break;
      default: p = number(p, end); break;
    }
    return p != nullptr && (p == end || kDelimiter[static_cast<unsigned char>(*p)]);
  }

  // Past `w` at p, or null.
  static const char* word(const char* p, const char* end, std::string_view w) {
    if (static_cast<std::size_t>(end - p) < w.size() || std::memcmp(p, w.data(), w.size()) != 0) return nullptr;
    return p + w.size();
  }

  static bool digit(const char* p, const char* end) { return p != end && *p >= '0' && *p <= '9'; }

  // Past the number at p, or null.
  static const char* number(const char* p, const char* end) {
    if (*p == '-') ++p;
    if (!digit(p, end)) return nullptr;
    if (*p == '0') {
      ++p;
    } else {
      while (digit(p, end)) ++p;
    }
    if (p != end && *p == '.') {
      ++p;
      if (!digit(p, end)) return nullptr;
      while (digit(p, end)) ++p;
    }
    if (p != end && (*p == 'e' || *p == 'E')) {
      ++p;
      if (p != end && (*p == '+' || *p == '-')) ++p;
      if (!digit(p, end)) return nullptr;
      while (digit(p, end)) ++p;
    }
    return p;
  }

  const char* s_;
  std::size_t n_;
  detail::ContainerIndex* index_;
  TokenLister lister_;                        // the first stage
  std::array<std::uint64_t, kChunk> tokens_;  // the tokens it listed last
  Resume resume_;                             // see noteResume
  // The second stage.
  std::vector<std::size_t> open_;  // positions in the index of the open containers it records
};

// The fault of the document `doc` that `checker` found invalid: the plain
// check goes on from the last sound point the structural pass noted, which
// finds the fault it would find from the start. Should it find none from
// there (which the two passes agreeing rules out), it checks the whole
// document, recording `index`.
SyntaxFault findFault(std::string_view doc, const StructuralChecker& checker, detail::ContainerIndex* index) {
  if (SyntaxFault f = Validator(doc, checker.Sound()).Run(); f) return f;
  return Validator(doc, index).Run();
}

// ---- The words of a fault --------------------------------------------------

// The words the check has given since it began, which the save still gives
// for a raw value that is not JSON: "invalid character 'x' after array
// element at offset 3", "unexpected end of JSON input", "exceeded max depth".
std::string legacyWords(std::string_view doc, const SyntaxFault& f) {
  std::string where;
  switch (f.fault) {
    case Fault::kNone: return {};
    case Fault::kEnd: return "unexpected end of JSON input";
    case Fault::kDepth: return "exceeded max depth";
    case Fault::kValue: where = "looking for beginning of value"; break;
    case Fault::kKey: where = "looking for beginning of object key string"; break;
    case Fault::kColon: where = "after object key"; break;
    case Fault::kAfterMember: where = "after object key:value pair"; break;
    case Fault::kAfterElement: where = "after array element"; break;
    case Fault::kAfterTop: where = "after top-level value"; break;
    case Fault::kEscape: where = "in string escape code"; break;
    case Fault::kHex: where = "in \\u hexadecimal character escape"; break;
    case Fault::kControl: where = "in string literal"; break;
    case Fault::kLiteral: where = "in literal " + std::string(f.word) + " (expecting '" + f.expected + "')"; break;
    case Fault::kSign: where = "in numeric literal"; break;
    case Fault::kFraction: where = "after decimal point in numeric literal"; break;
    case Fault::kExponent: where = "in exponent of numeric literal"; break;
  }
  return "invalid character " + detail::QuoteChar(doc[f.at]) + " " + where + " at offset " + std::to_string(f.at);
}

std::string hex2(unsigned v) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  return {kHex[(v >> 4) & 15], kHex[v & 15]};
}

std::string codePoint(char32_t cp) {
  std::string s = "U+";
  if (cp > 0xFFFF) s += hex2(static_cast<unsigned>(cp >> 16));
  return s + hex2(static_cast<unsigned>(cp >> 8) & 0xFF) + hex2(static_cast<unsigned>(cp) & 0xFF);
}

// The character at `at` (outside strings, or a control byte in one), as the
// words after "found" give it: '}', a control character by its code point,
// a non-ASCII character with its code point, a byte that is not UTF-8 by its
// value.
std::string found(std::string_view doc, std::size_t at) {
  const auto c = static_cast<unsigned char>(doc[at]);
  if (c == '\'') return "a single quote (JSON takes double quotes)";
  // Built by appends: an operator+ on a literal trips the cross compilers' restrict check.
  std::string words;
  if (c < 0x20 || c == 0x7F) return words.append("the control character ").append(codePoint(c));
  if (c < 0x80) return words.append(1, '\'').append(1, static_cast<char>(c)).append(1, '\'');
  const text::Rune r = text::DecodeRune(doc, at);
  if (!r.valid) return words.append("the byte 0x").append(hex2(c)).append(", which is not UTF-8");
  return words.append(1, '\'').append(doc.substr(at, r.len)).append("' (").append(codePoint(r.cp)).append(1, ')');
}

// The escape that stands for control character `c` in a string.
std::string escapeOf(unsigned char c) {
  switch (c) {
    case '\b': return "\\b";
    case '\f': return "\\f";
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    default: return "\\u00" + hex2(c);
  }
}

// The byte before `at` that is not white space is a comma.
bool afterComma(std::string_view doc, std::size_t at) {
  while (at > 0 && detail::kWhitespace[static_cast<unsigned char>(doc[at - 1])]) --at;
  return at > 0 && doc[at - 1] == ',';
}

// When the first bytes of `doc` show that it is not UTF-8 or is UTF-8 with a
// byte order mark, what the file is, for "the file ..."; empty otherwise. UTF-16 and UTF-32 without a
// mark are told by where their first character, an ASCII one in any JSON
// text, has its zero bytes (RFC 4627, section 3).
std::string encodingOf(std::string_view doc) {
  auto at = [&doc](std::size_t i) { return i < doc.size() ? static_cast<unsigned char>(doc[i]) : 0x100u; };
  const bool four = doc.size() >= 4;
  if (at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF) {
    return "starts with a UTF-8 byte order mark (EF BB BF), which JSON does not allow";
  }
  if (four && at(0) == 0xFF && at(1) == 0xFE && at(2) == 0 && at(3) == 0) {
    return "is UTF-32 little endian with a byte order mark (FF FE 00 00), not UTF-8";
  }
  if (four && at(0) == 0 && at(1) == 0 && at(2) == 0xFE && at(3) == 0xFF) {
    return "is UTF-32 big endian with a byte order mark (00 00 FE FF), not UTF-8";
  }
  if (at(0) == 0xFF && at(1) == 0xFE) return "is UTF-16 little endian with a byte order mark (FF FE), not UTF-8";
  if (at(0) == 0xFE && at(1) == 0xFF) return "is UTF-16 big endian with a byte order mark (FE FF), not UTF-8";
  if (four && at(0) == 0 && at(1) == 0 && at(2) == 0 && at(3) != 0 && at(3) < 0x80) {
    return "is UTF-32 big endian (without a byte order mark), not UTF-8";
  }
  if (four && at(0) != 0 && at(0) < 0x80 && at(1) == 0 && at(2) == 0 && at(3) == 0) {
    return "is UTF-32 little endian (without a byte order mark), not UTF-8";
  }
  if (at(0) == 0 && at(1) != 0 && at(1) < 0x80) return "is UTF-16 big endian (without a byte order mark), not UTF-8";
  if (at(0) != 0 && at(0) < 0x80 && at(1) == 0) return "is UTF-16 little endian (without a byte order mark), not UTF-8";
  return {};
}

// The containers open at the end of `doc`, which is sound up to its end (the
// plain check found it ending early), outermost first: where each opens.
std::vector<std::size_t> openAtEnd(std::string_view doc) {
  std::vector<std::size_t> open;
  bool inString = false;
  for (std::size_t i = 0; i < doc.size(); ++i) {
    const char c = doc[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    switch (c) {
      case '"': inString = true; break;
      case '{':
      case '[': open.push_back(i); break;
      case '}':
      case ']': open.pop_back(); break;
      default: break;
    }
  }
  return open;
}

// What the value that begins with `c` is, for "the ... that begins at".
std::string_view tokenKind(char c) {
  switch (c) {
    case '"': return "string";
    case 't': return "literal true";
    case 'f': return "literal false";
    case 'n': return "literal null";
    default: return "number";
  }
}

// The words of an end of the document before its value ends: where it ends,
// the string, number or literal it ends in and the containers not closed,
// the innermost first.
std::string endWords(std::string_view doc, const SyntaxFault& f) {
  if (doc.empty()) return "the file is empty: expected a JSON value";
  if (detail::SkipWhitespace(doc.data(), doc.data() + doc.size()) == doc.data() + doc.size()) {
    return "the file holds only white space: expected a JSON value";
  }
  std::string s = "unexpected end of the file at " + detail::DescribePosition(doc, doc.size());
  if (f.token != std::string_view::npos) {
    s += ", inside the " + std::string(tokenKind(doc[f.token])) + " that begins at " +
         detail::DescribeLineColumn(doc, f.token);
  }
  const std::vector<std::size_t> open = openAtEnd(doc);
  if (open.empty()) return s;
  constexpr std::size_t kNamed = 3;  // the innermost containers named; the others are counted
  s += "; not closed: ";
  const std::size_t named = std::min(open.size(), kNamed);
  for (std::size_t k = 0; k < named; ++k) {
    const std::size_t at = open[open.size() - 1 - k];
    if (k > 0) s += (k + 1 == named && open.size() <= kNamed) ? " and " : ", ";
    s += doc[at] == '{' ? "the object opened at " : "the array opened at ";
    s += detail::DescribeLineColumn(doc, at);
  }
  if (open.size() > kNamed) s += " and " + std::to_string(open.size() - kNamed) + " more around them";
  return s;
}

// The words of a fault as a load error gives them: what the file is when it
// is not UTF-8, and otherwise where the fault is, by line, column and offset,
// what was expected there and what was found.
std::string words(std::string_view doc, const SyntaxFault& f) {
  if (const std::string encoding = encodingOf(doc); !encoding.empty()) {
    return "the file " + encoding + ": save the file as UTF-8 without a byte order mark";
  }
  if (f.fault == Fault::kEnd) return endWords(doc, f);
  std::string s = "invalid JSON at " + detail::DescribePosition(doc, f.at) + ": ";
  const std::string what = f.fault == Fault::kDepth ? std::string() : found(doc, f.at);
  switch (f.fault) {
    case Fault::kNone:
    case Fault::kEnd: return {};
    case Fault::kDepth: return s + "arrays and objects nested more than " + std::to_string(kMaxDepth) + " deep";
    case Fault::kValue:
    case Fault::kKey:
      s += f.fault == Fault::kValue ? "expected a value, found " : "expected an object key in double quotes, found ";
      s += what;
      if ((doc[f.at] == '}' || doc[f.at] == ']') && afterComma(doc, f.at)) {
        s += " (JSON has no comma after the last member or element)";
      }
      return s;
    case Fault::kColon: return s + "expected ':' after the object key, found " + what;
    case Fault::kAfterMember: return s + "expected ',' or '}' after an object member, found " + what;
    case Fault::kAfterElement: return s + "expected ',' or ']' after an array element, found " + what;
    case Fault::kAfterTop: return s + "expected the end of the file after the top-level value, found " + what;
    case Fault::kEscape: return s + "expected one of \" \\ / b f n r t u after a backslash in a string, found " + what;
    case Fault::kHex: return s + "expected a hexadecimal digit in a \\u escape, found " + what;
    case Fault::kControl:
      return s + "found " + what + " in a string, which JSON allows only as the escape " +
             escapeOf(static_cast<unsigned char>(doc[f.at]));
    case Fault::kLiteral:
      return s + "expected '" + f.expected + "' in the literal " + std::string(f.word) + ", found " + what;
    case Fault::kSign: return s + "expected a digit after '-', found " + what;
    case Fault::kFraction: return s + "expected a digit after the decimal point, found " + what;
    case Fault::kExponent: return s + "expected a digit in the exponent, found " + what;
  }
  return s;
}

// The syntax check of `doc` with the structural pass, which fills `index`
// when given and `doc` is valid; the fault when it is not.
SyntaxFault check(std::string_view doc, detail::ContainerIndex* index) {
  StructuralChecker checker(doc, index, detail::BestClassifier());
  if (checker.Run()) return {};
  if (index != nullptr) index->containers.clear();
  return findFault(doc, checker, index);
}

Error errorOf(std::string_view doc, const SyntaxFault& f) {
  if (!f) return {};
  return Error::New(words(doc, f));
}

}  // namespace

Error Validate(std::string_view doc) { return errorOf(doc, check(doc, nullptr)); }

namespace detail {

Error CheckPlain(std::string_view doc, ContainerIndex* index) { return errorOf(doc, Validator(doc, index).Run()); }

bool CheckStructural(std::string_view doc, ContainerIndex* index, Classifier c) {
  return StructuralChecker(doc, index, c).Run();
}

Error ValidateAndIndex(std::string_view doc, ContainerIndex& index) {
  index.containers.clear();
  const SyntaxFault f = check(doc, &index);
  if (f) index.containers.clear();
  return errorOf(doc, f);
}

Error ValidateRawValue(std::string_view text) {
  const SyntaxFault f = check(text, nullptr);
  if (!f) return {};
  return Error::New(legacyWords(text, f));
}

}  // namespace detail

}  // namespace ostrelle::json
