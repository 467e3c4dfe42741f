/*
 * Turns the Bitbucket build environment and the scan inputs into facts in `data` and into adapter
 * entries and stages queued on `state`. Each product is handled in its own block, entered only
 * when its URL is set: missing names get default entries, the inputs are validated, and a stage
 * name is added to a local list. The entries go to `state` as they are made, while the stage list
 * is handed over once at the end, so a failed run can leave entries behind but no stages. The
 * pull-request facts come first, ahead of the product blocks.
 */
#include "action.h"

#include <string_view>
#include <utility>
#include <vector>

#include "json/escape.h"
#include "log/log.h"
#include "text/text.h"
#include "validators/validators.h"

namespace ostrelle {

namespace detail {

// Adds the wording to the bare status of text::ParseInt64. For "12x" the message is
// `strconv.ParseInt: parsing "12x": invalid syntax`.
Result<std::int64_t> parseInt64(const std::string& value) {
  auto failure = [&](std::string_view why) {
    return Error::New("strconv.ParseInt: parsing " + text::Quote(value) + ": " + std::string(why));
  };
  std::int64_t number = 0;
  switch (text::ParseInt64(value, number)) {
    case text::IntParse::kOk: return number;
    case text::IntParse::kSyntax: return failure("invalid syntax");
    case text::IntParse::kRange: return failure("value out of range");
  }
  // Reached only if the status is none of the three listed values; it keeps every path returning a
  // result.
  return failure("invalid syntax");
}

// The literals carry no quotes around the three values, so each value has to go through
// json::AppendString to become a JSON string. Putting one in directly would break the entry as
// soon as it held a quote or a line feed.
std::string defaultEntry(const std::string& name, const std::string& key, const std::string& value) {
  std::string out = "{\n\t\"name\": ";
  json::AppendString(out, name);
  out += ",\n\t\"type\": \"default\",\n\t\"config\": {\n\t\t\"set\": {\n\t\t\t\"key\": ";
  json::AppendString(out, key);
  out += ",\n\t\t\t\"value\": ";
  json::AppendString(out, value);
  out += "\n\t\t}\n\t}\n}";
  return out;
}

}  // namespace detail

namespace {

// Hands over a list of one entry per call, so an entry is already queued when a later check fails.
void queueEntry(sdk::SDKState& state, const std::string& name, const std::string& key, const std::string& value) {
  state.QueueUpAdapters({detail::defaultEntry(name, key, value)});
}

// The repository slug, a hyphen, and the pull request's destination branch when
// a pull request is set, else the build's branch.
std::string defaultStreamName() {
  // With slug "shop" and branch "main" the name is "shop-main"; once a pull request into "develop"
  // is set, it is "shop-develop". Unset variables read as empty, but the hyphen is still written.
  std::string slug = actionGetenv("BITBUCKET_REPO_SLUG");
  std::string branch = actionGetenv("BITBUCKET_PR_ID").empty() ? actionGetenv("BITBUCKET_BRANCH")
                                                               : actionGetenv("BITBUCKET_PR_DESTINATION_BRANCH");
  return slug + "-" + branch;
}

}  // namespace

int bitbucketAction(sdk::SDKState& state, State& data) {
  // Holding a shared pointer keeps this logger alive for the whole run, even if log::Current is
  // replaced meanwhile.
  std::shared_ptr<log::Logger> logger = log::Current;
  // A reference into `data`, so the facts written through it are seen by the caller, also after a
  // return of 1.
  inputs::Bitbucket& bitbucket = data.Bitbucket;
  std::vector<std::string> stages;

  // Pull-request facts, only when some product comments on pull requests.
  if (data.Tessaline.Automation.Prcomment || data.Morvane.Automation.Prcomment || data.Kestrine.PRComment.Enabled) {
    std::string prId = actionGetenv("BITBUCKET_PR_ID");
    std::int64_t number = 0;
    // A build without a pull request is no error: the number stays 0. Only a non-empty id that
    // doesn't parse ends the action, before any of the facts below are written.
    if (!prId.empty()) {
      Result<std::int64_t> parsed = detail::parseInt64(prId);
      if (!parsed.ok()) {
        logger->Error("Invalid PR Number: ", parsed.error().Message());
        return 1;
      }
      number = *parsed;
    }
    bitbucket.Project.Repository.Pull.Number = number;
    bitbucket.Project.Repository.Name = actionGetenv("BITBUCKET_REPO_SLUG");
    bitbucket.Project.Key = actionGetenv("BITBUCKET_PROJECT_KEY");
    bitbucket.Workspace.Id = actionGetenv("BITBUCKET_WORKSPACE");
    logger->Debugf("Bitbucket PR/MR Number: %d", bitbucket.Project.Repository.Pull.Number);
    logger->Debugf("Bitbucket Project Key: %s", bitbucket.Project.Key);
    logger->Debugf("Bitbucket Workspace Id: %s", bitbucket.Workspace.Id);
  }

  if (!actionIsEmptyString(data.Tessaline.Url)) {
    // The settings of this stage come from two inputs: the install directory and execution path
    // are read from `z`, the rest from `t`.
    const inputs::Tessaline& t = data.Tessaline;
    const inputs::Zelvor& z = data.Zelvor;
    logger->Debugf("Tessaline Failure Severities: %s", t.Scan.Failure.Severities);
    logger->Debugf("Tessaline Install Directory: %s", z.Install.Directory);
    logger->Debugf("Tessaline Full Scan: %t", t.Scan.Full);
    logger->Debugf("Tessaline PRComment Enabled: %t", t.Automation.Prcomment);
    logger->Debugf("Tessaline FixPR Enabled: %t", t.Fixpr.Enabled);
    logger->Debugf("Tessaline create single PR: %t", t.Fixpr.CreateSinglePR);
    logger->Debugf("Tessaline FixPR max count: %d", t.Fixpr.MaxCount);
    logger->Debugf("Tessaline Execution Path: %s", z.Execution.Path);
    // The Bitbucket API token is passed along with the pull-request switches. The stage is added
    // only after this check passes.
    if (Error e = validators::ValidateTessalineInputs(t.Token, t.Scan.Failure.Severities, z.Install.Directory,
                                                      t.Automation.Prcomment, bitbucket.API.Token, t.Fixpr.Enabled,
                                                      t.Fixpr.CreateSinglePR, t.Fixpr.MaxCount, z.Execution.Path);
        e) {
      logger->Errorf("Tessaline Error: %s", e.Message());
      return 1;
    }
    stages.push_back("tessaline");
    // Fix pull requests need the repository facts even when no product comments on pull requests,
    // in which case the first block was skipped. The branch name is set only here.
    if (t.Fixpr.Enabled) {
      bitbucket.Project.Repository.Name = actionGetenv("BITBUCKET_REPO_SLUG");
      bitbucket.Project.Key = actionGetenv("BITBUCKET_PROJECT_KEY");
      bitbucket.Project.Repository.Branch.Name = actionGetenv("BITBUCKET_BRANCH");
      bitbucket.Workspace.Id = actionGetenv("BITBUCKET_WORKSPACE");
    }
    // When neither block above filled these facts, the lines show what `data` held on entry.
    logger->Debugf("Bitbucket Repository Name: %s", bitbucket.Project.Repository.Name);
    logger->Debugf("Bitbucket Branch Name: %s", bitbucket.Project.Repository.Branch.Name);
    logger->Debugf("Bitbucket Project Key: %s", bitbucket.Project.Key);
    logger->Debugf("Bitbucket Workspace Id: %s", bitbucket.Workspace.Id);
  }

  if (!actionIsEmptyString(data.Morvane.Connect.Url)) {
    const inputs::Morvane& m = data.Morvane;
    // Both defaults are queued before validation, so they stay queued if it fails.
    if (actionIsEmptyString(m.Connect.Project.Name)) {
      queueEntry(state, "Set Morvane Project Name", "morvane.connect.project.name",
                 actionGetenv("BITBUCKET_REPO_SLUG"));
    }
    if (actionIsEmptyString(m.Connect.Stream.Name)) {
      queueEntry(state, "Set Morvane Stream Name", "morvane.connect.stream.name", defaultStreamName());
    }
    // The defaults went to `state` and not into `m`, so a name that was missing is still logged as
    // it was supplied.
    logger->Debugf("Morvane Connect Stream Name: %s", m.Connect.Stream.Name);
    logger->Debugf("Morvane Connect Project Name: %s", m.Connect.Project.Name);
    logger->Debugf("Morvane Install Directory: %s", m.Install.Directory);
    logger->Debugf("Morvane PRComment Enabled : %t", m.Automation.Prcomment);
    logger->Debugf("Morvane Execution Path: %s", m.Execution.Path);
    if (Error e = validators::ValidateMorvaneInputs(m.Connect.Url, m.Connect.User.Name, m.Connect.User.Password,
                                                    m.Install.Directory, m.Automation.Prcomment, bitbucket.API.Token,
                                                    m.Execution.Path);
        e) {
      logger->Errorf("Morvane Error: %s", e.Message());
      return 1;
    }
    // The stage for Morvane is named "connect", unlike the others, which carry the product's own
    // name.
    stages.push_back("connect");
  }

  if (!actionIsEmptyString(data.Kestrine.ServerURL)) {
    const inputs::Kestrine& k = data.Kestrine;
    // One slug serves as the default for both the application and the project name.
    std::string slug = actionGetenv("BITBUCKET_REPO_SLUG");
    if (actionIsEmptyString(k.Application.Name)) {
      queueEntry(state, "Set Kestrine Application Name", "kestrine.application.name", slug);
    }
    if (actionIsEmptyString(k.Project.Name)) {
      queueEntry(state, "Set Kestrine Project Name", "kestrine.project.name", slug);
    }
    logger->Debugf("Kestrine Application Name: %s", k.Application.Name);
    logger->Debugf("Kestrine Project Name: %s", k.Project.Name);
    logger->Debugf("Kestrine Assessment Types: %s", k.Assessment.Types);
    logger->Debugf("Kestrine PRComment Enabled: %t", k.PRComment.Enabled);
    logger->Debugf("Kestrine Branch Name: %s", k.Branch.Name);
    if (Error e = validators::ValidateKestrineInputs(k.AccessToken, k.Assessment.Types, k.PRComment.Enabled,
                                                     bitbucket.API.Token);
        e) {
      logger->Errorf("Kestrine Error: %s", e.Message());
      return 1;
    }
    stages.push_back("kestrine");
  }

  if (!actionIsEmptyString(data.Drovik.Url)) {
    const inputs::Drovik& d = data.Drovik;
    // Unlike Morvane and Kestrine, Drovik validates before it queues anything.
    if (Error e = validators::ValidateDrovikInputs(d.Apikey, d.Assessment.Types); e) {
      logger->Errorf("DROVIK Error: %s", e.Message());
      return 1;
    }
    std::string slug = actionGetenv("BITBUCKET_REPO_SLUG");
    // Either an id or a name identifies the project, so the default is queued only when both are
    // missing: id 42 with an empty name queues nothing.
    if (d.Project.Id == 0 && actionIsEmptyString(d.Project.Name)) {
      queueEntry(state, "Set DROVIK Project Name", "drovik.project.name", slug);
    }
    logger->Debugf("DROVIK Assessment Types: %s", d.Assessment.Types);
    logger->Debugf("DROVIK Project Name: %s", d.Project.Name);
    logger->Debugf("DROVIK Project Id: %d", d.Project.Id);
    logger->Debugf("DROVIK Branch Name: %s", d.Branch.Name);
    logger->Debugf("DROVIK Parent Branch Name: %s", d.Branch.Parent);
    logger->Debugf("Morvane Execution Path: %s", data.Morvane.Execution.Path);
    logger->Debugf("Tessaline Execution Path: %s", data.Zelvor.Execution.Path);
    stages.push_back("drovik");
  }

  // Each configured product has either added its stage or returned by now, so an empty list means
  // that none of the four URLs was set.
  if (stages.empty()) {
    logger->Error(
        "Requires at least one scan: (VANDREL_KESTRINE_SERVERURL, VANDREL_MORVANE_CONNECT_URL, "
        "VANDREL_TESSALINE_URL, VANDREL_DROVIK_URL)");
    return 1;
  }
  // The stages keep the order of the blocks above: with Morvane and Drovik configured the list is
  // "connect", "drovik".
  state.QueueUpStages(std::move(stages));
  return 0;
}

}  // namespace ostrelle
