// The predicates on texts, lists and paths that the input validators and the
// pipe action build their rules from. Free functions without state of their own.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"

namespace ostrelle::utility {

// Whether something exists at `path` (taken unchanged; links followed; files and
// directories both count). Nothing there: {false, no error}. Any other failure of
// the status query: {false, that failure}.
std::pair<bool, Error> IsPathExists(const std::string& path);

// True when nothing is left of `value` after trimming Unicode white space.
bool IsEmptyString(const std::string& value);

// True when `values` has no elements; the elements are not looked at.
bool IsEmptyArray(const std::vector<std::string>& values);

// True when every element, trimmed and upper-cased (Unicode simple mapping), is a
// key of `vocabulary`; stops at the first that is not. The empty list is valid.
bool ValidInputValues(const std::vector<std::string>& values, const std::map<std::string, std::string>& vocabulary);

// True when `value`, trimmed, is one or more ASCII letters (A-Z, a-z) and nothing
// else. The error is part of the shape shared with IsPathExists and is never set.
std::pair<bool, Error> IsAlphabeticString(const std::string& value);

}  // namespace ostrelle::utility
