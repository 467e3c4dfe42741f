/*
 * Keeps flags in a map sorted by name, each bound to a caller's variable, and fills those
 * variables from an argument vector. Defining a flag stores its default in the variable at once,
 * so parsing touches only the flags that are given. Parsing stops at the first problem, which is
 * written to the output with the usage listing and also returned; values set before it stay set.
 */
#include "cliopt/flag_set.h"

#include <utility>

#include "platform/platform.h"
#include "text/text.h"

namespace ostrelle::cliopt {
namespace {

// The search resumes after the replaced text, never inside the inserted text. PrintDefaults relies
// on this, as its replacement for a line feed itself contains one. `from` must not be empty, or
// the position would not advance.
std::string replaceAll(std::string_view s, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t pos = 0;
  for (;;) {
    std::size_t hit = s.find(from, pos);
    if (hit == std::string_view::npos) break;
    out.append(s.substr(pos, hit - pos));
    out.append(to);
    pos = hit + from.size();
  }
  out.append(s.substr(pos));
  return out;
}

bool isZeroDefault(const Flag& flag) {
  return flag.kind == FlagKind::kBool ? flag.defValue == "false" : flag.defValue.empty();
}

}  // namespace

// The result is also false for unknown text such as "yes", so `ok` has to be checked first.
bool ParseBool(std::string_view s, bool& ok) {
  ok = true;
  if (s == "1" || s == "t" || s == "T" || s == "TRUE" || s == "true" || s == "True") return true;
  if (s == "0" || s == "f" || s == "F" || s == "FALSE" || s == "false" || s == "False") return false;
  ok = false;
  return false;
}

// "write to `file` now" gives the name "file" and the text "write to file now". A lone back quote
// is left as it stands.
UsageParts UnquoteUsage(const Flag& flag) {
  const std::string& usage = flag.usage;
  std::size_t open = usage.find('`');
  if (open != std::string::npos) {
    std::size_t close = usage.find('`', open + 1);
    if (close != std::string::npos) {
      std::string name = usage.substr(open + 1, close - open - 1);
      return {name, usage.substr(0, open) + name + usage.substr(close + 1)};
    }
  }
  return {flag.kind == FlagKind::kString ? "string" : "", usage};
}

Error FlagSet::Bool(bool* target, std::string name, bool def, std::string usage) {
  *target = def;
  Flag f;
  f.name = std::move(name);
  f.usage = std::move(usage);
  f.kind = FlagKind::kBool;
  f.defValue = def ? "true" : "false";
  f.boolTarget = target;
  return define(std::move(f));
}

Error FlagSet::String(std::string* target, std::string name, std::string def, std::string usage) {
  *target = def;
  Flag f;
  f.name = std::move(name);
  f.usage = std::move(usage);
  f.kind = FlagKind::kString;
  f.defValue = std::move(def);
  f.stringTarget = target;
  return define(std::move(f));
}

Error FlagSet::define(Flag flag) {
  // The flag is passed as a copy, so it is still whole for the rebinding below when the name is
  // taken.
  auto [it, inserted] = flags_.try_emplace(flag.name, flag);
  if (inserted) return {};
  it->second = std::move(flag);
  return Error::New("flag redefined: " + it->first);
}

const Flag* FlagSet::Lookup(std::string_view name) const {
  auto it = flags_.find(name);
  return it == flags_.end() ? nullptr : &it->second;
}

Writer& FlagSet::Output() const { return output_ ? *output_ : platform::Stderr(); }

void FlagSet::write(std::string_view bytes) const {
  // The listing is best effort: a failing output changes nothing in the parse.
  (void)Output().Write(bytes);
}

void FlagSet::PrintUsage() {
  write("Usage of " + name_ + ":\n");
  PrintDefaults();
}

void FlagSet::PrintDefaults() {
  for (const auto& [name, flag] : flags_) {
    // The entry must begin with "  -", the start that appendDashWriter looks for in each write. "
    // -v" is 4 characters, so only a one-letter flag without a type name stays on one line.
    std::string entry = "  -" + name;
    UsageParts parts = UnquoteUsage(flag);
    if (!parts.typeName.empty()) entry += " " + parts.typeName;
    // A one-letter boolean keeps its usage on the same line.
    entry += entry.size() <= 4 ? "\t" : "\n    \t";
    entry += replaceAll(parts.usage, "\n", "\n    \t");
    if (!isZeroDefault(flag)) {
      entry += " (default ";
      entry += flag.kind == FlagKind::kString ? text::Quote(flag.defValue) : flag.defValue;
      entry += ")";
    }
    entry += "\n";
    write(entry);
  }
}

// The message is written before it is moved into the result.
ParseResult FlagSet::fail(std::string message) {
  write(message + "\n");
  PrintUsage();
  return {ParseStatus::kError, Error::New(std::move(message))};
}

ParseResult FlagSet::Parse(const std::vector<std::string>& args) {
  parsed_ = true;
  std::size_t next = 0;
  // `next` is captured by reference, so Args() starts wherever parsing stood: at the argument
  // itself for bad syntax, after it for an unknown flag.
  auto finish = [&](ParseResult r) {
    args_.assign(args.begin() + static_cast<std::ptrdiff_t>(next), args.end());
    return r;
  };
  while (next < args.size()) {
    const std::string& s = args[next];
    // A lone "-" counts as an ordinary argument and ends the flags.
    if (s.size() < 2 || s[0] != '-') break;
    std::size_t dashes = 1;
    if (s[1] == '-') {
      dashes = 2;
      if (s.size() == 2) {  // "--" ends the flags and is consumed
        ++next;
        break;
      }
    }
    std::string_view name = std::string_view(s).substr(dashes);
    if (name.empty() || name[0] == '-' || name[0] == '=') return finish(fail("bad flag syntax: " + s));
    ++next;

    bool hasValue = false;
    std::string_view value;
    // Only the first equals sign splits: "-name=a=b" gives the value "a=b".
    std::size_t eq = name.find('=', 1);
    if (eq != std::string_view::npos) {
      hasValue = true;
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }

    auto it = flags_.find(name);
    if (it == flags_.end()) {
      // Reached only when no flag of that name is defined, so a defined "h" or "help" is parsed
      // like any other.
      if (name == "help" || name == "h") {
        PrintUsage();
        return finish({ParseStatus::kHelp, Error::New("flag: help requested")});
      }
      return finish(fail("flag provided but not defined: -" + std::string(name)));
    }
    Flag& flag = it->second;
    // A boolean takes a value only after an equals sign. In "-debug false" the flag becomes true,
    // and "false" ends the flags as the first remaining argument.
    if (flag.kind == FlagKind::kBool) {
      bool v = true;
      if (hasValue) {
        bool ok = false;
        v = ParseBool(value, ok);
        if (!ok) {
          return finish(
              fail("invalid boolean value " + text::Quote(value) + " for -" + std::string(name) + ": parse error"));
        }
      }
      *flag.boolTarget = v;
    } else {
      if (!hasValue) {
        if (next == args.size()) return finish(fail("flag needs an argument: -" + std::string(name)));
        // The next argument is taken whole, even if it begins with a dash.
        value = args[next++];
      }
      *flag.stringTarget = std::string(value);
    }
  }
  return finish({});
}

}  // namespace ostrelle::cliopt
