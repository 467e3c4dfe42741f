// The syntax check that runs over a whole document before anything is decoded:
// a structural pass that tells valid from invalid near memory speed, and the
// plain check, byte by byte, that words the error of an invalid document.
#include "json/validate.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "json/json.h"
#include "json/scan.h"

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

  Error Run() {
    ws();
    if (run()) return {};
    return std::move(error_);
  }

 private:
  // The checks below give false at the first syntax error, noted in error_.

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
          return bad("looking for beginning of value");
      }
    // After a complete value: close containers or move to the next element.
    afterValue:
      for (;;) {
        ws();
        if (stack_.empty()) {
          if (p_ != end_) return bad("after top-level value");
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
        return bad(top == '{' ? "after object key:value pair" : "after array element");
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
    if (*p_ != '"') return bad("looking for beginning of object key string");
    if (!string()) return false;
    ws();
    if (p_ == end_) return eof();
    if (*p_ != ':') return bad("after object key");
    ++p_;
    ws();
    return true;
  }

  bool string() {
    ++p_;  // opening quote
    for (;;) {
      p_ = detail::SkipStringPlain(p_, end_);
      if (p_ == end_) return eof();
      char c = *p_;
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c == '\\') {
        ++p_;
        if (p_ == end_) return eof();
        if (kOneByteEscape[static_cast<unsigned char>(*p_)]) {
          ++p_;
          continue;
        }
        if (*p_ != 'u') return bad("in string escape code");
        ++p_;
        for (int i = 0; i < 4; ++i, ++p_) {
          if (p_ == end_) return eof();
          if (!detail::IsHex(*p_)) return bad("in \\u hexadecimal character escape");
        }
        continue;
      }
      return bad("in string literal");  // a control character
    }
  }

  bool literal(std::string_view word) {
    for (std::size_t i = 0; i < word.size(); ++i, ++p_) {
      if (p_ == end_) return eof();
      if (*p_ != word[i]) {
        return bad(std::string("in literal ") + std::string(word) + " (expecting '" + word[i] + "')");
      }
    }
    return true;
  }

  bool number() {
    if (*p_ == '-') {
      ++p_;
      if (p_ == end_) return eof();
      if (!(*p_ >= '0' && *p_ <= '9')) return bad("in numeric literal");
    }
    if (*p_ == '0') {
      ++p_;
    } else {
      while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    }
    if (p_ != end_ && *p_ == '.') {
      ++p_;
      if (p_ == end_) return eof();
      if (!(*p_ >= '0' && *p_ <= '9')) return bad("after decimal point in numeric literal");
      while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_) return eof();
      if (!(*p_ >= '0' && *p_ <= '9')) return bad("in exponent of numeric literal");
      while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    }
    return true;
  }

  std::size_t offset() const { return static_cast<std::size_t>(p_ - s_); }
  // Each notes the error of the check and gives false.
  bool eof() { return fail(Error::New("unexpected end of JSON input")); }
  bool depthError() { return fail(Error::New("exceeded max depth")); }
  bool fail(Error e) {
    error_ = std::move(e);
    return false;
  }
  bool bad(const std::string& where) {
    return fail(Error::New("invalid character " + detail::QuoteChar(*p_) + " " + where + " at offset " +
                           std::to_string(p_ - s_)));
  }

  const char* s_;
  const char* p_;
  const char* end_;
  std::vector<char> stack_;
  detail::ContainerIndex* index_;
  std::vector<std::size_t> open_;  // positions in the index of the open containers it records
  Expect expect_ = Expect::kValue;
  Error error_;  // what the failed check found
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

// The error of the document `doc` that `checker` found invalid, as the plain
// check words it: that check goes on from the last sound point the structural
// pass noted, which gives the words and offset it would give from the start.
// Should it find no fault from there (which the two passes agreeing rules
// out), it checks the whole document, recording `index`.
Error wordFault(std::string_view doc, const StructuralChecker& checker, detail::ContainerIndex* index) {
  if (Error e = Validator(doc, checker.Sound()).Run(); e) return e;
  return detail::CheckPlain(doc, index);
}

}  // namespace

Error Validate(std::string_view doc) {
  StructuralChecker checker(doc, nullptr, detail::BestClassifier());
  if (checker.Run()) return {};
  return wordFault(doc, checker, nullptr);
}

namespace detail {

Error CheckPlain(std::string_view doc, ContainerIndex* index) { return Validator(doc, index).Run(); }

bool CheckStructural(std::string_view doc, ContainerIndex* index, Classifier c) {
  return StructuralChecker(doc, index, c).Run();
}

Error ValidateAndIndex(std::string_view doc, ContainerIndex& index) {
  index.containers.clear();
  StructuralChecker checker(doc, &index, BestClassifier());
  if (checker.Run()) return {};
  index.containers.clear();
  Error e = wordFault(doc, checker, &index);
  if (e) index.containers.clear();
  return e;
}

}  // namespace detail

}  // namespace ostrelle::json
