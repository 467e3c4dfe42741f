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

// The plain check.
class Validator {
 public:
  Validator(std::string_view doc, detail::ContainerIndex* index)
      : s_(doc.data()), p_(doc.data()), end_(doc.data() + doc.size()), index_(index) {}

  Error Run() {
    ws();
    if (run()) return {};
    return std::move(error_);
  }

 private:
  // The checks below give false at the first syntax error, noted in error_.

  // Checks the values from p_ on, which must be at a value, to the end of the document.
  bool run() {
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
        switch (*p_) {
          case '"':
          case '\\':
          case '/':
          case 'b':
          case 'f':
          case 'n':
          case 'r':
          case 't': ++p_; continue;
          case 'u':
            ++p_;
            for (int i = 0; i < 4; ++i, ++p_) {
              if (p_ == end_) return eof();
              if (!detail::IsHex(*p_)) return bad("in \\u hexadecimal character escape");
            }
            continue;
          default: return bad("in string escape code");
        }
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
  Error error_;                    // what the failed check found
};

// The structural pass, in two stages that take turns chunk by chunk. The first
// classifies a chunk's blocks and marks, in one mask per block, the bytes
// where a token starts: a structural byte or an opening quote outside strings,
// and the first byte of each run of other bytes outside strings (a number or a
// literal, or no token at all). It also checks the content of strings: no
// control byte, and each escape read where it stands. The second walks the
// marked bytes and checks the grammar, and reads each number or literal where
// it starts: it must fill its run. Everything between tokens is white space or
// string content.
class StructuralChecker {
 public:
  StructuralChecker(std::string_view doc, detail::ContainerIndex* index, detail::Classifier classifier)
      : s_(doc.data()), n_(doc.size()), index_(index), classifier_(classifier) {}

  bool Run() {
    // The walk keeps what it changes in locals, which no store through a
    // pointer can change behind its back.
    const char* const s = s_;
    const std::uint64_t* listed = tokens_.data();  // the next block's tokens
    const std::uint64_t* last = listed;            // the end of the blocks listed
    std::uint64_t tokens = 0;                      // the tokens of the current block not walked yet
    std::size_t base = 0;                          // where the current block starts
    std::size_t at = 0;
    char c = 0;
    std::array<char, kMaxDepth> stack;  // the open containers' brackets
    std::size_t depth = 0;              // how many are open
    // To the next token; false at the end of the document or at a fault.
    auto next = [&]() __attribute__((always_inline)) {
      while (tokens == 0) {
        if (listed == last) {
          if (!refill()) return false;
          listed = tokens_.data();
          last = listed + blocks_;
          base = chunk_ - detail::kBlock;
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
    return !next() && !faulted_ && !strings_.InString();
  }

 private:
  static constexpr std::size_t kChunk = 64;  // blocks classified at a time: their masks and tokens stay in L1

  // Bytes that may follow a number or a literal.
  static constexpr std::array<bool, 256> kDelimiter = [] {
    std::array<bool, 256> t{};
    for (std::size_t c = 0; c < t.size(); ++c) {
      t[c] = detail::kTableOf<detail::kWhitespaceSet>[c] || detail::kTableOf<detail::kStructuralSet>[c] ||
             detail::kTableOf<detail::kQuoteSet>[c];
    }
    return t;
  }();

  // The first stage on the next chunk: false at the end of the document or at
  // a fault (faulted_).
  __attribute__((noinline)) bool refill() {
    using detail::kBlock;
    if (faulted_ || scanned_ >= n_) return false;
    const char* p = s_ + scanned_;
    std::size_t blocks = std::min(kChunk, (n_ - scanned_) / kBlock);
    std::array<char, kBlock> last;
    if (blocks == 0) {
      // The last bytes, padded with white space to a block.
      last.fill(' ');
      std::memcpy(last.data(), p, n_ - scanned_);
      p = last.data();
      blocks = 1;
    }
    chunk_ = scanned_;
    scanned_ += blocks * kBlock;
    blocks_ = blocks;
    list(p, blocks);
    return !faulted_;
  }

  // Marks the tokens of the blocks at p (from chunk_ on in the document) in tokens_.
  void list(const char* p, std::size_t blocks) {
    switch (classifier_) {
#if defined(OSTRELLE_JSON_X86)
      case detail::Classifier::kAvx2: return listAvx2(p, blocks);
      case detail::Classifier::kSse2: return listWith<detail::Sse2Kernel>(p, blocks);
#endif
      default: return listWith<detail::PlainKernel>(p, blocks);
    }
  }

#if defined(OSTRELLE_JSON_X86)
  OSTRELLE_JSON_AVX2_TARGET void listAvx2(const char* p, std::size_t blocks) {
    return listWith<detail::Avx2Kernel>(p, blocks);
  }
#endif

  template <class Kernel>
  __attribute__((always_inline)) void listWith(const char* p, std::size_t blocks) {
    std::uint64_t faults = 0;
    for (std::size_t i = 0; i < blocks; ++i) {
      const detail::RawMasks raw = Kernel::Classify(p + i * detail::kBlock);
      const detail::StringTracker::Masks m = strings_.Next<Kernel>(raw);
      // No control byte inside a string. (A backslash outside strings is an
      // other byte, which no number or literal holds.)
      faults |= raw.control & m.inString;
      if (m.escapers != 0 && !escapes(m.escapers, chunk_ + i * detail::kBlock)) faults = 1;
      const std::uint64_t other = ~(m.inString | m.quote | raw.space | raw.op);
      const std::uint64_t scalars = other & ~((other << 1) | otherCarry_);
      otherCarry_ = other >> 63;
      tokens_[i] = (raw.op & ~m.inString) | (m.quote & m.inString) | scalars;
    }
    if (faults != 0) faulted_ = true;
  }

  // The byte after each escaping backslash.
  bool escapes(std::uint64_t escapers, std::size_t base) const {
    for (; escapers != 0; escapers &= escapers - 1) {
      const std::size_t at = base + static_cast<std::size_t>(std::countr_zero(escapers)) + 1;
      if (at >= n_) return false;
      switch (s_[at]) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't': continue;
        case 'u':
          if (n_ - at < 5) return false;
          for (std::size_t i = 1; i <= 4; ++i) {
            if (!detail::IsHex(s_[at + i])) return false;
          }
          continue;
        default: return false;
      }
    }
    return true;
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
  detail::Classifier classifier_;
  // The first stage.
  std::size_t scanned_ = 0;  // bytes classified
  bool faulted_ = false;     // a fault found in the bytes classified
  detail::StringTracker strings_;
  std::uint64_t otherCarry_ = 0;              // 1 when the last byte classified is an other byte
  std::array<std::uint64_t, kChunk> tokens_;  // the tokens of the blocks of the chunk listed, one mask each
  std::size_t chunk_ = 0;                     // where the chunk listed starts
  std::size_t blocks_ = 0;                    // blocks listed
  // The second stage.
  std::vector<std::size_t> open_;  // positions in the index of the open containers it records
};

}  // namespace

Error Validate(std::string_view doc) {
  if (detail::CheckStructural(doc, nullptr, detail::BestClassifier())) return {};
  return detail::CheckPlain(doc, nullptr);
}

namespace detail {

Error CheckPlain(std::string_view doc, ContainerIndex* index) { return Validator(doc, index).Run(); }

bool CheckStructural(std::string_view doc, ContainerIndex* index, Classifier c) {
  return StructuralChecker(doc, index, c).Run();
}

Error ValidateAndIndex(std::string_view doc, ContainerIndex& index) {
  index.containers.clear();
  if (CheckStructural(doc, &index, BestClassifier())) return {};
  index.containers.clear();
  Error e = CheckPlain(doc, &index);
  if (e) index.containers.clear();
  return e;
}

}  // namespace detail

}  // namespace ostrelle::json
