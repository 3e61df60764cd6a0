#include "apps/bridge/origin_policy.h"

#include <algorithm>

#include "apps/bridge/host_check.h"

namespace vq::bridge {

OriginPolicy::OriginPolicy(int port, const std::vector<std::string>& allowedOrigins,
                           OriginDecisions decisions, Asker ask, Logger log)
    : port_(port), decisions_(std::move(decisions)), ask_(std::move(ask)), log_(std::move(log)) {
  for (const std::string& entry : allowedOrigins) {
    if (auto origin = NormalizeOrigin(entry)) {
      allowed_.push_back(*origin);
    } else if (log_) {
      log_("ignoring bridge.allowed_origins entry \"" + entry +
           "\": not an origin (scheme://host[:port])");
    }
  }
}

std::string OriginPolicy::Question(const std::string& origin) {
  return "Allow " + origin + " to use the signing component?";
}

bool OriginPolicy::IsApproved(const std::string& origin) {
  if (IsOwnOrigin(origin, port_)) return true;
  if (std::find(allowed_.begin(), allowed_.end(), origin) != allowed_.end()) return true;

  std::string unreadable;
  if (auto remembered = decisions_.Lookup(origin, &unreadable)) return *remembered;
  if (!unreadable.empty()) {
    if (log_) log_("refusing " + origin + ": " + unreadable);
    return false;
  }

  std::lock_guard lock(askMutex_);
  // Another request of this origin may have asked while this one waited.
  if (auto remembered = decisions_.Lookup(origin, &unreadable)) return *remembered;
  dialog::Answer answer = ask_ ? ask_(Question(origin)) : dialog::Answer::NoAnswer;
  if (answer == dialog::Answer::NoAnswer) {
    if (log_) log_("refusing " + origin + ": the local user could not be asked");
    return false;
  }
  bool allowed = answer == dialog::Answer::Yes;
  std::string error;
  if (!decisions_.Remember(origin, allowed, &error) && log_) {
    log_("cannot remember the answer for " + origin + ": " + error);
  }
  if (log_)
    log_(std::string(allowed ? "the local user allowed " : "the local user refused ") + origin);
  return allowed;
}

dialog::Answer AskLocalUser(const std::string& question) {
  return dialog::AskYesNo(question, "VQ_Tovrin");
}

}  // namespace vq::bridge
