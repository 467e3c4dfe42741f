// The adapter's command-line flags, stated once: their names, kinds, defaults
// and usage texts, in the order they are defined, and the member each sets.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "base/error.h"
#include "cliopt/flag_set.h"

namespace ostrelle::sdk {

// The values the flags set; the runtime (Adapter) holds them as its own members.
struct AdapterFlags {
  bool model = false;
  bool debug = false;
  bool newLog = false;
  bool jsonLog = false;
  std::string stage;
  std::string name;
  bool operator==(const AdapterFlags&) const = default;
};

// What a flag shows and takes when it is not given.
enum class FlagDefault {
  kFalse,        // a boolean flag
  kEmpty,        // a string flag
  kAdapterName,  // a string flag: the default name the adapter was created with
};

// One flag. Of the two members, the one of its kind is the one it sets.
struct FlagDefinition {
  std::string_view name;
  cliopt::FlagKind kind;
  FlagDefault def;
  std::string_view usage;
  bool AdapterFlags::*boolMember = nullptr;
  std::string AdapterFlags::*stringMember = nullptr;
};

inline constexpr std::array<FlagDefinition, 6> kAdapterFlags = {{
    {"model", cliopt::FlagKind::kBool, FlagDefault::kFalse, "Print the schemas and types to stdout.",
     &AdapterFlags::model},
    {"debug", cliopt::FlagKind::kBool, FlagDefault::kFalse, "Set the logging level to DEBUG.", &AdapterFlags::debug},
    {"new-log", cliopt::FlagKind::kBool, FlagDefault::kFalse, "A temporary option, set the logs to json structure log.",
     &AdapterFlags::newLog},
    {"json-log", cliopt::FlagKind::kBool, FlagDefault::kFalse, "Set the logs to json structure log.",
     &AdapterFlags::jsonLog},
    {"stage", cliopt::FlagKind::kString, FlagDefault::kEmpty, "Set the stage of current adapter.", nullptr,
     &AdapterFlags::stage},
    {"name", cliopt::FlagKind::kString, FlagDefault::kAdapterName, "Set adapter name.", nullptr, &AdapterFlags::name},
}};

// Each flag sets a member of its kind and has a default of its kind.
constexpr bool wellFormed(const FlagDefinition& f) {
  if (f.kind == cliopt::FlagKind::kBool) {
    return f.boolMember != nullptr && f.stringMember == nullptr && f.def == FlagDefault::kFalse;
  }
  return f.boolMember == nullptr && f.stringMember != nullptr && f.def != FlagDefault::kFalse;
}
static_assert([] {
  for (const FlagDefinition& f : kAdapterFlags) {
    if (!wellFormed(f)) return false;
  }
  return true;
}());

// Defines the flags of kAdapterFlags on `set`, in order, each bound to its
// member of `values` (which must outlive the set's use) and setting it to its
// default; -name's default is `adapterName`. Gives the first error of the
// definitions (a name defined on `set` before), having defined them all.
inline Error DefineAdapterFlags(cliopt::FlagSet& set, AdapterFlags& values, const std::string& adapterName) {
  Error first;
  for (const FlagDefinition& f : kAdapterFlags) {
    Error e;
    if (f.kind == cliopt::FlagKind::kBool) {
      e = set.Bool(&(values.*f.boolMember), std::string(f.name), false, std::string(f.usage));
    } else {
      e = set.String(&(values.*f.stringMember), std::string(f.name),
                     f.def == FlagDefault::kAdapterName ? adapterName : std::string(), std::string(f.usage));
    }
    if (e && !first) first = std::move(e);
  }
  return first;
}

}  // namespace ostrelle::sdk
