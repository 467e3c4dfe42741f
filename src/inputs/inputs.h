// The record types of the scan inputs: the Tessaline, Zelvor, Morvane, Kestrine,
// Drovik and Bitbucket sections of the state file's data. Plain data, each type
// with its one member declaration (declared name, JSON tag, state tag).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "json/describe.h"

namespace ostrelle::inputs {

// ---- Tessaline ----------------------------------------------------------------

struct Failure {
  // The decoder clears the list before filling it, so a repeated key replaces the earlier words
  // instead of adding to them, and null empties it. Words are kept as written: "critical" has to
  // be upper-cased before a lookup in constants::SeverityVocabulary. An element of the wrong kind
  // still takes its place: ["BLOCKER", 7] leaves {"BLOCKER", ""} and a recorded kind error.
  std::vector<std::string> Severities;
  static constexpr std::string_view TypeText = "inputs.Failure";
  // This tuple links JSON keys to members. RecordKeys builds the key table from it and
  // memberDecoders the decoding functions, both by position, so one entry carries both sides. A
  // member left out keeps its default, and its key is skipped as unknown. The function has to stay
  // constexpr because memberOf holds the tuple in a static constexpr variable.
  static constexpr auto Fields() {
    return std::tuple{json::Field("Severities", &Failure::Severities, "severities,omitempty")};
  }
};

// Decoding merges into what the record already holds, and a member whose key is absent keeps its
// value. So {"failure":{"severities":["MAJOR"]},"failure":{}} still ends with MAJOR in the list.
struct Scan {
  bool Full = false;
  // The type is qualified because the member takes the same name: an unqualified Failure would
  // change its meaning within the class, which C++ does not allow.
  inputs::Failure Failure;
  static constexpr std::string_view TypeText = "inputs.Scan";
  static constexpr auto Fields() {
    return std::tuple{json::Field("Full", &Scan::Full, "full"),
                      json::Field("Failure", &Scan::Failure, "failure,omitempty")};
  }
};

struct TessalineAutomation {
  // Only the literal true sets it. Absent, null and false all leave a fresh record at false, and
  // the string "true" is a kind error that also leaves it false.
  bool Prcomment = false;
  static constexpr std::string_view TypeText = "inputs.TessalineAutomation";
  static constexpr auto Fields() {
    return std::tuple{json::Field("Prcomment", &TessalineAutomation::Prcomment, "prcomment")};
  }
};

struct TessalineFixPrFilter {
  std::vector<std::string> Severities;
  static constexpr std::string_view TypeText = "inputs.TessalineFixPrFilter";
  static constexpr auto Fields() {
    // The key differs from the member's name. A "severities" key here matches neither exactly nor
    // under case folding, so it is skipped without an error and the list stays as it was.
    return std::tuple{json::Field("Severities", &TessalineFixPrFilter::Severities, "filterSeverities,omitempty")};
  }
};

struct TessalineFixPR {
  bool Enabled = false;
  // Takes only an integer literal: 5 is stored, while 5.0 and 5e0 are refused for their '.' and
  // 'e', record a kind error and leave the value unchanged. An absent key and a literal 0 look the
  // same afterwards. The type must be std::int64_t itself, since the decoder's static_assert
  // rejects other integer types.
  std::int64_t MaxCount = 0;
  bool CreateSinglePR = false;
  // A list of strings, although the name reads like a switch: true in its place is a kind error
  // and leaves the list unchanged.
  std::vector<std::string> UseUpgradeGuidance;
  TessalineFixPrFilter Filter;
  static constexpr std::string_view TypeText = "inputs.TessalineFixPR";
  static constexpr auto Fields() {
    return std::tuple{
        json::Field("Enabled", &TessalineFixPR::Enabled, "enabled"),
        json::Field("MaxCount", &TessalineFixPR::MaxCount, "maxCount,omitempty"),
        json::Field("CreateSinglePR", &TessalineFixPR::CreateSinglePR, "createSinglePR"),
        json::Field("UseUpgradeGuidance", &TessalineFixPR::UseUpgradeGuidance, "useUpgradeGuidance,omitempty"),
        json::Field("Filter", &TessalineFixPR::Filter, "filter,omitempty")};
  }
};

// The nesting of these records shapes the error text, which joins the declared keys from the root.
// With this record as the root, a number in place of the filter's list is reported at
// fixpr.filter.filterSeverities.
struct Tessaline {
  std::string Url;
  std::string Token;
  inputs::Scan Scan;
  TessalineAutomation Automation;
  TessalineFixPR Fixpr;
  static constexpr std::string_view TypeText = "inputs.Tessaline";
  static constexpr auto Fields() {
    // Keys in one tuple must differ, because FindKey returns the first match and a second entry
    // with the same key would never be filled. Exact spelling is tried over all entries before
    // case folding, so "URL" still reaches url.
    return std::tuple{json::Field("Url", &Tessaline::Url, "url,omitempty"),
                      json::Field("Token", &Tessaline::Token, "token,omitempty"),
                      json::Field("Scan", &Tessaline::Scan, "scan,omitempty"),
                      json::Field("Automation", &Tessaline::Automation, "automation,omitempty"),
                      json::Field("Fixpr", &Tessaline::Fixpr, "fixpr,omitempty")};
  }
};

// ---- Zelvor -------------------------------------------------------------------

struct DirectoryInfo {
  std::string Directory;
  static constexpr std::string_view TypeText = "inputs.DirectoryInfo";
  static constexpr auto Fields() {
    return std::tuple{json::Field("Directory", &DirectoryInfo::Directory, "directory,omitempty")};
  }
};

// Despite its name, this is the type of Zelvor::Execution; Tessaline has no member of it.
struct TessalineExecutionInfo {
  std::string Path;
  static constexpr std::string_view TypeText = "inputs.TessalineExecutionInfo";
  static constexpr auto Fields() {
    return std::tuple{json::Field("Path", &TessalineExecutionInfo::Path, "path,omitempty")};
  }
};

struct Zelvor {
  DirectoryInfo Install;
  TessalineExecutionInfo Execution;
  static constexpr std::string_view TypeText = "inputs.Zelvor";
  static constexpr auto Fields() {
    return std::tuple{json::Field("Install", &Zelvor::Install, "install,omitempty"),
                      json::Field("Execution", &Zelvor::Execution, "execution,omitempty")};
  }
};

// ---- Morvane ------------------------------------------------------------------

struct UserData {
  std::string Name;
  // Stored with JSON escapes resolved and invalid UTF-8 replaced by U+FFFD, so the text can differ
  // from the bytes in the document.
  std::string Password;
  static constexpr std::string_view TypeText = "inputs.UserData";
  static constexpr auto Fields() {
    return std::tuple{json::Field("Name", &UserData::Name, "name,omitempty"),
                      json::Field("Password", &UserData::Password, "password,omitempty")};
  }
};

// Shared by Project and Stream of MorvaneData, so a key added here is accepted in both.
struct NameData {
  std::string Name;
  static constexpr std::string_view TypeText = "inputs.NameData";
  static constexpr auto Fields() { return std::tuple{json::Field("Name", &NameData::Name, "name,omitempty")}; }
};

struct MorvaneData {
  std::string Url;
  UserData User;
  NameData Project;
  NameData Stream;
  static constexpr std::string_view TypeText = "inputs.MorvaneData";
  static constexpr auto Fields() {
    return std::tuple{json::Field("Url", &MorvaneData::Url, "url,omitempty"),
                      json::Field("User", &MorvaneData::User, "user,omitempty"),
                      json::Field("Project", &MorvaneData::Project, "project,omitempty"),
                      json::Field("Stream", &MorvaneData::Stream, "stream,omitempty")};
  }
};

struct InstallDirectoryData {
  std::string Directory;
  static constexpr std::string_view TypeText = "inputs.InstallDirectoryData";
  static constexpr auto Fields() {
    return std::tuple{json::Field("Directory", &InstallDirectoryData::Directory, "directory,omitempty")};
  }
};

// Same shape as TessalineAutomation but a separate type, so a key added to one does not reach the
// other.
struct MorvaneAutomation {
  bool Prcomment = false;
  static constexpr std::string_view TypeText = "inputs.MorvaneAutomation";
  static constexpr auto Fields() {
    return std::tuple{json::Field("Prcomment", &MorvaneAutomation::Prcomment, "prcomment")};
  }
};

struct MorvaneExecutionInfo {
  std::string Path;
  static constexpr std::string_view TypeText = "inputs.MorvaneExecutionInfo";
  static constexpr auto Fields() {
    return std::tuple{json::Field("Path", &MorvaneExecutionInfo::Path, "path,omitempty")};
  }
};

struct Morvane {
  MorvaneData Connect;
  InstallDirectoryData Install;
  MorvaneAutomation Automation;
  MorvaneExecutionInfo Execution;
  static constexpr std::string_view TypeText = "inputs.Morvane";
  static constexpr auto Fields() {
    return std::tuple{json::Field("Connect", &Morvane::Connect, "connect,omitempty"),
                      json::Field("Install", &Morvane::Install, "install,omitempty"),
                      json::Field("Automation", &Morvane::Automation, "automation,omitempty"),
                      json::Field("Execution", &Morvane::Execution, "execution,omitempty")};
  }
};

// ---- Kestrine -----------------------------------------------------------------

struct NameInfo {
  // Kestrine uses this type for its application, project and branch, so renaming the key changes
  // all three.
  std::string Name;
  static constexpr std::string_view TypeText = "inputs.NameInfo";
  static constexpr auto Fields() { return std::tuple{json::Field("Name", &NameInfo::Name, "name,omitempty")}; }
};

struct AssessmentInfo {
  std::vector<std::string> Types;
  static constexpr std::string_view TypeText = "inputs.AssessmentInfo";
  static constexpr auto Fields() { return std::tuple{json::Field("Types", &AssessmentInfo::Types, "types,omitempty")}; }
};

struct PrComment {
  bool Enabled = false;
  static constexpr std::string_view TypeText = "inputs.PrComment";
  static constexpr auto Fields() { return std::tuple{json::Field("Enabled", &PrComment::Enabled, "enabled")}; }
};

struct Kestrine {
  std::string ServerURL;
  std::string AccessToken;
  NameInfo Application;
  NameInfo Project;
  AssessmentInfo Assessment;
  NameInfo Branch;
  // An object, unlike the plain bool Prcomment of the automation records:
  // {"prComment":{"enabled":true}} sets it, while {"prComment":true} is a kind error.
  PrComment PRComment;
  static constexpr std::string_view TypeText = "inputs.Kestrine";
  static constexpr auto Fields() {
    // Case folding lets "serverURL" reach this entry as well; "server_url" does not match and is
    // skipped.
    return std::tuple{json::Field("ServerURL", &Kestrine::ServerURL, "serverUrl,omitempty"),
                      json::Field("AccessToken", &Kestrine::AccessToken, "accessToken,omitempty"),
                      json::Field("Application", &Kestrine::Application, "application,omitempty"),
                      json::Field("Project", &Kestrine::Project, "project,omitempty"),
                      json::Field("Assessment", &Kestrine::Assessment, "assessment,omitempty"),
                      json::Field("Branch", &Kestrine::Branch, "branch,omitempty"),
                      json::Field("PRComment", &Kestrine::PRComment, "prComment,omitempty")};
  }
};

// ---- Bitbucket (the only records with state tags) -------------------------------

struct BitbucketAPI {
  std::string Token;
  static constexpr std::string_view TypeText = "inputs.BitbucketAPI";
  static constexpr auto Fields() {
    // The fourth argument is the state tag. RecordKeys passes only the name and the JSON tag to
    // ParseTag, so the state tag does not affect how a document is decoded.
    return std::tuple{json::Field("Token", &BitbucketAPI::Token, "token", "in,sensitive")};
  }
};

// The lower-case type name keeps it distinct from the member Branch in Repository, which therefore
// needs no qualified type.
struct branch {
  std::string Name;
  static constexpr std::string_view TypeText = "inputs.branch";
  static constexpr auto Fields() { return std::tuple{json::Field("Name", &branch::Name, "name", "out")}; }
};

struct pullRequest {
  std::int64_t Number = 0;
  static constexpr std::string_view TypeText = "inputs.pullRequest";
  static constexpr auto Fields() { return std::tuple{json::Field("Number", &pullRequest::Number, "number", "out")}; }
};

struct Repository {
  std::string Name;
  branch Branch;
  pullRequest Pull;
  static constexpr std::string_view TypeText = "inputs.Repository";
  static constexpr auto Fields() {
    // The entries for Branch and Pull have no state tag of their own; the "out" tags sit on
    // branch::Name and pullRequest::Number.
    return std::tuple{json::Field("Name", &Repository::Name, "name", "out"),
                      json::Field("Branch", &Repository::Branch, "branch,omitempty"),
                      json::Field("Pull", &Repository::Pull, "pull,omitempty")};
  }
};

struct BitbucketProject {
  std::string Key;
  // Qualified for the same reason as Failure in Scan.
  inputs::Repository Repository;
  static constexpr std::string_view TypeText = "inputs.BitbucketProject";
  static constexpr auto Fields() {
    return std::tuple{json::Field("Key", &BitbucketProject::Key, "key,omitempty", "out"),
                      json::Field("Repository", &BitbucketProject::Repository, "repository,omitempty")};
  }
};

struct BitbucketWorkspace {
  std::string Id;
  static constexpr std::string_view TypeText = "inputs.BitbucketWorkspace";
  static constexpr auto Fields() {
    return std::tuple{json::Field("Id", &BitbucketWorkspace::Id, "id,omitempty", "out")};
  }
};

// Among the values below this record, the API token is tagged "in,sensitive" and the others "out".
struct Bitbucket {
  BitbucketAPI API;
  BitbucketProject Project;
  BitbucketWorkspace Workspace;
  static constexpr std::string_view TypeText = "inputs.Bitbucket";
  static constexpr auto Fields() {
    return std::tuple{json::Field("API", &Bitbucket::API, "api,omitempty"),
                      json::Field("Project", &Bitbucket::Project, "project,omitempty"),
                      json::Field("Workspace", &Bitbucket::Workspace, "workspace,omitempty")};
  }
};

// ---- Drovik -------------------------------------------------------------------

struct AssessmentTypeInfo {
  // Same key and shape as AssessmentInfo, which belongs to Kestrine; this one serves Drovik.
  std::vector<std::string> Types;
  static constexpr std::string_view TypeText = "inputs.AssessmentTypeInfo";
  static constexpr auto Fields() {
    return std::tuple{json::Field("Types", &AssessmentTypeInfo::Types, "types,omitempty")};
  }
};

struct ProjectInfo {
  std::string Name;
  // Must be a bare number: "42" in quotes is a kind error and leaves a fresh record at 0, the same
  // value as an absent id.
  std::int64_t Id = 0;
  static constexpr std::string_view TypeText = "inputs.ProjectInfo";
  static constexpr auto Fields() {
    return std::tuple{json::Field("Name", &ProjectInfo::Name, "name,omitempty"),
                      json::Field("Id", &ProjectInfo::Id, "id,omitempty")};
  }
};

struct BranchInfo {
  std::string Name;
  std::string Parent;
  static constexpr std::string_view TypeText = "inputs.BranchInfo";
  static constexpr auto Fields() {
    return std::tuple{json::Field("Name", &BranchInfo::Name, "name,omitempty"),
                      json::Field("Parent", &BranchInfo::Parent, "parent,omitempty")};
  }
};

struct Drovik {
  std::string Url;
  std::string Apikey;
  AssessmentTypeInfo Assessment;
  ProjectInfo Project;
  BranchInfo Branch;
  static constexpr std::string_view TypeText = "inputs.Drovik";
  static constexpr auto Fields() {
    // Null for any of these keys is accepted without an error and leaves the member as it was,
    // nested records included.
    return std::tuple{json::Field("Url", &Drovik::Url, "url,omitempty"),
                      json::Field("Apikey", &Drovik::Apikey, "apikey,omitempty"),
                      json::Field("Assessment", &Drovik::Assessment, "assessment,omitempty"),
                      json::Field("Project", &Drovik::Project, "project,omitempty"),
                      json::Field("Branch", &Drovik::Branch, "branch,omitempty")};
  }
};

}  // namespace ostrelle::inputs
