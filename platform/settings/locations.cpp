// Where the settings file and the per-user data are on Linux: the XDG base directories.
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/settings/settings.h"

namespace vq::settings {
namespace {

// A variable that is set but empty counts as unset, so an empty XDG_CONFIG_HOME still leads to the
// fallback and not to a relative path.
std::string EnvOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return (v != nullptr && *v != '\0') ? std::string(v) : fallback;
}

}  // namespace

std::filesystem::path HomeDirectory() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  // The password entry belongs to the C library; its text is copied into the returned path.
  if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr)
    return pw->pw_dir;
  return "/";
}

// The override names the file itself, whereas XDG_CONFIG_HOME names only the base folder above it.
std::filesystem::path ConfigFilePath() {
  if (const char* file = std::getenv("VQ_TOVRIN_CONFIG"); file != nullptr && *file != '\0')
    return file;
  std::filesystem::path base = EnvOr("XDG_CONFIG_HOME", (HomeDirectory() / ".config").string());
  return base / "vq_tovrin" / "config.toml";
}

std::filesystem::path DataDirectory() {
  std::filesystem::path base =
      EnvOr("XDG_DATA_HOME", (HomeDirectory() / ".local" / "share").string());
  return base / "vq_tovrin";
}

}  // namespace vq::settings
