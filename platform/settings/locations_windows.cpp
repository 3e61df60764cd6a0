// Where the settings file and the per-user data are on Windows: the user's application-data
// folders (roaming for the settings, local for the data), as the shell names them.
#include <windows.h>
#include <shlobj.h>

#include <cstdlib>

#include "platform/settings/settings.h"

namespace vq::settings {
namespace {

std::filesystem::path KnownFolder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  std::filesystem::path result;
  if (SHGetKnownFolderPath(id, KF_FLAG_CREATE, nullptr, &path) == S_OK && path != nullptr)
    result = path;
  CoTaskMemFree(path);
  return result;
}

std::filesystem::path EnvPath(const wchar_t* name) {
  const wchar_t* v = _wgetenv(name);
  return (v != nullptr && *v != L'\0') ? std::filesystem::path(v) : std::filesystem::path();
}

}  // namespace

std::filesystem::path HomeDirectory() {
  if (auto home = EnvPath(L"USERPROFILE"); !home.empty()) return home;
  if (auto home = KnownFolder(FOLDERID_Profile); !home.empty()) return home;
  return "C:\\";
}

std::filesystem::path ConfigFilePath() {
  if (auto file = EnvPath(L"VQ_TOVRIN_CONFIG"); !file.empty()) return file;
  std::filesystem::path base = KnownFolder(FOLDERID_RoamingAppData);
  if (base.empty()) base = HomeDirectory() / "AppData" / "Roaming";
  return base / "VQ_Tovrin" / "config.toml";
}

std::filesystem::path DataDirectory() {
  std::filesystem::path base = KnownFolder(FOLDERID_LocalAppData);
  if (base.empty()) base = HomeDirectory() / "AppData" / "Local";
  return base / "VQ_Tovrin";
}

}  // namespace vq::settings
