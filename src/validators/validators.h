// Validation of each scanning product's inputs before its stage is queued. Each
// validator returns no error or one error whose message is the complete text for
// the user (no product prefix, no line feed). Inputs are named in messages by the
// orchestrator's VANDREL_ setting names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"

namespace ostrelle::validators {

// Token first (alone when blank); otherwise every problem with the severities,
// the Zelvor paths, the fix-PR options and the Bitbucket token, joined with ",".
Error ValidateTessalineInputs(const std::string& token, const std::vector<std::string>& failureSeverities,
                              const std::string& zelvorInstallDirectory, bool prComment,
                              const std::string& bitbucketToken, bool fixPrEnabled, bool createSinglePR,
                              std::int64_t maxCount, const std::string& zelvorExecutionPath);

// The first of: a bad install directory, a bad execution path, a missing Bitbucket
// token for comments, then the missing credentials together.
Error ValidateMorvaneInputs(const std::string& url, const std::string& userName, const std::string& userPassword,
                            const std::string& installDirectory, bool prComment, const std::string& bitbucketToken,
                            const std::string& executionPath);

// The Bitbucket token for comments first, then the missing inputs together, then
// the form of each assessment type (one word of ASCII letters).
Error ValidateKestrineInputs(const std::string& accessToken, const std::vector<std::string>& assessmentTypes,
                             bool prComment, const std::string& bitbucketToken);

// The missing inputs together, then the form of each assessment type.
Error ValidateDrovikInputs(const std::string& apiKey, const std::vector<std::string>& assessmentTypes);

namespace detail {

// The Bitbucket-token rule shared by the Tessaline, Morvane and Kestrine
// validators: an error when `prComment` is on and `bitbucketToken` is blank.
Error validatePrComment(bool prComment, const std::string& bitbucketToken);

}  // namespace detail

}  // namespace ostrelle::validators
