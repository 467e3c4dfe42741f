// The validators' replaceable references to the predicates of ostrelle::utility.
// The validators call the predicates only through these, so replacing one changes
// the rule for every validator. Each starts out as the real predicate.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "utility/utility.h"

namespace ostrelle::validators {

inline std::function<std::pair<bool, Error>(const std::string&)> isPathExists = utility::IsPathExists;
inline std::function<bool(const std::string&)> isEmptyString = utility::IsEmptyString;
inline std::function<bool(const std::vector<std::string>&)> isEmptyArray = utility::IsEmptyArray;
inline std::function<bool(const std::vector<std::string>&, const std::map<std::string, std::string>&)>
    validInputValues = utility::ValidInputValues;
inline std::function<std::pair<bool, Error>(const std::string&)> isAlphabeticString = utility::IsAlphabeticString;

// Saves the five references when made and puts them back when destroyed, so a
// test can replace any of them for its own scope.
class PredicateSaver {
 public:
  PredicateSaver()
      : isPathExists_(isPathExists),
        isEmptyString_(isEmptyString),
        isEmptyArray_(isEmptyArray),
        validInputValues_(validInputValues),
        isAlphabeticString_(isAlphabeticString) {}
  ~PredicateSaver() {
    isPathExists = std::move(isPathExists_);
    isEmptyString = std::move(isEmptyString_);
    isEmptyArray = std::move(isEmptyArray_);
    validInputValues = std::move(validInputValues_);
    isAlphabeticString = std::move(isAlphabeticString_);
  }
  PredicateSaver(const PredicateSaver&) = delete;
  PredicateSaver& operator=(const PredicateSaver&) = delete;

 private:
  decltype(validators::isPathExists) isPathExists_;
  decltype(validators::isEmptyString) isEmptyString_;
  decltype(validators::isEmptyArray) isEmptyArray_;
  decltype(validators::validInputValues) validInputValues_;
  decltype(validators::isAlphabeticString) isAlphabeticString_;
};

}  // namespace ostrelle::validators
