/*
 * Walks a syntax-checked document with one pointer, p_, that moves forward over it, and gives out
 * strings, keys, numbers and raw values as it passes them. Because the text is known to be well
 * formed, values are told apart by their first byte and mostly read without bounds checks, so a
 * document must pass that check before it gets here. When there is a container index, a cursor
 * into it follows p_ and lets whole objects and arrays be jumped over. Decoding can go on after a
 * kind error: the first is kept, and its line and column are counted only when it is asked for.
 */
#include "json/reader.h"

#include <algorithm>
#include <cstring>

#include "json/large.h"
#include "json/position.h"
#include "text/text.h"

namespace ostrelle::json::detail {
namespace {

// Needs four hex digits at p; the syntax check or the caller's IsHex tests see to that. "00e9"
// gives 0xE9.
char32_t readHex4(const char* p) {
  char32_t v = 0;
  for (int i = 0; i < 4; ++i) v = (v << 4) | static_cast<char32_t>(HexValue(p[i]));
  return v;
}

}  // namespace

void Reader::ReadString(std::string& out) {
  ++p_;  // opening quote
  const char* start = p_;
  p_ = SkipAsciiPlain(p_, end_);
  // With nothing to decode, the whole string is copied in one go.
  if (*p_ == '"') {
    out.assign(start, p_);
    ++p_;
    return;
  }
  out.assign(start, p_);
  for (;;) {
    const char* run = p_;
    p_ = SkipAsciiPlain(p_, end_);
    out.append(run, p_);
    unsigned char c = static_cast<unsigned char>(*p_);
    if (c == '"') {
      ++p_;
      return;
    }
    if (c == '\\') {
      char e = p_[1];
      p_ += 2;
      switch (e) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        default: {  // 'u'
          char32_t cp = readHex4(p_);
          p_ += 4;
          if (cp >= 0xD800 && cp <= 0xDFFF) {
            // A pair needs a high surrogate followed by an escaped low one.
            if (cp <= 0xDBFF && end_ - p_ >= 6 && p_[0] == '\\' && p_[1] == 'u' && IsHex(p_[2]) && IsHex(p_[3]) &&
                IsHex(p_[4]) && IsHex(p_[5])) {
              char32_t lo = readHex4(p_ + 2);
              if (lo >= 0xDC00 && lo <= 0xDFFF) {
                p_ += 6;
                cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                text::AppendRune(out, cp);
                break;
              }
            }
            cp = text::kReplacementChar;
          }
          text::AppendRune(out, cp);
        }
      }
      continue;
    }
    // A byte of 0x80 or above: copy a valid sequence, replace an invalid byte.
    text::Rune r = text::DecodeRune(std::string_view(p_, static_cast<std::size_t>(end_ - p_)), 0);
    if (r.valid) {
      out.append(p_, r.len);
    } else {
      out.append("\xEF\xBF\xBD");
    }
    p_ += r.len;
  }
}

std::string_view Reader::ReadKey(std::string& scratch) {
  const char* start = p_ + 1;
  const char* q = SkipAsciiPlain(start, end_);
  // p_ has not moved yet, so when the scan stops at anything else, ReadString can start again from
  // the opening quote. The view returned then lies in scratch and lasts only until scratch is next
  // written.
  if (*q == '"') {
    p_ = q + 1;
    return {start, static_cast<std::size_t>(q - start)};
  }
  ReadString(scratch);
  return scratch;
}

bool Reader::ReadBool() {
  bool v = *p_ == 't';
  p_ += v ? 4 : 5;
  return v;
}

void Reader::SkipLiteral() { p_ += (*p_ == 'f') ? 5 : 4; }

std::string_view Reader::ReadNumber() {
  const char* start = p_;
  // The end is tested here because a number, unlike a string or a container, has no closing byte
  // and may be the last thing in the document.
  while (p_ != end_) {
    char c = *p_;
    if ((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E') {
      ++p_;
    } else {
      break;
    }
  }
  return {start, static_cast<std::size_t>(p_ - start)};
}

void Reader::SkipValue() {
  Ws();
  if (index_ != nullptr && (*p_ == '{' || *p_ == '[')) {
    if (const char* end = recordedEnd(); end != nullptr) {
      p_ = end;
      return;
    }
  }
  // A count is enough, without noting which bracket opened: the syntax check has matched them. For
  // [1,{"a":2}] it goes 1, 2, 1, 0 and the loop ends; a scalar leaves it at 0, so one round does.
  int depth = 0;
  do {
    Ws();
    char c = *p_;
    switch (c) {
      case '"': {
        ++p_;
        for (;;) {
          p_ = SkipStringPlain(p_, end_);
          if (*p_ == '"') break;
          // Stepping over both bytes keeps an escaped quote from ending the string.
          p_ += 2;  // an escape; the digits of \u are plain bytes
        }
        ++p_;
        break;
      }
      case '{':
      case '[':
        ++depth;
        ++p_;
        break;
      case '}':
      case ']':
        --depth;
        ++p_;
        break;
      case ',':
      case ':': ++p_; break;
      default:  // a number or a literal
        p_ = SkipScalar(p_, end_);
    }
  } while (depth > 0);
}

std::string_view Reader::ReadRaw() {
  Ws();
  const char* start = p_;
  SkipValue();
  return {start, static_cast<std::size_t>(p_ - start)};
}

std::size_t Reader::RecordedEntries() {
  if (index_ == nullptr) return 0;
  // This moves the cursor but not p_, so asking again at the same list finds no record and gives
  // 0.
  const char* end = recordedEnd();
  if (end == nullptr) return 0;
  // recordedEnd has passed the list's own record: the next ones are those inside it.
  return index_->From(cursor_, static_cast<std::size_t>(end - s_)) - cursor_;
}

// Decoding only moves forward, so the cursor mostly stands right at the
// record sought; past records (of values skipped or decoded as something
// else) are passed with a binary search.
const ContainerIndex::Extent* Reader::record() {
  if (index_ == nullptr) return nullptr;
  const std::vector<ContainerIndex::Extent>& containers = index_->containers;
  const std::size_t at = static_cast<std::size_t>(p_ - s_);
  // The search starts at the cursor and relies on the records being sorted by start.
  if (cursor_ < containers.size() && containers[cursor_].start < at) cursor_ = index_->From(cursor_, at);
  if (cursor_ < containers.size() && containers[cursor_].start == at) return &containers[cursor_];
  return nullptr;
}

const char* Reader::recordedEnd() {
  const ContainerIndex::Extent* own = record();
  if (own == nullptr) return nullptr;
  // The bytes around the next values are far apart: ask for them early, so that they are in cache when reached.
  if (std::size_t ahead = cursor_ + 8; ahead < index_->containers.size()) {
    __builtin_prefetch(s_ + index_->containers[ahead].start);
    __builtin_prefetch(s_ + index_->containers[ahead].end - 1);
  }
  ++cursor_;
  // The recorded end is one past the closing bracket, so it can become p_ as it is.
  return s_ + own->end;
}

bool Reader::NextMember(bool first) {
  Ws();
  if (!first) {
    if (*p_ == '}') {
      ++p_;
      return false;
    }
    // After a value only '}' or a comma can stand here, so the comma is passed without a look.
    ++p_;  // ','
    Ws();
    return true;
  }
  if (*p_ == '}') {
    ++p_;
    return false;
  }
  return true;
}

bool Reader::NextElement(bool first) {
  Ws();
  if (*p_ == ']') {
    ++p_;
    return false;
  }
  if (!first) {
    ++p_;  // ','
    Ws();
  }
  return true;
}

namespace {

// A key that stands in a path as it is: letters, digits, '_' and '-'.
bool plainKey(std::string_view key) {
  // An empty key would leave no trace between the dots, so it goes in brackets.
  if (key.empty()) return false;
  for (char c : key) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-')) {
      return false;
    }
  }
  return true;
}

}  // namespace

void Reader::noteError(std::size_t at, std::string_view problem, const std::string& why) {
  // Later errors must not replace the first.
  if (kindFault_.noted) return;
  std::string where;
  for (const Step& step : path_) {
    // The data pointer, not the length, marks an index, as an empty key is a valid step too. The
    // steps data, items, 2 and "a b" give data.items[2] followed by the quoted key in brackets.
    if (step.key.data() == nullptr) {
      where.append("[").append(std::to_string(step.index)).append("]");
    } else if (plainKey(step.key)) {
      if (!where.empty()) where.push_back('.');
      where.append(step.key);
    } else {
      where.append("[").append(text::Quote(step.key)).append("]");
    }
  }
  kindFault_.noted = true;
  // The path is worded at once: its steps only view their keys, and decodeEntry's key is gone when
  // the entry is done.
  kindFault_.where = where.empty() ? "the top-level value" : "the value of " + where;
  kindFault_.at = at;
  kindFault_.what = std::string(problem) + ": " + why;
}

Error Reader::KindError() const {
  if (!kindFault_.noted) return {};
  // The document must still be in memory here, since lines are counted from its text.
  const std::string_view doc(s_, static_cast<std::size_t>(end_ - s_));
  return Error::New(kindFault_.where + " at " + DescribePosition(doc, kindFault_.at) + " " + kindFault_.what);
}

void Reader::KindMismatch(std::string_view expected) {
  const char* what = "a number";
  switch (Peek()) {
    case '"': what = "a string"; break;
    case '{': what = "an object"; break;
    case '[': what = "an array"; break;
    case 't': what = "true"; break;
    case 'f': what = "false"; break;
    default: break;
  }
  // Noted before the value is skipped, while the offset still points at its first byte; Peek has
  // already passed the whitespace.
  noteError(Offset(), "has the wrong type", "expected " + std::string(expected) + ", found " + what);
  SkipValue();
}

void Reader::NumberMismatch(std::string_view number) {
  // The offset comes from the pointers, so number must be a view into this document, not a copy.
  const std::size_t at = static_cast<std::size_t>(number.data() - s_);
  // A fraction or exponent makes it the wrong type, even for 1e3; plain digits that did not fit,
  // such as 9223372036854775808, are out of range.
  if (number.find_first_of(".eE") == std::string_view::npos) {
    noteError(at, "is out of range",
              "expected an integer from -9223372036854775808 to 9223372036854775807, found " + std::string(number));
  } else {
    noteError(at, "has the wrong type", "expected an integer, found the number " + std::string(number));
  }
}

}  // namespace ostrelle::json::detail
