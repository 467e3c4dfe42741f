// Feeds messages, fields and templates made from the input bytes to the console
// and JSON formatters and to Sprintf, and checks the lines' framing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "log/log.h"

namespace {

using ostrelle::log::Value;

// Reads the input as a sequence of length-prefixed pieces.
class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : s_(reinterpret_cast<const char*>(data), size) {}
  bool empty() const { return s_.empty(); }
  // Gives 0 once the input has run out, so a short input still builds a complete entry.
  std::uint8_t Byte() {
    if (s_.empty()) return 0;
    auto b = static_cast<std::uint8_t>(s_[0]);
    s_.remove_prefix(1);
    return b;
  }
  std::string Text() {
    // The length is 0 to 31, then cut to what is left: a length byte of 40 asks for 8 characters,
    // and with 3 left the text has 3.
    std::size_t n = Byte() % 32;
    if (n > s_.size()) n = s_.size();
    std::string out(s_.substr(0, n));
    s_.remove_prefix(n);
    return out;
  }

 private:
  std::string_view s_;
};

// The first byte picks the kind of value. On exhausted input it reads as 0, which gives an empty
// text.
Value makeValue(Reader& r, int depth) {
  switch (r.Byte() % 6) {
    case 0: return r.Text();
    case 1: {
      std::int64_t n = 0;
      // Eight bytes, most significant first, so six zeros, 1 and 2 give 258. The shift is done
      // unsigned because the top bit may be set.
      for (int i = 0; i < 8; ++i) n = static_cast<std::int64_t>((static_cast<std::uint64_t>(n) << 8) | r.Byte());
      return n;
    }
    case 2: return (r.Byte() & 1) != 0;
    case 3: {
      std::vector<std::string> texts(r.Byte() % 4);
      for (auto& t : texts) t = r.Text();
      return texts;
    }
    case 4: {
      std::vector<Value> list;
      // A list made at depth 4 is left empty, which bounds the recursion however long the input
      // is.
      if (depth < 4) {
        std::size_t n = r.Byte() % 4;
        for (std::size_t i = 0; i < n; ++i) list.push_back(makeValue(r, depth + 1));
      }
      return list;
    }
    default: {
      std::string m = r.Text();
      // Even lengths, the empty message included, give an error; odd lengths give the "no error"
      // value.
      return (m.size() % 2 == 0) ? ostrelle::Error::New(m) : ostrelle::Error();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader r(data, size);
  ostrelle::log::Entry entry;
  entry.level = static_cast<ostrelle::log::Level>(r.Byte() % 9);
  entry.message = r.Text();
  std::size_t nFields = r.Byte() % 6;
  for (std::size_t i = 0; i < nFields; ++i) {
    std::string key = r.Text();
    // Lengths 0, 4, 8 and so on become "logger" and length 1 becomes "extras"; other keys stay as
    // read. A repeated key replaces the earlier value.
    switch (key.size() % 4) {
      case 0: key = "logger"; break;
      case 1:
        if (key.size() == 1) key = "extras";
        break;
      default: break;
    }
    entry.fields.insert_or_assign(key, makeValue(r, 0));
  }
  std::string format = r.Text();
  std::vector<Value> values;
  while (!r.empty() && values.size() < 8) values.push_back(makeValue(r, 0));

  for (bool color : {false, true}) {
    auto line = ostrelle::log::ConsoleFormatter(color).Format(entry);
    if (!line.ok() || line->empty() || line->back() != '\n') std::abort();
  }
  auto json = ostrelle::log::JSONFormatter().Format(entry);
  // A refusal by the formatter is accepted; the framing is checked only on a line it did produce.
  if (json.ok()) {
    const std::string& s = *json;
    // One object, one line feed at the end and none inside (all are escaped).
    if (s.size() < 3 || s.front() != '{' || s.substr(s.size() - 2) != "}\n" || s.find('\n') != s.size() - 1) {
      std::abort();
    }
  }
  (void)ostrelle::log::Sprintf(format, values);
  (void)ostrelle::log::Sprint(values);
  return 0;
}
