// BridgeSettings: the bridge's keys of the settings file (docs/settings.md, [bridge]).
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace vq::bridge {

// The port pages look for when nothing else is configured.
inline constexpr int kDefaultPort = 27460;

struct BridgeSettings {
  int port = kDefaultPort;                  // bridge.port; 0: any free port (tests)
  std::vector<std::string> allowedOrigins;  // bridge.allowed_origins
  std::chrono::seconds idleTimeout{900};    // bridge.idle_timeout_seconds
  std::size_t maxBodyBytes = 1 << 20;       // bridge.max_body_bytes
  std::size_t maxSessions = 64;             // bridge.max_sessions
  // dialog.timeout_seconds: a question nobody answers in this time counts as no answer.
  std::chrono::seconds questionTimeout{60};
  // bridge.no_answer_cooldown_seconds: how long an origin whose question went unanswered is
  // refused without asking again.
  std::chrono::seconds noAnswerCooldown{30};
  // bridge.exit_after_idle_seconds: a bridge the service manager started ends after this long
  // without a request or a session (it is started again on the next connection); 0: never.
  std::chrono::seconds exitAfterIdle{600};
};

// Reads the [bridge] keys of the current settings; a value out of range is reported in *error
// (and the default kept) so that `vq bridge` can refuse to start on a typo.
BridgeSettings LoadBridgeSettings(std::string* error);

}  // namespace vq::bridge
