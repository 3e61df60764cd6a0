// Report: how a friendly command tells its outcome. For people: words on standard error
// (Chinese when the locale asks for it, English otherwise) with the member and its code, and
// results that are data (a signature, a PFX, a CID list) on standard output, so they can be piped
// on; for scripts (--json): one JSON object on standard output that holds both.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "apps/cli/member_call.h"

namespace vq::cli {

// Exit codes of the friendly commands.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;    // a member or a check failed
inline constexpr int kExitUsage = 2;     // bad arguments, unreadable input, no secret
inline constexpr int kExitDeclined = 3;  // the user answered No to an overwrite question

// The size of the area every signing member returns its result in.
inline constexpr std::size_t kSignatureAreaBytes = 10000;

// Whether texts are told in Chinese (the language of the locale; see platform/text/translation.h).
bool PreferChinese();

// The outcome as one line: "failed: wrong PFX password (VQImportPFXToReg, code -12)".
std::string DescribeOutcome(const CallOutcome& outcome, bool chinese);

// The outcome as JSON: member, ok, declined, code, message, message_zh, and the raw answer.
nlohmann::json OutcomeJson(const CallOutcome& outcome);

// The exit code that an outcome gives.
int ExitCodeOf(const CallOutcome& outcome);

class Reporter {
 public:
  Reporter(std::string command, bool json);
  bool json() const { return json_; }
  bool chinese() const { return chinese_; }

  // Records a call; people see its outcome line at once. A question that went unanswered because
  // nobody could be asked is told as such, and ends the command with kExitUsage.
  void Outcome(const CallOutcome& outcome);
  // Records a call for the JSON result only (the command tells people itself).
  void Record(const CallOutcome& outcome);
  // A line of information for people (nothing in JSON mode; put it in Set instead).
  void Note(std::string_view en, std::string_view zh = {});
  // A problem that is not a member's (bad input, no module): said in both modes.
  int Fail(int exitCode, const std::string& message);
  // What caused a failure that a call reported, and what to do (standard error; "cause" in JSON).
  void Cause(const std::string& text);
  // A result that is data: standard output for people (with a line end), field `key` in JSON.
  void Data(const std::string& key, const std::string& text);
  // A field of the JSON result.
  void Set(const std::string& key, nlohmann::json value);
  // Ends the command: prints the JSON object in JSON mode; returns `exitCode`.
  int Finish(int exitCode);

 private:
  std::string command_;
  bool json_;
  bool chinese_;
  bool unanswered_ = false;  // a question went unanswered because nobody could be asked
  nlohmann::json result_ = nlohmann::json::object();
  nlohmann::json calls_ = nlohmann::json::array();
};

}  // namespace vq::cli
