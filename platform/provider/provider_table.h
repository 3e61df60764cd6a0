// The provider table: which provider names exist and which PKCS#11 module and token each one is.
//
// Setting `providers."NAME"` is one table per provider name, with `module` (the PKCS#11 module
// file) and `token_label` (which token of that module; absent: the first token it lists). The
// built-in table has one entry, "BELMOR VELNARD CSP1.0.0" on SoftHSM2; a settings table of that
// name overrides its keys one by one. A name that no entry names cannot be opened, like a
// provider that is not installed.
//
// An entry whose module is SoftHSM2 (file name libsofthsm2.so) is the soft token of setting
// `token`: its token directory, created on first use with `token.initial_pin` and
// `token.initial_so_pin` (soft_token.h).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/common/secret.h"

namespace vq::provider {

inline constexpr const char* kDefaultProviderName = "BELMOR VELNARD CSP1.0.0";
inline constexpr const char* kSoftHsmModule = "/usr/lib/softhsm/libsofthsm2.so";
inline constexpr const char* kDefaultTokenLabel = "VQ_Tovrin";

struct ProviderEntry {
  std::string module;
  std::optional<std::string> tokenLabel;  // none: the module's first token
  bool softToken = false;
};

// The entry of a provider name given as local text; nothing when no entry names it.
std::optional<ProviderEntry> FindProvider(std::string_view localName);

struct SoftTokenSettings {
  std::filesystem::path directory;  // `token.directory`, default DATA/token
  SecretString initialPin;          // `token.initial_pin`
  SecretString initialSoPin;        // `token.initial_so_pin`
};
SoftTokenSettings ReadSoftTokenSettings();
// `token.directory` alone, as an absolute path.
std::filesystem::path ReadSoftTokenDirectory();

}  // namespace vq::provider
