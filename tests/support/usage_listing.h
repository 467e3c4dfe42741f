// The usage listing of the adapter's flags as the program writes it on
// standard error, the one statement of it that the tests compare with.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ostrelle::testing {

// The listing of a program typed as `program`, created with the default name
// `defaultName`: the header and one entry of two lines per flag, in byte order
// of the names, each flag shown with two dashes.
inline std::string UsageListing(std::string_view program, std::string_view defaultName) {
  std::string s = "Usage of ";
  s.append(program).append(":\n");
  s.append("  --debug\n    \tSet the logging level to DEBUG.\n");
  s.append("  --json-log\n    \tSet the logs to json structure log.\n");
  s.append("  --model\n    \tPrint the schemas and types to stdout.\n");
  s.append("  --name string\n    \tSet adapter name. (default \"").append(defaultName).append("\")\n");
  s.append("  --new-log\n    \tA temporary option, set the logs to json structure log.\n");
  s.append("  --stage string\n    \tSet the stage of current adapter.\n");
  return s;
}

// The listing above as the flag set writes it, before the usage writer adds
// the second dash: one write for the header, then one for each flag's entry
// (its two lines), which begins with two spaces and one dash.
inline std::vector<std::string> UsageWrites(std::string_view program, std::string_view defaultName) {
  const std::string listing = UsageListing(program, defaultName);
  std::vector<std::string> writes;
  std::size_t at = listing.find('\n') + 1;
  writes.push_back(listing.substr(0, at));
  while (at < listing.size()) {
    const std::size_t second = listing.find('\n', at) + 1;
    const std::size_t end = listing.find('\n', second) + 1;
    std::string entry = "  -";
    entry.append(listing, at + 4, end - (at + 4));  // after "  --"
    writes.push_back(std::move(entry));
    at = end;
  }
  return writes;
}

}  // namespace ostrelle::testing
