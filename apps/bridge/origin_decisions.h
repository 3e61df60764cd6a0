// OriginDecisions: the local user's remembered answers to "Allow ORIGIN to use the signing
// component?", one per origin, a refusal as well as an approval.
//
// Kept in DATA/bridge-origins.json, a file only the user may read or write, so that no other user
// can approve an origin in the user's name. The file is read on every lookup, so a decision
// revoked with `vq bridge origins --revoke` holds at once in a running bridge. A file that cannot
// be trusted (malformed, or writable by others) is never overwritten: lookups then report it and
// the bridge refuses every origin it has not been told about in its settings.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace vq::bridge {

class OriginDecisions {
 public:
  explicit OriginDecisions(std::filesystem::path file) : file_(std::move(file)) {}

  // origin -> allowed. Nothing, with *error set, when the file exists but cannot be trusted; an
  // absent file is an empty map.
  std::optional<std::map<std::string, bool>> Load(std::string* error) const;
  // The remembered answer for `origin`, if any; `*unreadable` tells a file that cannot be trusted.
  std::optional<bool> Lookup(const std::string& origin, std::string* unreadable) const;

  bool Remember(const std::string& origin, bool allowed, std::string* error) const;
  // Forgets the answer for `origin`; false with *error empty when there was none.
  bool Revoke(const std::string& origin, std::string* error) const;
  bool RevokeAll(std::string* error) const;

  const std::filesystem::path& file() const { return file_; }

 private:
  bool Save(const std::map<std::string, bool>& decisions, std::string* error) const;
  std::filesystem::path file_;
};

// DATA/bridge-origins.json.
std::filesystem::path DefaultOriginDecisionsFile();

}  // namespace vq::bridge
