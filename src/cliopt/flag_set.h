// A set of command-line flags (booleans and strings) and the parser that fills
// them from an argument vector, with the syntax, messages and usage listing of
// the orchestrator's command line.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/writer.h"

namespace ostrelle::cliopt {

enum class FlagKind { kBool, kString };

// One defined flag. `boolTarget` or `stringTarget` (by `kind`) is the variable it fills.
struct Flag {
  std::string name;
  std::string usage;
  FlagKind kind = FlagKind::kBool;
  std::string defValue;  // the default as text: "true"/"false" or the string itself
  bool* boolTarget = nullptr;
  std::string* stringTarget = nullptr;
};

enum class ParseStatus {
  kOk,     // every flag parsed; the rest of the arguments is in Args()
  kHelp,   // -h or -help (not defined as flags) was given; the usage was printed
  kError,  // a command-line error; its message and the usage were printed
};

struct ParseResult {
  ParseStatus status = ParseStatus::kOk;
  Error error;  // kHelp: "flag: help requested"; kError: the message printed
  bool ok() const { return status == ParseStatus::kOk; }
};

class FlagSet {
 public:
  // `name` is the program path as typed; it heads the usage listing.
  explicit FlagSet(std::string name = "") : name_(std::move(name)) {}

  // Define a flag bound to `*target` (which must outlive the set's use) and set
  // `*target` to `def`. Defining a name again rebinds it to the new definition
  // and gives the error "flag redefined: NAME".
  Error Bool(bool* target, std::string name, bool def, std::string usage);
  Error String(std::string* target, std::string name, std::string def, std::string usage);

  // Parses `args` (the arguments after the program path) from the front, stopping
  // at the first non-flag or after a lone "--". Help requests and errors are
  // written to Output(); the caller decides how the process ends.
  ParseResult Parse(const std::vector<std::string>& args);

  // Writes "Usage of NAME:\n" and then PrintDefaults().
  void PrintUsage();
  // Writes one entry per flag, in byte order of the names, one write each.
  void PrintDefaults();

  // The arguments left after the flags by the last Parse.
  const std::vector<std::string>& Args() const { return args_; }
  bool Parsed() const { return parsed_; }

  // The flag of this name, or nullptr.
  const Flag* Lookup(std::string_view name) const;

  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }

  // Where messages and the usage listing go; nullptr means standard error.
  Writer& Output() const;
  void SetOutput(Writer* w) { output_ = w; }

 private:
  Error define(Flag flag);
  void write(std::string_view bytes) const;
  ParseResult fail(std::string message);

  std::string name_;
  Writer* output_ = nullptr;
  std::map<std::string, Flag, std::less<>> flags_;
  std::vector<std::string> args_;
  bool parsed_ = false;
};

// Go's strconv.ParseBool: 1 t T TRUE true True, 0 f F FALSE false False.
// Gives false in `ok` for any other text.
bool ParseBool(std::string_view s, bool& ok);

// The type name shown after a flag in the usage listing and the usage text to
// show: a `back-quoted` word in the usage names it (quotes dropped); otherwise
// "string" for string flags and nothing for booleans.
struct UsageParts {
  std::string typeName;
  std::string usage;
};
UsageParts UnquoteUsage(const Flag& flag);

}  // namespace ostrelle::cliopt
