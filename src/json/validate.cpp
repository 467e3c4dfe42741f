// The syntax check that runs over a whole document before anything is decoded.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "json/json.h"
#include "json/scan.h"

namespace ostrelle::json {
namespace {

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

}  // namespace

Error Validate(std::string_view doc) { return Validator(doc, nullptr).Run(); }

namespace detail {

Error ValidateAndIndex(std::string_view doc, ContainerIndex& index) {
  index.containers.clear();
  Error e = Validator(doc, &index).Run();
  if (e) index.containers.clear();
  return e;
}

}  // namespace detail

}  // namespace ostrelle::json
