#include "constants/constants.h"

namespace ostrelle::constants {

const std::map<std::string, std::string>& SeverityVocabulary() {
  static const std::map<std::string, std::string> table = {
      {"ALL", "ALL"},     {"NONE", "NONE"}, {"BLOCKER", "BLOCKER"}, {"CRITICAL", "CRITICAL"},       {"MAJOR", "MAJOR"},
      {"MINOR", "MINOR"}, {"OK", "OK"},     {"TRIVIAL", "TRIVIAL"}, {"UNSPECIFIED", "UNSPECIFIED"},
  };
  return table;
}

const std::map<std::string, std::string>& ExitCodeMessages() {
  static const std::map<std::string, std::string> table = {
      {"0", "Exit Code: 0 Vandrel execution successfully completed"},
      {"1", "Exit Code: 1 Undefined error, check error logs"},
      {"2", "Exit Code: 2 Error from adapter"},
      {"3", "Exit Code: 3 Failed to shutdown the Vandrel"},
      {"8", "Exit Code: 8 The config option vandrel.break has been set to true"},
      {"9", "Exit Code: 9 Vandrel initialization failed"},
  };
  return table;
}

namespace {

// Both tables are built during start-up, before the entry point runs; the
// function-local statics also make them safe to read from other start-up code.
[[maybe_unused]] const bool tablesFilled = (SeverityVocabulary(), ExitCodeMessages(), true);

}  // namespace

}  // namespace ostrelle::constants
