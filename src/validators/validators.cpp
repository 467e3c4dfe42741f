/*
 * Decides whether a product's inputs are good enough for its stage and words the answer as a
 * single Error. Emptiness, vocabulary, path and letter tests go through the replaceable
 * predicates, and validatePrComment holds the token rule that three validators share. Tessaline
 * collects its problems and joins them, while the others return at the first failing check or
 * group of missing names. A default-made Error stands for success, so the order of the checks
 * decides which message the user sees.
 */
#include "validators/validators.h"

#include <utility>

#include "constants/constants.h"
#include "validators/predicates.h"

namespace ostrelle::validators {

namespace {

constexpr const char* kBitbucketTokenMissing =
    "Missing required Bitbucket token for fix pull request/pull request comment";

// No space follows the comma: {"A", "B"} gives "A,B", a single item stands alone, and an empty
// list gives "". Missing names and Tessaline's collected problems share this form.
std::string join(const std::vector<std::string>& items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ',';
    out += items[i];
  }
  return out;
}

// Callers pass at least one name. With {"VANDREL_DROVIK_APIKEY"} and "DROVIK" the text is
// "{VANDREL_DROVIK_APIKEY} - required parameter for DROVIK is missing".
Error missingError(const std::vector<std::string>& missing, const std::string& product) {
  std::string message = "{";
  message.append(join(missing)).append("} - required parameter for ").append(product).append(" is missing");
  return Error::New(std::move(message));
}

// Whether `path` counts as existing; a failed status query counts as not existing.
bool pathExists(const std::string& path) { return isPathExists(path).first; }

// Whether every element of `types` is one word of ASCII letters; stops at the
// first that is not.
bool allAlphabetic(const std::vector<std::string>& types) {
  // An empty list passes, so both callers deal with a missing list before they ask about its form.
  for (const std::string& type : types) {
    if (!isAlphabeticString(type).first) return false;
  }
  return true;
}

}  // namespace

namespace detail {

Error validatePrComment(bool prComment, const std::string& bitbucketToken) {
  if (prComment && isEmptyString(bitbucketToken)) return Error::New(kBitbucketTokenMissing);
  return {};
}

}  // namespace detail

Error ValidateTessalineInputs(const std::string& token, const std::vector<std::string>& failureSeverities,
                              const std::string& zelvorInstallDirectory, bool prComment,
                              const std::string& bitbucketToken, bool fixPrEnabled, bool createSinglePR,
                              std::int64_t maxCount, const std::string& zelvorExecutionPath) {
  if (isEmptyString(token)) return missingError({"VANDREL_TESSALINE_TOKEN"}, "tessaline");

  std::vector<std::string> problems;
  // Severities are optional: an empty list is accepted as it stands, and the vocabulary is
  // consulted just for a list that names some.
  if (!isEmptyArray(failureSeverities) && !validInputValues(failureSeverities, constants::SeverityVocabulary())) {
    problems.emplace_back("invalid value for VANDREL_TESSALINE_SCAN_FAILURE_SEVERITIES");
  }
  if (!isEmptyString(zelvorInstallDirectory) && !pathExists(zelvorInstallDirectory)) {
    problems.emplace_back("invalid path for VANDREL_ZELVOR_INSTALL_DIRECTORY");
  }
  if (!isEmptyString(zelvorExecutionPath) && !pathExists(zelvorExecutionPath)) {
    problems.emplace_back("invalid path for VANDREL_ZELVOR_EXECUTION_PATH");
  }
  // The clash needs both switches and a positive count; a count of 0 or -2 raises no problem.
  if (fixPrEnabled && createSinglePR && maxCount > 0) {
    problems.emplace_back(
        "VANDREL_TESSALINE_FIXPR_MAXCOUNT is not applicable with VANDREL_TESSALINE_FIXPR_CREATESINGLEPR");
  }
  // Fix PRs and comments both need the token and append the same text, so a blank token with both
  // switches on puts it in the joined message twice.
  if (fixPrEnabled && isEmptyString(bitbucketToken)) problems.emplace_back(kBitbucketTokenMissing);
  if (Error err = detail::validatePrComment(prComment, bitbucketToken)) problems.push_back(err.Message());

  if (problems.empty()) return {};
  return Error::New(join(problems));
}

Error ValidateMorvaneInputs(const std::string& url, const std::string& userName, const std::string& userPassword,
                            const std::string& installDirectory, bool prComment, const std::string& bitbucketToken,
                            const std::string& executionPath) {
  // Names are gathered first but reported last, so a bad path or a missing comment token hides
  // them until it is corrected.
  std::vector<std::string> missing;
  if (isEmptyString(url)) missing.emplace_back("VANDREL_MORVANE_CONNECT_URL");
  if (isEmptyString(userName)) missing.emplace_back("VANDREL_MORVANE_CONNECT_USER_NAME");
  if (isEmptyString(userPassword)) missing.emplace_back("VANDREL_MORVANE_CONNECT_USER_PASSWORD");

  // The paths are not trimmed: white space alone is a value to look up.
  if (!installDirectory.empty() && !pathExists(installDirectory)) {
    return Error::New("invalid path for VANDREL_MORVANE_INSTALL_DIRECTORY");
  }
  if (!executionPath.empty() && !pathExists(executionPath)) {
    return Error::New("invalid path for VANDREL_MORVANE_EXECUTION_PATH");
  }
  if (Error err = detail::validatePrComment(prComment, bitbucketToken)) return err;
  if (!missing.empty()) return missingError(missing, "morvane");
  return {};
}

Error ValidateKestrineInputs(const std::string& accessToken, const std::vector<std::string>& assessmentTypes,
                             bool prComment, const std::string& bitbucketToken) {
  std::vector<std::string> missing;
  if (isEmptyString(accessToken)) missing.emplace_back("VANDREL_KESTRINE_ACCESSTOKEN");
  if (isEmptyArray(assessmentTypes)) missing.emplace_back("VANDREL_KESTRINE_ASSESSMENT_TYPES");

  if (Error err = detail::validatePrComment(prComment, bitbucketToken)) return err;
  if (!missing.empty()) return missingError(missing, "kestrine");
  // The list is known to hold something by now. One element "SAST,SCA" fails because a comma is
  // not a letter, which catches a list that was not split.
  if (!allAlphabetic(assessmentTypes)) return Error::New("invalid value for VANDREL_KESTRINE_ASSESSMENT_TYPES");
  return {};
}

Error ValidateDrovikInputs(const std::string& apiKey, const std::vector<std::string>& assessmentTypes) {
  std::vector<std::string> missing;
  if (isEmptyString(apiKey)) missing.emplace_back("VANDREL_DROVIK_APIKEY");
  if (isEmptyArray(assessmentTypes)) missing.emplace_back("VANDREL_DROVIK_ASSESSMENT_TYPES");

  if (!missing.empty()) return missingError(missing, "DROVIK");
  if (!allAlphabetic(assessmentTypes)) return Error::New("invalid value for VANDREL_DROVIK_ASSESSMENT_TYPES");
  return {};
}

}  // namespace ostrelle::validators
