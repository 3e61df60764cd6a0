// OriginPolicy decides whether a web page's origin may use the bridge.
//
// Approved are: the bridge's own pages, the origins of setting `bridge.allowed_origins`, and the
// origins the local user approved when asked (platform/dialog). The first request of an origin
// nobody has decided on asks the user once; a Yes or a No is remembered (OriginDecisions), while
// no answer at all (no way to ask) refuses without remembering, so the user is asked again once
// a dialog can be shown. Only one question is open at a time: requests of the same origin that
// arrive meanwhile wait for that answer instead of asking again.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "apps/bridge/origin_decisions.h"
#include "platform/dialog/dialog.h"

namespace vq::bridge {

class OriginPolicy {
 public:
  // Shows the question to the local user; platform/dialog's AskYesNo unless a test says otherwise.
  using Asker = std::function<dialog::Answer(const std::string& question)>;
  using Logger = std::function<void(const std::string& line)>;

  OriginPolicy(int port, const std::vector<std::string>& allowedOrigins, OriginDecisions decisions,
               Asker ask, Logger log);

  // `origin` is normalized (NormalizeOrigin).
  bool IsApproved(const std::string& origin);

  static std::string Question(const std::string& origin);

 private:
  int port_;
  std::vector<std::string> allowed_;
  OriginDecisions decisions_;
  Asker ask_;
  Logger log_;
  std::mutex askMutex_;
};

// platform/dialog's AskYesNo with the bridge's caption.
dialog::Answer AskLocalUser(const std::string& question);

}  // namespace vq::bridge
