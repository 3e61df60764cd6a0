// OriginPolicy decides whether a web page's origin may use the bridge.
//
// Approved are: the bridge's own pages, the origins of setting `bridge.allowed_origins`, and the
// origins the local user approved when asked (platform/dialog). The first request of an origin
// nobody has decided on asks the user; a Yes or a No is remembered (OriginDecisions). No answer
// (no way to ask, the dialog closed, or `dialog.timeout_seconds` passed) refuses without
// remembering, and for `bridge.no_answer_cooldown_seconds` the origin is refused without asking
// again, so a page cannot keep a question on the screen by retrying.
//
// At most one question per origin is open: requests of that origin arriving meanwhile wait for
// its answer as callbacks, holding no thread, and are answered together. The question runs on a
// thread of its own; waiters are answered no later than the timeout even when the dialog itself
// never returns.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "apps/bridge/origin_decisions.h"
#include "platform/dialog/dialog.h"

namespace vq::bridge {

// How long a question may stay open, and how long no answer is remembered.
struct QuestionTiming {
  std::chrono::milliseconds questionTimeout{std::chrono::seconds(60)};
  std::chrono::milliseconds noAnswerCooldown{std::chrono::seconds(30)};
};

class OriginPolicy {
 public:
  // Shows the question to the local user; platform/dialog's AskYesNo unless a test says otherwise.
  using Asker = std::function<dialog::Answer(const std::string& question)>;
  using Logger = std::function<void(const std::string& line)>;
  using Timing = QuestionTiming;
  enum class Verdict { Approved, Refused, Undecided };

  OriginPolicy(int port, const std::vector<std::string>& allowedOrigins, OriginDecisions decisions,
               Asker ask, Logger log, Timing timing = {});
  ~OriginPolicy();  // Close()
  OriginPolicy(const OriginPolicy&) = delete;
  OriginPolicy& operator=(const OriginPolicy&) = delete;

  // What is known without asking. `origin` is normalized (NormalizeOrigin).
  Verdict Check(const std::string& origin) const;
  // Asks the local user unless an answer is known (or the origin cools down) and calls `done`
  // with the outcome exactly once: at once, or later on the question's thread. Joins the question
  // already open for `origin`, if any.
  void Decide(const std::string& origin, std::function<void(bool approved)> done);
  // Decide, waiting for the outcome.
  bool IsApproved(const std::string& origin);

  // From now on nothing is asked and no callback runs; waits for callbacks that are running.
  // Callbacks still waiting are dropped without being called.
  void Close();

  static std::string Question(const std::string& origin);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// platform/dialog's AskYesNo with the bridge's caption.
dialog::Answer AskLocalUser(const std::string& question);

}  // namespace vq::bridge
