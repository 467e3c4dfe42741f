// The syntax check that runs over a whole document before anything is decoded.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "json/json.h"
#include "json/scan.h"
#include "json/written_form.h"

namespace ostrelle::json {
namespace {

class Validator {
 public:
  Validator(std::string_view doc, SkipIndex* index)
      : s_(doc.data()), p_(doc.data()), end_(doc.data() + doc.size()), index_(index) {}

  Error Run() {
    ws();
    if (run<false>()) return {};
    return std::move(error_);
  }

 private:
  // The checks below give false at the first syntax error, noted in error_.

  // Checks the values from p_ on, which must be at a value. The plain pass
  // (kForm false) goes on to the end of the document. The form pass starts at
  // the opening bracket of a container at SkipIndex::kFormDepth and returns
  // just past its close, having also followed its text against the written
  // form in form_.
  template <bool kForm>
  bool run() {
    for (;;) {
      // A value is expected at p_.
      if (p_ == end_) return eof();
      switch (*p_) {
        case '{':
          if (!kForm && atFormDepth()) {
            if (!formContainer()) return false;
            break;
          }
          if (!push('{')) return depthError();
          ++p_;
          gap<kForm>();
          if (p_ != end_ && *p_ == '}') {
            ++p_;
            pop();
            if (kForm && stack_.size() == SkipIndex::kFormDepth) return true;
            break;
          }
          if (!memberKey<kForm>()) return false;
          continue;
        case '[':
          if (!kForm && atFormDepth()) {
            if (!formContainer()) return false;
            break;
          }
          if (!push('[')) return depthError();
          ++p_;
          gap<kForm>();
          if (p_ != end_ && *p_ == ']') {
            ++p_;
            pop();
            if (kForm && stack_.size() == SkipIndex::kFormDepth) return true;
            break;
          }
          continue;
        case '"':
          if (!string<kForm>()) return false;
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
        gap<kForm>();
        if (stack_.empty()) {
          if (p_ != end_) return bad("after top-level value");
          return true;
        }
        if (p_ == end_) return eof();
        char top = stack_.back();
        if (*p_ == ',') {
          ++p_;
          gap<kForm>();
          if (top == '{') {
            if (!memberKey<kForm>()) return false;
          }
          break;
        }
        if ((top == '{' && *p_ == '}') || (top == '[' && *p_ == ']')) {
          ++p_;
          pop();
          if (kForm && stack_.size() == SkipIndex::kFormDepth) return true;
          continue;
        }
        return bad(top == '{' ? "after object key:value pair" : "after array element");
      }
    }
  }

  // Whether a container that opens now is one whose written-form facts the index takes.
  bool atFormDepth() const { return index_ != nullptr && stack_.size() == SkipIndex::kFormDepth; }

  // p_ at the opening bracket of a container at kFormDepth: checks it in the
  // form pass and records it in the index (unless it is 4 GiB long or more,
  // which the decoder then scans itself).
  bool formContainer() {
    const std::size_t start = offset();
    form_ = {};
    if (!run<true>()) return false;
    const std::size_t size = offset() - start;
    if (size <= UINT32_MAX) {
      index_->forms.push_back({start, static_cast<std::uint32_t>(size), form_.inForm ? form_.base : Raw::kNoDepth});
    }
    return true;
  }

  // Called just past a token: past the white space after it. In the form
  // pass, also checks that white space against the written form while the
  // text is in it.
  template <bool kForm>
  void gap() {
    if (!kForm || !form_.inForm) {
      ws();
      return;
    }
    const char prev = p_[-1];
    detail::Gap shape;
    p_ = detail::ScanGap(p_, end_, shape);
    const int open = static_cast<int>(stack_.size() - SkipIndex::kFormDepth);
    form_.inForm = detail::LaidOut(prev, p_ != end_ ? *p_ : '\0', shape, open, form_.base);
  }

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

  template <bool kForm>
  bool memberKey() {
    if (p_ == end_) return eof();
    if (*p_ != '"') return bad("looking for beginning of object key string");
    if (!string<kForm>()) return false;
    gap<kForm>();
    if (p_ == end_) return eof();
    if (*p_ != ':') return bad("after object key");
    ++p_;
    gap<kForm>();
    return true;
  }

  template <bool kForm>
  bool string() {
    ++p_;  // opening quote
    for (;;) {
      // While the text is in the written form, the form pass also stops at what the encoder escapes.
      const bool lookForEscaped = kForm && form_.inForm;
      p_ = lookForEscaped ? detail::SkipFormStringPlain(p_, end_) : detail::SkipStringPlain(p_, end_);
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
      if (lookForEscaped && static_cast<unsigned char>(c) >= 0x20) {  // '<', '>', '&' or 0xE2
        if (detail::EscapedByEncoder(p_, end_)) form_.inForm = false;
        ++p_;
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
  SkipIndex* index_;
  std::vector<std::size_t> starts_;  // offsets of the open containers that the index may take
  Error error_;                      // what the failed check found
  // The written-form facts of the container in the form pass, so far.
  struct FormFacts {
    bool inForm = true;
    int base = Raw::kAnyDepth;  // its depth, once a line break tells it
  } form_;
};

}  // namespace

Error Validate(std::string_view doc, SkipIndex* index) {
  if (index != nullptr) {
    index->spans.clear();
    index->forms.clear();
  }
  Error e = Validator(doc, index).Run();
  if (index != nullptr) std::sort(index->spans.begin(), index->spans.end());
  return e;
}

}  // namespace ostrelle::json
