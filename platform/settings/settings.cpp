/*
 * Parses TOML into shared, read-only documents and keeps one of them as the settings of the
 * process. The first Current() or a Reload() reads the file, after checking who may change it,
 * then merges the environment overlay over it; a failure leaves empty settings and a message.
 * Lookups walk dotted paths from a table pointer, and each view shares ownership of its document.
 * A shared mutex guards the current settings and the error, while an atomic counter tells callers
 * when derived values are stale.
 */
#include "platform/settings/settings.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <shared_mutex>
#include <sstream>

#include "platform/common/owner_check.h"
#include "platform/settings/toml_parser.h"

namespace vq::settings {

// Once wrapped in a Settings it is only reached as const, so views can share it without locking or
// copying.
struct Settings::Document {
  toml::table table;
};

namespace {

const toml::table* AsTable(const void* p) {
  return static_cast<const toml::table*>(p);
}

// "dialog.mode" gives "dialog" and "mode"; an empty path gives no parts, which Find answers as
// absent. The parts point into `path` and are valid only as long as its text.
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

// After a load `current` is never null; null means that nothing has been loaded yet. `mutex`
// guards both other fields.
struct State {
  std::shared_mutex mutex;
  std::shared_ptr<const Settings> current;
  std::string error;
};

// Built on first use, so it is ready even when called during the start-up of other static objects.
State& GlobalState() {
  static State state;
  return state;
}

// The settings name libraries and programs that the component loads and runs in the user's
// process: a file that another user could change, or could replace through its folder, is
// refused. The file may be a link (dotfile managers make them); then what it points at and that
// file's folder are judged too. Root may own them (a system-wide file).
std::string Untrusted(const std::filesystem::path& file) {
  auto folderOf = [](const std::filesystem::path& p) {
    // A bare "config.toml" has no parent path; its folder is the working directory.
    return p.parent_path().empty() ? std::filesystem::path(".") : p.parent_path();
  };
  if (std::string why = UntrustedReason(file, PathKind::File, true, true); !why.empty()) return why;
  if (std::string why = UntrustedReason(folderOf(file), PathKind::Folder, true, true); !why.empty())
    return why;
  std::error_code ec;
  const std::filesystem::path target = std::filesystem::canonical(file, ec);
  // The second folder needs judging only when resolving links leads somewhere else.
  if (!ec && folderOf(target) != folderOf(file)) {
    if (std::string why = UntrustedReason(folderOf(target), PathKind::Folder, true, true);
        !why.empty())
      return why;
  }
  return {};
}

// Counts every change of the process settings (see Generation()).
std::atomic<std::uint64_t> generation{1};

// Every way out sets `state.current`, which Current() relies on when it dereferences it. The
// caller holds the mutex exclusively.
void LoadFileInto(State& state) {
  const std::filesystem::path file = ConfigFilePath();
  state.error.clear();
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) {
    state.current = std::make_shared<const Settings>();
    return;
  }
  if (std::string why = Untrusted(file); !why.empty()) {
    state.error = why;
    state.current = std::make_shared<const Settings>();
    return;
  }
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  if (in) text << in.rdbuf();
  // The input stream is tested, not `text`: copying an empty file sets the fail bit on `text`, yet
  // an empty file is valid and means no keys.
  if (!in || in.bad()) {
    state.error = file.string() + ": cannot be read";
    state.current = std::make_shared<const Settings>();
    return;
  }
  auto parsed = Settings::Parse(text.str(), file.string());
  if (!parsed) {
    state.error = parsed.message();
    state.current = std::make_shared<const Settings>();
    return;
  }
  state.current = std::make_shared<const Settings>(std::move(*parsed));
}

// Copies every key of `from` into `into`, table by table, so that a key of `from` replaces only
// that key and leaves its neighbours in `into` alone.
void MergeTables(toml::table& into, const toml::table& from) {
  for (const auto& [key, node] : from) {
    const toml::table* sub = node.as_table();
    toml::table* target = into.get_as<toml::table>(key);
    // Only two tables are merged. In every other case the overlay's node replaces the old one
    // whole, so an array is never joined with the array under the same key.
    if (sub != nullptr && target != nullptr) {
      MergeTables(*target, *sub);
    } else {
      into.insert_or_assign(key, node);
    }
  }
}

// A program that loads the module can change settings for its own process only (vq sign
// --digest, say) by putting TOML text in VQ_TOVRIN_SETTINGS before the first member call; those
// keys win over the file's. A malformed overlay is an error like a malformed file.
void ApplyOverlay(State& state) {
  const char* overlay = std::getenv("VQ_TOVRIN_SETTINGS");
  // An error from the file is kept and the overlay is ignored, so the first problem is the one
  // reported.
  if (overlay == nullptr || *overlay == '\0' || !state.error.empty()) return;
  auto parsed = Settings::Parse(overlay, "VQ_TOVRIN_SETTINGS");
  if (!parsed) {
    state.error = parsed.message();
    state.current = std::make_shared<const Settings>();
    return;
  }
  state.current = std::make_shared<const Settings>(state.current->MergedWith(*parsed));
}

void LoadInto(State& state) {
  LoadFileInto(state);
  ApplyOverlay(state);
  // Counted after the new settings are in place. The counter starts at 1, so the first load
  // already makes it 2 and outdates values kept from before.
  generation.fetch_add(1);
}

}  // namespace

Settings Settings::MergedWith(const Settings& overlay) const {
  auto doc = std::make_shared<Document>();
  // The table is copied, so neither source changes and views into them stay valid.
  if (table_ != nullptr) doc->table = *AsTable(table_);
  if (overlay.table_ != nullptr) MergeTables(doc->table, *AsTable(overlay.table_));
  const void* root = &doc->table;
  return Settings(std::move(doc), root);
}

Settings::Settings() = default;

Settings::Settings(std::shared_ptr<const Document> doc, const void* table)
    : doc_(std::move(doc)), table_(table) {}

Result<Settings, ErrorText> Settings::Parse(std::string_view text, std::string_view sourceName) {
#if TOML_EXCEPTIONS
  try {
    auto doc = std::make_shared<Document>();
    doc->table = toml::parse(text, sourceName);
    // The address is taken before `doc` is moved. Moving the shared_ptr does not move the
    // Document, so the pointer stays good for as long as the Settings holds it.
    const void* root = &doc->table;
    return Settings(std::move(doc), root);
  } catch (const toml::parse_error& e) {
    std::ostringstream msg;
    msg << sourceName << ":" << e.source().begin.line << ":" << e.source().begin.column << ": "
        << e.description();
    return ErrorText(msg.str());
  }
#else
  toml::parse_result result = toml::parse(text, sourceName);
  if (!result) {
    std::ostringstream msg;
    msg << sourceName << ":" << result.error().source().begin.line << ":"
        << result.error().source().begin.column << ": " << result.error().description();
    return ErrorText(msg.str());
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
    // An earlier part named something other than a table, as in "dialog.mode.deeper" where mode is
    // a string; the path cannot go on.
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
  // The exact type is checked first because value() would also convert: a float such as 7.0 is
  // absent here, not 7.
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
    // One item of another type makes the whole array absent, rather than giving a shortened list.
    // An empty array is present and gives an empty vector.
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
  // The view points into the same document and shares it, so it may outlive the Settings it came
  // from.
  return Settings(doc_, node->as_table());
}

std::vector<Settings> Settings::Tables(std::string_view path) const {
  std::vector<Settings> out;
  auto node = static_cast<const toml::node*>(Find(path));
  if (node == nullptr || !node->is_array()) return out;
  for (const toml::node& item : *node->as_array()) {
    // Items that are not tables are skipped, unlike in Strings and Integers, so positions in the
    // result can differ from those in the file.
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
  // Another thread may have loaded the settings between the two locks, so the test is repeated.
  // The returned reference lasts only until Reload or an override replaces the settings.
  if (!state.current) LoadInto(state);
  return *state.current;
}

std::string LoadError() {
  // Makes sure a load has happened. It must come before the lock below, because Current() takes
  // the same mutex, which is not recursive.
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

std::uint64_t Generation() {
  return generation.load();
}

ScopedOverride::ScopedOverride(std::string_view tomlText) {
  State& state = GlobalState();
  // Loads the real settings first, so that `previous_` is never null and the destructor has
  // something to restore.
  Current();
  auto parsed = Settings::Parse(tomlText, "override");
  std::unique_lock lock(state.mutex);
  previous_ = state.current;
  // The text replaces the settings entirely and is not merged: keys of the file are absent
  // meanwhile. Malformed text gives empty settings, and LoadError() does not change.
  state.current = std::make_shared<const Settings>(parsed ? std::move(*parsed) : Settings());
  generation.fetch_add(1);
}

// Puts back what this object saw at its start, so nested overrides must end in reverse order.
ScopedOverride::~ScopedOverride() {
  State& state = GlobalState();
  std::unique_lock lock(state.mutex);
  state.current = previous_;
  generation.fetch_add(1);
}

}  // namespace vq::settings
