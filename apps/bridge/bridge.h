// Bridge: the whole local web bridge — listener, checks, origin policy, access token, sessions —
// started and stopped as one. `vq bridge` runs one in the foreground; tests and the benchmark
// start one inside their own process.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apps/bridge/access_token.h"
#include "apps/bridge/bridge_settings.h"
#include "apps/bridge/origin_policy.h"
#include "apps/bridge/session.h"

namespace vq::bridge {

class Bridge {
 public:
  struct Options {
    BridgeSettings settings;
    std::filesystem::path tokenFile = DefaultTokenFile();
    std::filesystem::path decisionsFile = DefaultOriginDecisionsFile();
    OriginPolicy::Asker ask = AskLocalUser;
    std::function<void(const std::string&)> log;  // one line per request and event; may be empty
    // Workers of the listener; 0: the request logic runs on its event loop (it never blocks:
    // questions, member calls and opening sessions run on threads of their own).
    std::size_t threads = 0;
    // Sockets that already listen (socket activation hands them over); the bridge owns them.
    // Empty: it binds the loopback addresses itself.
    std::vector<int> listeningSockets;
  };

  // Reads or creates the access token, binds the loopback addresses and starts serving. Nothing,
  // with *error set, when that fails.
  static std::unique_ptr<Bridge> Start(EngineFactory factory, const Options& options,
                                       std::string* error);
  ~Bridge();  // stops: no new requests, then every session ends

  int port() const;
  bool hasIpv6() const;
  const AccessToken& token() const;
  std::size_t sessionCount() const;
  // When the last request arrived (the start, before any).
  std::chrono::steady_clock::time_point lastRequest() const;

 private:
  struct Parts;
  explicit Bridge(std::unique_ptr<Parts> parts);
  std::unique_ptr<Parts> parts_;
};

// `vq bridge`: reads the settings, starts the bridge, says where it listens on `out`, logs to
// `log`, and serves until SIGINT or SIGTERM. Started by the service manager with listening
// sockets (socket activation), it serves on those and also ends by itself once it has been idle
// for bridge.exit_after_idle_seconds. Answers the process exit code.
int RunBridgeInForeground(EngineFactory factory, std::optional<int> portOverride, std::ostream& out,
                          std::ostream& log);

}  // namespace vq::bridge
