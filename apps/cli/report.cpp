/*
 * Turns the outcomes of member calls into output for people or for scripts. Recorded calls gather
 * in calls_, causes and fields in result_, and Finish joins the two into one JSON object, so it
 * has to be the last step of a command. In text mode the same methods write at once, messages to
 * standard error and data to standard output, which is flushed before a message so that the two
 * streams keep their order.
 */
#include "apps/cli/report.h"

#include <cstdlib>
#include <iostream>

#include "platform/dialog/dialog.h"
#include "platform/text/translation.h"

namespace vq::cli {

bool PreferChinese() {
  return text::ChineseTexts();
}

std::string DescribeOutcome(const CallOutcome& o, bool chinese) {
  std::string where = o.member;
  if (o.code)
    where += chinese ? " 代码 " + std::to_string(*o.code) : ", code " + std::to_string(*o.code);
  if (chinese) {
    const char* state = o.ok ? "成功" : o.declined ? "已拒绝" : "失败";
    return std::string(state) + "：" + o.zh + "（" + where + "）";
  }
  const char* state = o.ok ? "ok" : o.declined ? "declined" : "failed";
  return std::string(state) + ": " + o.en + " (" + where + ")";
}

nlohmann::json OutcomeJson(const CallOutcome& o) {
  // A call without a code gives null rather than a missing key, so scripts find the same keys in
  // each entry.
  return {{"member", o.member},     {"ok", o.ok},
          {"declined", o.declined}, {"code", o.code ? nlohmann::json(*o.code) : nlohmann::json()},
          {"message", o.en},        {"message_zh", o.zh},
          {"answer", o.answer}};
}

// A question that nobody could see ends like an answer No; the command says which it was.
bool Unanswered(const CallOutcome& o) {
  return o.declined && !dialog::SomeoneToAsk();
}

int ExitCodeOf(const CallOutcome& o) {
  // ok is tested first, so an outcome marked both ok and declined still exits with 0.
  return o.ok ? kExitOk : o.declined ? kExitDeclined : kExitFailed;
}

Reporter::Reporter(std::string command, bool json)
    : command_(std::move(command)), json_(json), chinese_(PreferChinese()) {
  result_["command"] = command_;
}

void Reporter::Outcome(const CallOutcome& outcome) {
  // Recorded before the unanswered case is split off, so the JSON lists that call too.
  calls_.push_back(OutcomeJson(outcome));
  if (Unanswered(outcome)) {
    unanswered_ = true;
    Cause(
        text::Tr("no one could be asked whether to replace what is stored (no terminal, no "
                 "desktop), so nothing was replaced: run the command in a terminal, or set "
                 "dialog.mode in the settings (docs/settings.md)"));
    // The cause stands in for the outcome line, which would tell people that they had declined.
    return;
  }
  if (!json_) {
    std::cout.flush();  // keep the outcome after what was printed before it
    std::cerr << "vq " << command_ << ": " << DescribeOutcome(outcome, chinese_) << "\n";
  }
}

void Reporter::Record(const CallOutcome& outcome) {
  calls_.push_back(OutcomeJson(outcome));
}

void Reporter::Note(std::string_view en, std::string_view zh) {
  if (json_) return;
  std::cout.flush();
  // Without a Chinese text the English one is shown even to a Chinese reader.
  std::cerr << (chinese_ && !zh.empty() ? zh : en) << "\n";
}

int Reporter::Fail(int exitCode, const std::string& message) {
  if (json_) {
    result_["error"] = message;
  } else {
    std::cout.flush();
    std::cerr << "vq " << command_ << ": " << message << "\n";
  }
  return Finish(exitCode);
}

void Reporter::Cause(const std::string& text) {
  // A second cause overwrites the first in the JSON, while people see both lines.
  result_["cause"] = text;
  if (!json_) {
    std::cout.flush();
    std::cerr << "vq " << command_ << ": " << text << "\n";
  }
}

void Reporter::Data(const std::string& key, const std::string& text) {
  if (json_) {
    result_[key] = text;
  } else {
    std::cout << text << "\n";
  }
}

void Reporter::Set(const std::string& key, nlohmann::json value) {
  result_[key] = std::move(value);
}

int Reporter::Finish(int exitCode) {
  // Nobody said No: the command could not ask, which is a matter of how it was run.
  if (unanswered_ && exitCode == kExitDeclined) exitCode = kExitUsage;
  if (json_) {
    // Uses the adjusted code: an unanswered question passed in as 3 is told, and returned, as 2.
    result_["ok"] = exitCode == kExitOk;
    result_["exitCode"] = exitCode;
    result_["calls"] = calls_;
    // The replace handler substitutes bytes that are not valid UTF-8; the default one would throw
    // and leave the script without its object.
    std::cout << result_.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
              << std::endl;
  }
  return exitCode;
}

}  // namespace vq::cli
