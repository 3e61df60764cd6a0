/*
 * Stores the answers as one JSON object, "origins", that maps each origin to "allowed" or
 * "refused", and keeps nothing in memory between calls. Lookup, Remember and Revoke go through
 * Load first, so a file that fails its checks stops them before Save can replace it. RevokeAll
 * skips Load and writes an empty set, which makes it the way out of such a file.
 */
#include "apps/bridge/origin_decisions.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/common/private_file.h"
#include "platform/settings/settings.h"
#include "platform/text/translation.h"

namespace vq::bridge {

using text::Tr;

std::optional<std::map<std::string, bool>> OriginDecisions::Load(std::string* error) const {
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link counts as present and goes on to the
  // privacy check instead of passing for an absent file.
  if (!std::filesystem::exists(std::filesystem::symlink_status(file_, ec))) {
    return std::map<std::string, bool>{};
  }
  if (!IsPrivateFile(file_)) {
    *error =
        Tr("{0} may be read or changed by other users (or is not a plain file)", {file_.string()});
    return std::nullopt;
  }
  std::ifstream in(file_, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  if (!in && !in.eof()) {
    *error = Tr("cannot read {0}", {file_.string()});
    return std::nullopt;
  }
  // With exceptions off, malformed text gives a discarded value, which is no object and fails the
  // next test.
  nlohmann::json doc = nlohmann::json::parse(text.str(), nullptr, false);
  if (!doc.is_object() || !doc.contains("origins") || !doc["origins"].is_object()) {
    *error = Tr("{0} is not a file of remembered origins", {file_.string()});
    return std::nullopt;
  }
  std::map<std::string, bool> decisions;
  // One unknown answer fails the whole load; a partial map would lose entries at the next Save.
  for (const auto& [origin, answer] : doc["origins"].items()) {
    if (answer == "allowed") {
      decisions[origin] = true;
    } else if (answer == "refused") {
      decisions[origin] = false;
    } else {
      *error = Tr("{0}: unknown answer for {1}", {file_.string(), origin});
      return std::nullopt;
    }
  }
  return decisions;
}

std::optional<bool> OriginDecisions::Lookup(const std::string& origin,
                                            std::string* unreadable) const {
  // Both "no answer" and "unreadable" return nothing, so callers tell them apart by whether this
  // text is still empty.
  unreadable->clear();
  auto decisions = Load(unreadable);
  if (!decisions) return std::nullopt;
  auto it = decisions->find(origin);
  if (it == decisions->end()) return std::nullopt;
  return it->second;
}

bool OriginDecisions::Save(const std::map<std::string, bool>& decisions, std::string* error) const {
  nlohmann::json origins = nlohmann::json::object();
  for (const auto& [origin, allowed] : decisions) origins[origin] = allowed ? "allowed" : "refused";
  nlohmann::json doc = {{"origins", origins}};
  auto written = WritePrivateFile(file_, doc.dump(2) + "\n");
  if (!written) *error = written.message();
  return written.ok();
}

bool OriginDecisions::Remember(const std::string& origin, bool allowed, std::string* error) const {
  auto decisions = Load(error);
  if (!decisions) return false;
  (*decisions)[origin] = allowed;
  return Save(*decisions, error);
}

bool OriginDecisions::Revoke(const std::string& origin, std::string* error) const {
  error->clear();
  auto decisions = Load(error);
  if (!decisions) return false;
  // Nothing was erased, so the file is not rewritten and *error stays empty.
  if (decisions->erase(origin) == 0) return false;
  return Save(*decisions, error);
}

bool OriginDecisions::RevokeAll(std::string* error) const {
  error->clear();
  return Save({}, error);
}

std::filesystem::path DefaultOriginDecisionsFile() {
  return settings::DataDirectory() / "bridge-origins.json";
}

}  // namespace vq::bridge
