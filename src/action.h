// The adapter's one action: turns the Bitbucket Pipelines build environment and
// the scan inputs into Bitbucket facts, default-name adapter entries and stages.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/error.h"
#include "platform/platform.h"
#include "sdk/state_file.h"
#include "state.h"
#include "utility/utility.h"

namespace ostrelle {

// The action's replaceable references: every emptiness test of the action goes
// through actionIsEmptyString and every environment read through actionGetenv
// (an unset variable reads as the empty string). Both start out as the real ones.
inline std::function<bool(const std::string&)> actionIsEmptyString = utility::IsEmptyString;
inline std::function<std::string(const std::string&)> actionGetenv = platform::Getenv;

// Fills the pull-request facts into `data` when a pull-request switch is on,
// validates each configured product (Tessaline, Morvane, Kestrine, Drovik, in
// this order), queues each default-name entry as it is made and, at the end, the
// stage list in one call. Returns 0, or 1 at the first failure (logged at Error
// level); whatever was written or queued before a failure stays.
int bitbucketAction(sdk::SDKState& state, State& data);

namespace detail {

// A signed decimal integer: an optional sign and one or more digits, within the
// signed 64-bit range. The error reads `strconv.ParseInt: parsing "VALUE": invalid
// syntax` or `... value out of range`, with VALUE quoted as by text::Quote.
Result<std::int64_t> parseInt64(const std::string& value);

// One default-name adapter entry: a JSON object with "name", "type" "default" and
// "config" {"set": {"key", "value"}}, one member per line, tab-indented.
std::string defaultEntry(const std::string& name, const std::string& key, const std::string& value);

}  // namespace detail

}  // namespace ostrelle
