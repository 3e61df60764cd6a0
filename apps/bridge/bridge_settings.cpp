/*
 * Builds a BridgeSettings from the current settings, starting from the defaults and replacing a
 * field when its key holds a value in range. A bad value leaves the default in place and puts a
 * message in *error, so the caller must look at *error before using the result. Reading goes on
 * after a bad value.
 */
#include "apps/bridge/bridge_settings.h"

#include "platform/settings/settings.h"

namespace vq::bridge {

BridgeSettings LoadBridgeSettings(std::string* error) {
  const settings::Settings& s = settings::Current();
  BridgeSettings out;
  error->clear();
  auto complain = [error](const std::string& text) {
    // The first complaint wins and later ones are dropped. *error was cleared above, so an empty
    // text on return means that nothing was reported.
    if (error->empty()) *error = text;
  };
  if (auto port = s.Integer("bridge.port")) {
    if (*port < 0 || *port > 65535) {
      complain("bridge.port must be 0..65535");
    } else {
      out.port = static_cast<int>(*port);
    }
  }
  if (auto origins = s.Strings("bridge.allowed_origins")) {
    out.allowedOrigins = *origins;
  } else if (auto table = s.Table("bridge")) {
    // Strings gave no value, which could mean that the key is absent or has the wrong type.
    // Looking for its name tells the two apart, so a single string instead of an array is reported
    // and not silently ignored.
    for (const std::string& key : table->Keys()) {
      if (key == "allowed_origins") complain("bridge.allowed_origins must be an array of strings");
    }
  }
  if (auto idle = s.Integer("bridge.idle_timeout_seconds")) {
    if (*idle < 1) {
      complain("bridge.idle_timeout_seconds must be at least 1");
    } else {
      out.idleTimeout = std::chrono::seconds(*idle);
    }
  }
  if (auto body = s.Integer("bridge.max_body_bytes")) {
    if (*body < 1024) {
      complain("bridge.max_body_bytes must be at least 1024");
    } else {
      out.maxBodyBytes = static_cast<std::size_t>(*body);
    }
  }
  if (auto max = s.Integer("bridge.max_sessions")) {
    if (*max < 1) {
      complain("bridge.max_sessions must be at least 1");
    } else {
      out.maxSessions = static_cast<std::size_t>(*max);
    }
  }
  if (auto timeout = s.Integer("dialog.timeout_seconds")) {
    if (*timeout < 1) {
      complain("dialog.timeout_seconds must be at least 1");
    } else {
      out.questionTimeout = std::chrono::seconds(*timeout);
    }
  }
  if (auto cooldown = s.Integer("bridge.no_answer_cooldown_seconds")) {
    if (*cooldown < 0) {
      complain("bridge.no_answer_cooldown_seconds must be 0 or more");
    } else {
      out.noAnswerCooldown = std::chrono::seconds(*cooldown);
    }
  }
  if (auto idle = s.Integer("bridge.exit_after_idle_seconds")) {
    if (*idle < 0) {
      complain("bridge.exit_after_idle_seconds must be 0 (never) or more");
    } else {
      out.exitAfterIdle = std::chrono::seconds(*idle);
    }
  }
  return out;
}

}  // namespace vq::bridge
