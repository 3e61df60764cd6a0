#include "platform/provider/provider_table.h"

#include <mutex>

#include "platform/provider/module_discovery.h"
#include "platform/settings/settings.h"
#include "platform/text/local_text.h"

namespace vq::provider {
namespace {

constexpr const char* kDefaultInitialPin = "123456";
constexpr const char* kDefaultInitialSoPin = "12345678";

// A PIN of the settings file as the members will present it: in the local code page, as every
// PIN reaches the provider (the file itself is UTF-8). The settings file holds these in the clear
// anyway; the copies made here are wiped at once.
SecretString SecretSetting(const settings::Settings& s, std::string_view key,
                           const char* fallback) {
  std::optional<std::string> value = s.String(key);
  if (!value) return SecretString(std::string_view(fallback));
  std::string local = text::Recode(*value, "UTF-8", text::LocalCodePage().c_str());
  WipeMemory(value->data(), value->size());
  SecretString secret(local);
  WipeMemory(local.data(), local.size());
  return secret;
}

bool IsSoftHsm(const std::string& module) {
  return std::filesystem::path(module).filename() == "libsofthsm2.so";
}


// What discovery found for the built-in name, per settings object (tests swap settings).
struct DiscoveryCache {
  std::mutex mutex;
  const settings::Settings* settings = nullptr;
  std::optional<detail::DiscoveredToken> found;
};

DiscoveryCache& TheDiscoveryCache() {
  static DiscoveryCache cache;
  return cache;
}

std::optional<detail::DiscoveredToken> Discover(const settings::Settings& current,
                                                const std::optional<std::string>& uri) {
  if (uri) return detail::DiscoverToken(uri);
  DiscoveryCache& cache = TheDiscoveryCache();
  std::lock_guard lock(cache.mutex);
  if (cache.settings != &current) {
    cache.found = detail::DiscoverToken(std::nullopt);
    cache.settings = &current;
  }
  return cache.found;
}

}  // namespace

std::optional<ProviderEntry> FindProvider(std::string_view localName) {
  // Settings keys are UTF-8; the name arrives in the local code page.
  const std::string name = text::Recode(localName, text::LocalCodePage().c_str(), "UTF-8");
  const bool builtIn = name == kDefaultProviderName;
  const settings::Settings& current = settings::Current();
  std::optional<settings::Settings> table;
  if (auto providers = current.Table("providers")) table = providers->Table(name, true);
  if (!builtIn && !table) return std::nullopt;

  ProviderEntry entry;
  std::optional<std::string> module, label;
  if (table) {
    module = table->String("module");
    label = table->String("token_label");
    entry.tokenUri = table->String("uri");
  }
  if (module) {
    entry.module = *module;
    entry.tokenLabel = label;
  } else if (entry.tokenUri || (builtIn && current.Boolean("token.discover").value_or(true))) {
    if (auto found = Discover(current, entry.tokenUri)) {
      entry.module = found->modulePath;
      entry.tokenLabel = found->label;
      entry.discovered = true;
    } else if (entry.tokenUri) {
      return std::nullopt;  // a token asked for by its URI that no module has
    }
  }
  if (entry.module.empty() && builtIn) {
    entry.module = kSoftHsmModule;
    entry.tokenLabel = label.value_or(kDefaultTokenLabel);
  }
  if (entry.module.empty()) return std::nullopt;
  entry.softToken = IsSoftHsm(entry.module);
  return entry;
}

std::filesystem::path ReadSoftTokenDirectory() {
  std::filesystem::path directory = settings::Current()
                                        .String("token.directory")
                                        .value_or((settings::DataDirectory() / "token").string());
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(directory, error);
  if (!error) directory = absolute.lexically_normal();
  return directory;
}

SoftTokenSettings ReadSoftTokenSettings() {
  const settings::Settings& s = settings::Current();
  SoftTokenSettings out;
  out.directory = ReadSoftTokenDirectory();
  out.initialPin = SecretSetting(s, "token.initial_pin", kDefaultInitialPin);
  out.initialSoPin = SecretSetting(s, "token.initial_so_pin", kDefaultInitialSoPin);
  return out;
}

}  // namespace vq::provider
