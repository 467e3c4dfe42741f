#include "json/encode.h"

#include <cstring>

#include "json/json.h"
#include "json/scan.h"

namespace ostrelle::json {

std::size_t Rope::Size() const {
  std::size_t n = text.size();
  for (const Piece& p : pieces) n += p.text.size();
  return n;
}

std::vector<std::string_view> Rope::Parts() const {
  std::vector<std::string_view> parts;
  parts.reserve(2 * pieces.size() + 1);
  std::size_t at = 0;
  for (const Piece& p : pieces) {
    if (p.at > at) parts.push_back(std::string_view(text).substr(at, p.at - at));
    parts.push_back(p.text);
    at = p.at;
  }
  if (text.size() > at) parts.push_back(std::string_view(text).substr(at));
  return parts;
}

}  // namespace ostrelle::json

namespace ostrelle::json::detail {

void Encoder::AppendView(std::string_view text) {
  if (!pieces.empty()) {
    // Joined to the last piece when what was written since stands right
    // after it in the same buffer, followed by `text`: an unchanged run of a
    // list becomes one piece.
    Piece& last = pieces.back();
    const char* lastEnd = last.text.data() + last.text.size();
    const std::size_t since = out.size() - last.at;
    if (text.data() >= lastEnd && static_cast<std::size_t>(text.data() - lastEnd) == since &&
        std::memcmp(lastEnd, out.data() + last.at, since) == 0) {
      out.resize(last.at);
      last.text = {last.text.data(), last.text.size() + since + text.size()};
      return;
    }
  }
  // A short text costs less copied than as a piece of its own.
  if (text.size() < 64) {
    out += text;
    return;
  }
  pieces.push_back({out.size(), text});
}

void Encoder::RawValue(const Raw& value) {
  // Text the decoder found in the written form at this very depth is taken whole.
  if (value.checked && (value.writtenDepth == Raw::kAnyDepth ||
                        (value.writtenDepth >= 0 && static_cast<std::size_t>(value.writtenDepth) == depth))) {
    if (keepViews && value.source.data() != nullptr) {
      AppendView(value.source);
    } else {
      out += value.Text();
    }
    return;
  }
  std::string_view raw = value.Text();
  if (Error e = value.checked ? Error{} : Validate(raw); e) {
    error = Error::New("json: invalid raw value: " + e.Message());
    return;
  }
  const char* p = raw.data();
  const char* end = p + raw.size();
  bool opened = false;  // an opening bracket waits for its first element or its close
  while (p != end) {
    char c = *p;
    if (kWhitespace[static_cast<unsigned char>(c)]) {
      p = SkipWhitespace(p, end);
      continue;
    }
    if (opened && c != '}' && c != ']') {
      ++depth;
      Newline();
    }
    switch (c) {
      case '{':
      case '[':
        out.push_back(c);
        opened = true;
        ++p;
        continue;
      case '}':
      case ']':
        if (!opened) {
          --depth;
          Newline();
        }
        out.push_back(c);
        break;
      case ',':
        out.push_back(',');
        Newline();
        break;
      case ':': out += ": "; break;
      case '"': {
        // Copied as written, but for the HTML-sensitive characters and U+2028/U+2029.
        const char* run = p;
        ++p;
        for (;;) {
          p = SkipRawPlain(p, end);
          unsigned char b = static_cast<unsigned char>(*p);
          if (b == '"') break;
          if (b == '\\') {
            p += 2;
            continue;
          }
          const char* esc = nullptr;
          std::size_t len = 1;
          if (b == '<')
            esc = "\\u003c";
          else if (b == '>')
            esc = "\\u003e";
          else if (b == '&')
            esc = "\\u0026";
          else if (b == 0xE2 && end - p >= 3 && static_cast<unsigned char>(p[1]) == 0x80 &&
                   (static_cast<unsigned char>(p[2]) & 0xFE) == 0xA8) {
            esc = static_cast<unsigned char>(p[2]) == 0xA8 ? "\\u2028" : "\\u2029";
            len = 3;
          }
          if (esc) {
            out.append(run, p);
            out += esc;
            p += len;
            run = p;
          } else {
            ++p;
          }
        }
        ++p;  // closing quote
        out.append(run, p);
        opened = false;
        continue;
      }
      default: {
        const char* run = p;
        p = SkipScalar(p, end);
        out.append(run, p);
        opened = false;
        continue;
      }
    }
    opened = false;
    ++p;
  }
}

}  // namespace ostrelle::json::detail
