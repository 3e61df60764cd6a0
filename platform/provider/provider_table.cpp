#include "platform/provider/provider_table.h"

#include "platform/settings/settings.h"
#include "platform/text/local_text.h"

namespace vq::provider {
namespace {

constexpr const char* kDefaultInitialPin = "123456";
constexpr const char* kDefaultInitialSoPin = "12345678";

// The settings file holds these in the clear anyway; the copy made here is wiped at once.
SecretString SecretSetting(const settings::Settings& s, std::string_view key,
                           const char* fallback) {
  std::optional<std::string> value = s.String(key);
  if (!value) return SecretString(std::string_view(fallback));
  SecretString secret(*value);
  WipeMemory(value->data(), value->size());
  return secret;
}

bool IsSoftHsm(const std::string& module) {
  return std::filesystem::path(module).filename() == "libsofthsm2.so";
}

}  // namespace

std::optional<ProviderEntry> FindProvider(std::string_view localName) {
  // Settings keys are UTF-8; the name arrives in the local code page.
  const std::string name = text::Recode(localName, text::LocalCodePage().c_str(), "UTF-8");
  const bool builtIn = name == kDefaultProviderName;
  std::optional<settings::Settings> table;
  if (auto providers = settings::Current().Table("providers"))
    table = providers->Table(name, /*exactKey=*/true);
  if (!builtIn && !table) return std::nullopt;

  ProviderEntry entry;
  if (builtIn) {
    entry.module = kSoftHsmModule;
    entry.tokenLabel = kDefaultTokenLabel;
  }
  if (table) {
    if (auto module = table->String("module")) entry.module = *module;
    if (auto label = table->String("token_label")) entry.tokenLabel = *label;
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
