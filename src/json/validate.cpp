// The syntax check that runs over a whole document before anything is decoded.
#include <algorithm>
#include <vector>

#include "json/json.h"
#include "json/scan.h"

namespace ostrelle::json {
namespace {

class Validator {
 public:
  Validator(std::string_view doc, SkipIndex* index)
      : s_(doc.data()), p_(doc.data()), end_(doc.data() + doc.size()), index_(index) {}

  Error Run() {
    ws();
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
          if (Error e = memberKey(); e) return e;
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
          if (Error e = string(); e) return e;
          break;
        case 't':
          if (Error e = literal("true"); e) return e;
          break;
        case 'f':
          if (Error e = literal("false"); e) return e;
          break;
        case 'n':
          if (Error e = literal("null"); e) return e;
          break;
        default:
          if (*p_ == '-' || (*p_ >= '0' && *p_ <= '9')) {
            if (Error e = number(); e) return e;
            break;
          }
          return bad("looking for beginning of value");
      }
      // After a complete value: close containers or move to the next element.
      for (;;) {
        ws();
        if (stack_.empty()) {
          if (p_ != end_) return bad("after top-level value");
          return {};
        }
        if (p_ == end_) return eof();
        char top = stack_.back();
        if (*p_ == ',') {
          ++p_;
          ws();
          if (top == '{') {
            if (Error e = memberKey(); e) return e;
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

 private:
  bool push(char c) {
    if (stack_.size() >= kMaxDepth) return false;
    stack_.push_back(c);
    if (index_ != nullptr && stack_.size() <= SkipIndex::kDepth) starts_.push_back(static_cast<std::size_t>(p_ - s_));
    return true;
  }
  // Called with p_ just past the closing bracket.
  void pop() {
    if (index_ != nullptr && stack_.size() <= SkipIndex::kDepth) {
      std::size_t start = starts_.back(), end = static_cast<std::size_t>(p_ - s_);
      starts_.pop_back();
      if (end - start >= SkipIndex::kMinSize) index_->spans.emplace_back(start, end);
    }
    stack_.pop_back();
  }

  void ws() { p_ = detail::SkipWhitespace(p_, end_); }

  Error memberKey() {
    if (p_ == end_) return eof();
    if (*p_ != '"') return bad("looking for beginning of object key string");
    if (Error e = string(); e) return e;
    ws();
    if (p_ == end_) return eof();
    if (*p_ != ':') return bad("after object key");
    ++p_;
    ws();
    return {};
  }

  Error string() {
    ++p_;  // opening quote
    for (;;) {
      p_ = detail::SkipStringPlain(p_, end_);
      if (p_ == end_) return eof();
      char c = *p_;
      if (c == '"') {
        ++p_;
        return {};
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

  Error literal(std::string_view word) {
    for (std::size_t i = 0; i < word.size(); ++i, ++p_) {
      if (p_ == end_) return eof();
      if (*p_ != word[i]) {
        return bad(std::string("in literal ") + std::string(word) + " (expecting '" + word[i] + "')");
      }
    }
    return {};
  }

  Error number() {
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
    return {};
  }

  Error eof() const { return Error::New("unexpected end of JSON input"); }
  Error depthError() const { return Error::New("exceeded max depth"); }
  Error bad(const std::string& where) const {
    return Error::New("invalid character " + detail::QuoteChar(*p_) + " " + where + " at offset " +
                      std::to_string(p_ - s_));
  }

  const char* s_;
  const char* p_;
  const char* end_;
  std::vector<char> stack_;
  SkipIndex* index_;
  std::vector<std::size_t> starts_;  // offsets of the open containers that the index may take
};

}  // namespace

Error Validate(std::string_view doc, SkipIndex* index) {
  if (index != nullptr) index->spans.clear();
  Error e = Validator(doc, index).Run();
  if (index != nullptr) std::sort(index->spans.begin(), index->spans.end());
  return e;
}

}  // namespace ostrelle::json
