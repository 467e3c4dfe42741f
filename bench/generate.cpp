/*
 * Generates the JSON document in one forward pass, so it is never whole in memory.
 * GenerateStateFile passes each piece to Out, which collects them and writes to the file in large
 * blocks, while longText supplies the descriptions. Nothing is random: the same options give the
 * same bytes.
 */
#include "bench/generate.h"

#include <cstdio>

namespace ostrelle::bench {
namespace {

// Borrows the FILE, which must stay open until the destructor has written the last partial block.
class Out {
 public:
  explicit Out(std::FILE* f) : f_(f) {}
  ~Out() { flush(); }
  void put(const std::string& s) {
    buf_ += s;
    if (buf_.size() > (1 << 20)) flush();
  }
  // Counts bytes still in the buffer too, so the result is the same before and after a flush.
  std::size_t size() const { return written_ + buf_.size(); }

 private:
  void flush() {
    std::fwrite(buf_.data(), 1, buf_.size(), f_);
    written_ += buf_.size();
    buf_.clear();
  }
  std::FILE* f_;
  std::string buf_;
  std::size_t written_ = 0;
};

// A long text with every kind of character the writer must treat specially.
std::string longText(std::size_t i) {
  std::string s = "scan \\\"result\\\" for <module-" + std::to_string(i) + "> & path C:\\\\src\\\\app\\\\";
  s += " caf\u00e9 \\u00e9 \\n\\t line \\u2028 end ";
  while (s.size() < 160) s += "lorem ipsum dolor sit amet ";
  return s;
}

}  // namespace

std::size_t GenerateStateFile(const std::string& path, const GenerateOptions& o) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  std::size_t size = 0;
  {
    // The inner block ends Out's life, and so flushes it, before fclose.
    Out out(f);
    out.put(
        "{\n  \"data\": {\n    \"kestrine\": {\"serverUrl\": \"https://kestrine.example.com\", \"accessToken\": "
        "\"token\", \"assessment\": {\"types\": [\"SAST\", \"SCA\"]}},\n"
        "    \"bitbucket\": {\"api\": {\"token\": \"\"}},\n"
        "    \"vandrel\": {\"log\": {\"debug\": false, \"newlog\": false, \"jsonlog\": false}}\n  },\n");
    out.put("  \"schema\": {\n");
    // JSON allows no trailing comma, so the last entry goes without; a count of 0 leaves an empty
    // object.
    for (std::size_t i = 0; i < o.schemaEntries; ++i) {
      out.put("    \"resource." + std::to_string(i) + ".value\": {\"description\": \"" + longText(i) +
              "\", \"type\": \"string\", \"isSensitive\": " + (i % 7 == 0 ? "true" : "false") + "}" +
              (i + 1 < o.schemaEntries ? ",\n" : "\n"));
    }
    out.put("  },\n  \"types\": {\n");
    for (std::size_t t = 0; t < o.types; ++t) {
      out.put("    \"Type" + std::to_string(t) + "\": {");
      for (std::size_t k = 0; k < o.fieldsPerType; ++k) {
        // With fewer than 32 fields per type each field gets its own number: type 1, field 2 gives
        // 33.
        out.put("\"field" + std::to_string(k) + "\": {\"description\": \"" + longText(t * 31 + k) +
                "\", \"type\": \"[]string\", \"isSensitive\": false}" + (k + 1 < o.fieldsPerType ? ", " : ""));
      }
      out.put(std::string("}") + (t + 1 < o.types ? ",\n" : "\n"));
    }
    // Entries as the program and the orchestrator write them: in the indented
    // form, with the HTML-sensitive characters escaped.
    out.put("  },\n  \"adapters\": [\n");
    for (std::size_t i = 0; i < o.adapters; ++i) {
      out.put("    {\n      \"name\": \"Set Kestrine Project Name " + std::to_string(i) +
              "\",\n      \"type\": \"default\",\n      \"config\": {\n        \"set\": {\n          \"key\": "
              "\"kestrine.project.name\",\n          \"value\": \"repo-\\\"" +
              std::to_string(i) + "\\\\ \\u003cx\\u003e \\u0026 y\"\n        }\n      }\n    }" +
              (i + 1 < o.adapters ? ",\n" : "\n"));
    }
    out.put("  ],\n  \"stages\": [\n    \"kestrine\"\n  ]\n}\n");
    size = out.size();
  }
  return std::fclose(f) == 0 ? size : 0;
}

}  // namespace ostrelle::bench
