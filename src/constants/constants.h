// Read-only vocabulary tables: the severity words accepted for the Tessaline scan
// failure severities, and the messages of the orchestrator's exit codes.
#pragma once

#include <map>
#include <string>

namespace ostrelle::constants {

// Nine severity words, each mapped to itself: ALL, NONE, BLOCKER, CRITICAL, MAJOR,
// MINOR, OK, TRIVIAL, UNSPECIFIED. Only key presence is meaningful and every key
// is upper case, so look it up with an upper-cased value. Held in a std::map: the
// entry order is never observed, lookups are.
const std::map<std::string, std::string>& SeverityVocabulary();

// The orchestrator's exit codes as decimal text ("0", "1", "2", "3", "8", "9")
// mapped to their messages. Codes 4 to 7 have no entry.
const std::map<std::string, std::string>& ExitCodeMessages();

}  // namespace ostrelle::constants
