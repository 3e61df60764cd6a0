// The settings file: one TOML file, read once per process.
//
// The file is named by VQ_TOVRIN_CONFIG, else $XDG_CONFIG_HOME/vq_tovrin/config.toml (with
// ~/.config for an unset XDG_CONFIG_HOME). No file means every default. TOML text in the
// environment variable VQ_TOVRIN_SETTINGS is laid over the file, key by key, for this process. An
// unreadable or malformed file is an error that names the file and line, and so is a file that
// another user could change: one (or whose folder) belongs to another user than this one or root,
// or is writable by group or others; Current() then serves the defaults and
// LoadError() says why, so `vq` can refuse to run while the module still never crashes.
//
// Each facility reads its own keys, with its default beside the read:
//   settings::Current().String("registry.path").value_or(DefaultRegistryPath());
// Every key is documented in docs/settings.md.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/common/result.h"

namespace vq::settings {

// A read-only view of one table of a parsed settings file. Paths are dotted ("dialog.mode");
// a key that itself holds dots or blanks is reached with Table(exact key).
class Settings {
 public:
  Settings();  // empty: every lookup answers "absent"

  // Parses TOML text; a failure's text is "NAME:LINE:COLUMN: reason".
  static Result<Settings, ErrorText> Parse(std::string_view text, std::string_view sourceName);

  std::optional<std::string> String(std::string_view path) const;
  std::optional<std::int64_t> Integer(std::string_view path) const;
  std::optional<bool> Boolean(std::string_view path) const;
  // An array of strings; absent when the key is missing or not such an array.
  std::optional<std::vector<std::string>> Strings(std::string_view path) const;
  // An array of integers (for byte lists such as device info bytes).
  std::optional<std::vector<std::int64_t>> Integers(std::string_view path) const;
  // A sub-table by dotted path, or by one exact key when `exactKey` is true.
  std::optional<Settings> Table(std::string_view path, bool exactKey = false) const;
  // An array of tables ([[drives.emulated]]); empty when absent.
  std::vector<Settings> Tables(std::string_view path) const;
  // The keys of this table, in file order.
  std::vector<std::string> Keys() const;
  // These settings with every key of `overlay` put over them (tables merged key by key).
  Settings MergedWith(const Settings& overlay) const;

 private:
  struct Document;  // the parsed file; kept alive by every view into it
  Settings(std::shared_ptr<const Document> doc, const void* table);
  const void* Find(std::string_view path) const;

  std::shared_ptr<const Document> doc_;
  const void* table_ = nullptr;  // a toml::table inside doc_
};

// The settings of this process; loaded on first use. Thread-safe.
const Settings& Current();
// Empty when the file loaded (or there is none); otherwise the message naming file and line.
std::string LoadError();
// The file Current() reads (whether or not it exists).
std::filesystem::path ConfigFilePath();
// Reads the file again (after VQ_TOVRIN_CONFIG changed, for instance). Not for use while other
// threads are inside members.
void Reload();

// A number that changes whenever the process settings change (Reload, ScopedOverride), so that
// a value derived from them on a hot path can be kept until then.
std::uint64_t Generation();

// Per-user locations for default paths: $XDG_DATA_HOME/vq_tovrin (~/.local/share/vq_tovrin).
std::filesystem::path DataDirectory();
// The user's home directory ($HOME, else the password database).
std::filesystem::path HomeDirectory();

// Replaces the process settings for the life of the object (tests). Not thread-safe against
// concurrent members; restores the previous settings on destruction.
class ScopedOverride {
 public:
  explicit ScopedOverride(std::string_view tomlText);
  ~ScopedOverride();
  ScopedOverride(const ScopedOverride&) = delete;
  ScopedOverride& operator=(const ScopedOverride&) = delete;

 private:
  std::shared_ptr<const Settings> previous_;
};

}  // namespace vq::settings
