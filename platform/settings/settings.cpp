#include "platform/settings/settings.h"

#include <pwd.h>
#include <toml++/toml.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <shared_mutex>
#include <sstream>

namespace vq::settings {

struct Settings::Document {
  toml::table table;
};

namespace {

const toml::table* AsTable(const void* p) {
  return static_cast<const toml::table*>(p);
}

std::vector<std::string_view> SplitPath(std::string_view path) {
  std::vector<std::string_view> parts;
  while (!path.empty()) {
    auto dot = path.find('.');
    parts.push_back(path.substr(0, dot));
    if (dot == std::string_view::npos) break;
    path.remove_prefix(dot + 1);
  }
  return parts;
}

struct State {
  std::shared_mutex mutex;
  std::shared_ptr<const Settings> current;
  std::string error;
};

State& GlobalState() {
  static State state;
  return state;
}

std::string EnvOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return (v != nullptr && *v != '\0') ? std::string(v) : fallback;
}

// Counts every change of the process settings (see Generation()).
std::atomic<std::uint64_t> generation{1};

void LoadInto(State& state) {
  generation.fetch_add(1);
  const std::filesystem::path file = ConfigFilePath();
  state.error.clear();
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) {
    state.current = std::make_shared<const Settings>();
    return;
  }
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  if (in) text << in.rdbuf();
  if (!in || in.bad()) {
    state.error = file.string() + ": cannot be read";
    state.current = std::make_shared<const Settings>();
    return;
  }
  std::string error;
  auto parsed = Settings::Parse(text.str(), file.string(), &error);
  if (!parsed) {
    state.error = error;
    state.current = std::make_shared<const Settings>();
    return;
  }
  state.current = std::make_shared<const Settings>(std::move(*parsed));
}

}  // namespace

Settings::Settings() = default;

Settings::Settings(std::shared_ptr<const Document> doc, const void* table)
    : doc_(std::move(doc)), table_(table) {}

std::optional<Settings> Settings::Parse(std::string_view text, std::string_view sourceName,
                                        std::string* error) {
#if TOML_EXCEPTIONS
  try {
    auto doc = std::make_shared<Document>();
    doc->table = toml::parse(text, sourceName);
    const void* root = &doc->table;
    return Settings(std::move(doc), root);
  } catch (const toml::parse_error& e) {
    if (error != nullptr) {
      std::ostringstream msg;
      msg << sourceName << ":" << e.source().begin.line << ":" << e.source().begin.column << ": "
          << e.description();
      *error = msg.str();
    }
    return std::nullopt;
  }
#else
  toml::parse_result result = toml::parse(text, sourceName);
  if (!result) {
    if (error != nullptr) {
      std::ostringstream msg;
      msg << sourceName << ":" << result.error().source().begin.line << ":"
          << result.error().source().begin.column << ": " << result.error().description();
      *error = msg.str();
    }
    return std::nullopt;
  }
  auto doc = std::make_shared<Document>();
  doc->table = std::move(result).table();
  const void* root = &doc->table;
  return Settings(std::move(doc), root);
#endif
}

const void* Settings::Find(std::string_view path) const {
  if (table_ == nullptr) return nullptr;
  const toml::node* node = nullptr;
  const toml::table* table = AsTable(table_);
  for (std::string_view part : SplitPath(path)) {
    if (table == nullptr) return nullptr;
    node = table->get(part);
    if (node == nullptr) return nullptr;
    table = node->as_table();
  }
  return node;
}

std::optional<std::string> Settings::String(std::string_view path) const {
  auto node = static_cast<const toml::node*>(Find(path));
  if (node == nullptr || !node->is_string()) return std::nullopt;
  return node->value<std::string>();
}

std::optional<std::int64_t> Settings::Integer(std::string_view path) const {
  auto node = static_cast<const toml::node*>(Find(path));
  if (node == nullptr || !node->is_integer()) return std::nullopt;
  return node->value<std::int64_t>();
}

std::optional<bool> Settings::Boolean(std::string_view path) const {
  auto node = static_cast<const toml::node*>(Find(path));
  if (node == nullptr || !node->is_boolean()) return std::nullopt;
  return node->value<bool>();
}

std::optional<std::vector<std::string>> Settings::Strings(std::string_view path) const {
  auto node = static_cast<const toml::node*>(Find(path));
  if (node == nullptr || !node->is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const toml::node& item : *node->as_array()) {
    if (!item.is_string()) return std::nullopt;
    out.push_back(*item.value<std::string>());
  }
  return out;
}

std::optional<std::vector<std::int64_t>> Settings::Integers(std::string_view path) const {
  auto node = static_cast<const toml::node*>(Find(path));
  if (node == nullptr || !node->is_array()) return std::nullopt;
  std::vector<std::int64_t> out;
  for (const toml::node& item : *node->as_array()) {
    if (!item.is_integer()) return std::nullopt;
    out.push_back(*item.value<std::int64_t>());
  }
  return out;
}

std::optional<Settings> Settings::Table(std::string_view path, bool exactKey) const {
  const toml::node* node = nullptr;
  if (exactKey) {
    if (table_ != nullptr) node = AsTable(table_)->get(path);
  } else {
    node = static_cast<const toml::node*>(Find(path));
  }
  if (node == nullptr || !node->is_table()) return std::nullopt;
  return Settings(doc_, node->as_table());
}

std::vector<Settings> Settings::Tables(std::string_view path) const {
  std::vector<Settings> out;
  auto node = static_cast<const toml::node*>(Find(path));
  if (node == nullptr || !node->is_array()) return out;
  for (const toml::node& item : *node->as_array()) {
    if (item.is_table()) out.push_back(Settings(doc_, item.as_table()));
  }
  return out;
}

std::vector<std::string> Settings::Keys() const {
  std::vector<std::string> keys;
  if (table_ == nullptr) return keys;
  for (auto&& [key, value] : *AsTable(table_)) keys.emplace_back(key.str());
  return keys;
}

const Settings& Current() {
  State& state = GlobalState();
  {
    std::shared_lock lock(state.mutex);
    if (state.current) return *state.current;
  }
  std::unique_lock lock(state.mutex);
  if (!state.current) LoadInto(state);
  return *state.current;
}

std::string LoadError() {
  Current();
  State& state = GlobalState();
  std::shared_lock lock(state.mutex);
  return state.error;
}

void Reload() {
  State& state = GlobalState();
  std::unique_lock lock(state.mutex);
  LoadInto(state);
}

std::filesystem::path HomeDirectory() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr)
    return pw->pw_dir;
  return "/";
}

std::filesystem::path ConfigFilePath() {
  if (const char* file = std::getenv("VQ_TOVRIN_CONFIG"); file != nullptr && *file != '\0')
    return file;
  std::filesystem::path base = EnvOr("XDG_CONFIG_HOME", (HomeDirectory() / ".config").string());
  return base / "vq_tovrin" / "config.toml";
}

std::uint64_t Generation() {
  return generation.load();
}

std::filesystem::path DataDirectory() {
  std::filesystem::path base =
      EnvOr("XDG_DATA_HOME", (HomeDirectory() / ".local" / "share").string());
  return base / "vq_tovrin";
}

ScopedOverride::ScopedOverride(std::string_view tomlText) {
  State& state = GlobalState();
  Current();
  std::string error;
  auto parsed = Settings::Parse(tomlText, "override", &error);
  std::unique_lock lock(state.mutex);
  previous_ = state.current;
  state.current = std::make_shared<const Settings>(parsed ? std::move(*parsed) : Settings());
  generation.fetch_add(1);
}

ScopedOverride::~ScopedOverride() {
  State& state = GlobalState();
  std::unique_lock lock(state.mutex);
  state.current = previous_;
  generation.fetch_add(1);
}

}  // namespace vq::settings
