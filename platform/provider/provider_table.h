// The provider table: which provider names exist and which PKCS#11 module and token each one is.
//
// Setting `providers."NAME"` is one table per provider name, with `module` (the PKCS#11 module
// file), `token_label` (which token of that module) and `uri` (a PKCS#11 URI, RFC 7512, that picks
// the token by its token attributes: token, manufacturer, model, serial; it wins over
// `token_label`). With neither, the module's first initialised token. A `uri` without `module`
// looks for the token among the modules registered with p11-kit (module_discovery.h gives the
// order).
//
// The built-in table has one entry, kDefaultProviderName (provider_name.h); a settings table of
// that name overrides its keys one by one. When none of `module`, `uri` is set for it, the first
// token present among the modules registered with p11-kit is used (setting `token.discover`,
// default true), and on a machine with none the embedded soft token: SoftHSM2 with the token
// "VQ_Tovrin". The choice is made once per process (per settings), on first use. A name that no
// entry names cannot be opened, like a provider that is not installed.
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
#include "platform/provider/provider_name.h"

namespace vq::provider {

inline constexpr const char* kSoftHsmModule = "/usr/lib/softhsm/libsofthsm2.so";
inline constexpr const char* kDefaultTokenLabel = "VQ_Tovrin";

struct ProviderEntry {
  std::string module;
  std::optional<std::string> tokenLabel;  // none: the module's first token
  std::optional<std::string> tokenUri;    // a PKCS#11 URI choosing the token (wins over the label)
  bool softToken = false;
  bool discovered = false;  // found among p11-kit's modules, not named by settings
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
