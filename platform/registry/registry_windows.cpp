// The registry on Windows: the system registry through advapi32's "A" functions, which take the
// names and data as local code-page text exactly as the header describes. The system keeps names
// case-insensitive, subkeys in its own order and values in the order written; the checks of names
// are done here first so that both builds refuse the same paths with the same status.
//
// The system registry has no transactions: a Transaction here only reports Ok, and every change
// takes effect when it is made (each single change is still atomic).
#include "platform/registry/registry.h"

#include <windows.h>

#include <vector>

#include "platform/registry/name_fold.h"

namespace vq::registry {

// An open system key; predefined hive keys are never closed.
class Database {
 public:
  Database(HKEY key, bool owned) : key_(key), owned_(owned) {}
  ~Database() {
    if (owned_) RegCloseKey(key_);
  }
  // Copying is deleted because two owners would close the same handle twice. A Key and the
  // Transaction made from it share one Database through shared_ptr instead, and the last holder
  // closes the handle.
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  HKEY get() const { return key_; }

 private:
  HKEY key_;
  bool owned_;
};

namespace {

// Folds system error codes into the Status values the callers test for. A code without a case
// becomes Failed, so a refused access (ERROR_ACCESS_DENIED) reaches the caller as plain Failed.
Status StatusOf(LONG error) {
  switch (error) {
    case ERROR_SUCCESS:
      return Status::Ok;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return Status::NotFound;
    case ERROR_NO_MORE_ITEMS:
      return Status::NoMoreItems;
    case ERROR_MORE_DATA:
      return Status::MoreData;
    case ERROR_KEY_DELETED:
      return Status::KeyDeleted;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
      return Status::InvalidName;
    default:
      return Status::Failed;
  }
}

// A single path component: it must not be empty, too long, or hold a zero byte, at which the
// system's C strings would end, or a backslash, which separates components.
bool ValidKeyName(std::string_view name) {
  return !name.empty() && name.size() <= kMaxKeyNameBytes &&
         name.find('\0') == std::string_view::npos && name.find('\\') == std::string_view::npos;
}

// An empty path is valid and means the key itself. Otherwise each component is checked in turn, so
// a leading, trailing or doubled backslash is refused: "A\\B" with two backslashes gives "A", then
// an empty name, and the result is false.
bool ValidPath(std::string_view path) {
  if (path.empty()) return true;
  for (;;) {
    auto sep = path.find('\\');
    if (!ValidKeyName(path.substr(0, sep))) return false;
    if (sep == std::string_view::npos) return true;
    path.remove_prefix(sep + 1);
  }
}

HKEY SystemHive(Hive hive) {
  switch (hive) {
    case Hive::ClassesRoot:
      return HKEY_CLASSES_ROOT;
    case Hive::CurrentUser:
      return HKEY_CURRENT_USER;
    case Hive::LocalMachine:
      return HKEY_LOCAL_MACHINE;
  }
  // Reached only for a value outside the three enumerators; FromHive turns the null into NotFound.
  return nullptr;
}

// Opens (or creates) `path` below `parent` for reading and, where allowed, writing.
LONG OpenOrCreate(HKEY parent, const std::string& path, bool create, HKEY* out) {
  // Asks for read and write first and falls back to read only when access is denied; a different
  // error ends the attempt at once. A key opened by the fallback can still be read and listed, but
  // a later SetValue on it fails. With `create`, an existing key is opened rather than replaced.
  for (REGSAM access : {KEY_READ | KEY_WRITE, KEY_READ}) {
    LONG rc = create ? RegCreateKeyExA(parent, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                       access, nullptr, out, nullptr)
                     : RegOpenKeyExA(parent, path.c_str(), 0, access, out);
    if (rc != ERROR_ACCESS_DENIED) return rc;
  }
  return ERROR_ACCESS_DENIED;
}

// The name of a subkey as the system stores it (its case), read by enumeration.
std::string StoredCase(HKEY parent, std::string_view name) {
  // Both sides are folded before comparing, so asking for "software" finds a stored "Software" and
  // returns the latter. The search is linear in the number of subkeys and runs once for each
  // component that Walk opens.
  const std::string folded = FoldName(name);
  char buffer[kMaxKeyNameBytes + 1];
  for (DWORD i = 0;; ++i) {
    // The call overwrites `size` with the length found, without the terminating zero, so the full
    // capacity has to be set again on each pass.
    DWORD size = sizeof buffer;
    // Any failure, including the end of the list, falls back to the caller's spelling, so the
    // search ends and a name always comes back.
    if (RegEnumKeyExA(parent, i, buffer, &size, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS)
      return std::string(name);
    std::string_view found(buffer, size);
    if (FoldName(found) == folded) return std::string(found);
  }
}

}  // namespace

std::string_view HiveName(Hive hive) {
  switch (hive) {
    case Hive::ClassesRoot:
      return "HKEY_CLASSES_ROOT";
    case Hive::CurrentUser:
      return "HKEY_CURRENT_USER";
    case Hive::LocalMachine:
      return "HKEY_LOCAL_MACHINE";
  }
  return {};
}

std::optional<Hive> HiveFromName(std::string_view name) {
  // The names compared below are upper case, so a match relies on FoldName folding to upper case;
  // "hkcu" and "HKEY_Current_User" then both give CurrentUser. Unknown names give nullopt.
  const std::string folded = FoldName(name);
  for (Hive h : kAllHives) {
    if (folded == HiveName(h)) return h;
  }
  if (folded == "HKCR") return Hive::ClassesRoot;
  if (folded == "HKCU") return Hive::CurrentUser;
  if (folded == "HKLM") return Hive::LocalMachine;
  return std::nullopt;
}

// In this build each Key is made with an `id` of 0; the handle inside `db` alone identifies the
// key.
Key::Key(std::shared_ptr<Database> db, std::int64_t id, std::string fullName)
    : db_(std::move(db)), id_(id), fullName_(std::move(fullName)) {}
Key::Key(Key&&) noexcept = default;
Key& Key::operator=(Key&&) noexcept = default;
Key::~Key() = default;

Result<Key, Status> Key::FromHive(Hive hive, std::string_view path, bool create) {
  HKEY root = SystemHive(hive);
  if (root == nullptr) return Status::NotFound;
  if (!ValidPath(path)) return Status::InvalidName;
  // The predefined handle is wrapped as not owned. With an empty path this Key is returned as it
  // is; otherwise it is just the starting point for Walk and goes away at the end of the call.
  Key hiveKey(std::make_shared<Database>(root, false), 0, std::string(HiveName(hive)));
  if (path.empty()) return hiveKey;
  return hiveKey.Walk(path, create);
}

Result<Key, Status> Key::Open(Hive hive, std::string_view path) {
  return FromHive(hive, path, false);
}

Result<Key, Status> Key::Create(Hive hive, std::string_view path) {
  return FromHive(hive, path, true);
}

Result<Key, Status> Key::OpenSubkey(std::string_view path) const {
  return Walk(path, false);
}

Result<Key, Status> Key::CreateSubkey(std::string_view path) const {
  return Walk(path, true);
}

Result<Key, Status> Key::Walk(std::string_view path, bool create) const {
  if (!ValidPath(path)) return Status::InvalidName;
  if (path.empty()) {
    // The same key once more, on a handle of its own.
    HKEY again = nullptr;
    LONG rc = OpenOrCreate(db_->get(), "", false, &again);
    if (rc != ERROR_SUCCESS) return StatusOf(rc);
    return Key(std::make_shared<Database>(again, true), 0, fullName_);
  }
  // One key at a time, so that the full name carries the case each key was created with.
  std::shared_ptr<Database> current = db_;
  std::string fullName = fullName_;
  // Takes one component off the front on each pass. "Software\Demo" gives part "Software" with
  // "Demo" left, then part "Demo" with nothing left. When creating, a failure at a later component
  // leaves the keys made before it in place.
  while (!path.empty()) {
    const auto sep = path.find('\\');
    const std::string part(path.substr(0, sep));
    path = sep == std::string_view::npos ? std::string_view() : path.substr(sep + 1);
    HKEY child = nullptr;
    LONG rc = OpenOrCreate(current->get(), part, create, &child);
    if (rc != ERROR_SUCCESS) return StatusOf(rc);
    fullName += '\\';
    // The parent must still be `current` here, since the stored spelling is found by listing the
    // parent's subkeys. Replacing `current` below then drops the parent's handle, except for the
    // first one, which this Key still holds through `db_`.
    fullName += StoredCase(current->get(), part);
    current = std::make_shared<Database>(child, true);
  }
  return Key(std::move(current), 0, std::move(fullName));
}

// `size` works in both directions: on entry it limits how much of `dest` may be used, on return it
// holds the bytes needed or written. Without `dest` only the size is reported. An empty name
// addresses the key's default value.
Status Key::QueryValue(std::string_view name, std::optional<std::span<char>> dest,
                       std::size_t& size, std::uint32_t* type) const {
  const std::string n(name);
  DWORD valueType = 0;
  DWORD needed = 0;
  LONG rc = RegQueryValueExA(db_->get(), n.c_str(), nullptr, &valueType, nullptr, &needed);
  if (rc != ERROR_SUCCESS) return StatusOf(rc);
  if (type != nullptr) *type = valueType;
  if (!dest) {
    size = needed;
    return Status::Ok;
  }
  // Both limits count: with a `dest` of 10 bytes, `size` 4 and a value of 6 bytes, `size` becomes
  // 6 and nothing is copied. The type has already been stored by then, so the caller learns it
  // even from MoreData.
  if (needed > dest->size() || needed > size) {
    size = needed;
    return Status::MoreData;
  }
  DWORD got = static_cast<DWORD>(dest->size() < size ? dest->size() : size);
  rc = RegQueryValueExA(db_->get(), n.c_str(), nullptr, &valueType,
                        reinterpret_cast<BYTE*>(dest->data()), &got);
  // The value can grow between the two calls; the system then reports the new length in `got`,
  // which is passed on so that the caller can retry with enough room.
  if (rc == ERROR_MORE_DATA) size = got;
  else if (rc == ERROR_SUCCESS) size = got;
  return StatusOf(rc);
}

// Asks for the length, allocates, then reads, starting again when the value has outgrown the
// buffer. Four lost races in a row give Failed, which keeps a constantly changing value from
// holding the caller here forever. `type` is written only on success.
Result<std::string, Status> Key::ReadValue(std::string_view name, std::uint32_t* type) const {
  const std::string n(name);
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD valueType = 0;
    DWORD needed = 0;
    LONG rc = RegQueryValueExA(db_->get(), n.c_str(), nullptr, &valueType, nullptr, &needed);
    if (rc != ERROR_SUCCESS) return StatusOf(rc);
    std::string data(needed, '\0');
    DWORD got = needed;
    rc = RegQueryValueExA(db_->get(), n.c_str(), nullptr, &valueType,
                          reinterpret_cast<BYTE*>(data.data()), &got);
    if (rc == ERROR_MORE_DATA) continue;  // it grew in between
    if (rc != ERROR_SUCCESS) return StatusOf(rc);
    // The value may also have shrunk since its length was asked for, so the string is cut to the
    // bytes really read.
    data.resize(got);
    // Text values that others wrote usually carry their terminating zero; the text ends there.
    if ((valueType == REG_SZ || valueType == REG_EXPAND_SZ) && !data.empty() && data.back() == '\0')
      data.pop_back();
    if (type != nullptr) *type = valueType;
    return data;
  }
  return Status::Failed;
}

// Passes exactly the bytes of `data` and counts no extra terminating zero for text. ReadValue
// gives the same text back whether or not a zero was stored.
Status Key::SetValue(std::string_view name, std::string_view data, std::uint32_t type) const {
  const std::string n(name);
  return StatusOf(RegSetValueExA(db_->get(), n.c_str(), 0, type,
                                 reinterpret_cast<const BYTE*>(data.data()),
                                 static_cast<DWORD>(data.size())));
}

Status Key::DeleteValue(std::string_view name) const {
  const std::string n(name);
  return StatusOf(RegDeleteValueA(db_->get(), n.c_str()));
}

// `name` is changed only on success. Indexes run from 0 until NoMoreItems, and they shift when
// subkeys are added or removed in between, so a caller that deletes should collect the names
// first.
Status Key::EnumKey(std::uint32_t index, std::string& name) const {
  char buffer[kMaxKeyNameBytes + 1];
  DWORD size = sizeof buffer;
  LONG rc = RegEnumKeyExA(db_->get(), index, buffer, &size, nullptr, nullptr, nullptr, nullptr);
  if (rc == ERROR_SUCCESS) name.assign(buffer, size);
  return StatusOf(rc);
}

// An empty vector means there are no subkeys, while nullopt means the listing failed part way;
// names gathered before the failure are dropped.
std::optional<std::vector<std::string>> Key::Subkeys() const {
  std::vector<std::string> names;
  for (std::uint32_t i = 0;; ++i) {
    std::string name;
    Status st = EnumKey(i, name);
    if (st == Status::NoMoreItems) return names;
    if (st != Status::Ok) return std::nullopt;
    names.push_back(std::move(name));
  }
}

std::optional<std::vector<Value>> Key::Values() const {
  DWORD count = 0, longestName = 0, longestData = 0;
  if (RegQueryInfoKeyA(db_->get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count,
                       &longestName, &longestData, nullptr, nullptr) != ERROR_SUCCESS)
    return std::nullopt;
  std::vector<Value> values;
  // The reported longest name leaves out the terminating zero, which RegEnumValueA needs room for.
  // The extra byte for the data keeps that buffer from being empty when no value holds data.
  std::vector<char> name(longestName + 2);
  std::vector<BYTE> data(longestData + 1);
  for (DWORD i = 0; i < count; ++i) {
    // Both sizes are overwritten by each call with the lengths of that value, so they are reset to
    // the full capacity every time.
    DWORD nameSize = static_cast<DWORD>(name.size());
    DWORD dataSize = static_cast<DWORD>(data.size());
    DWORD valueType = 0;
    LONG rc = RegEnumValueA(db_->get(), i, name.data(), &nameSize, nullptr, &valueType,
                            data.data(), &dataSize);
    // Values removed since the count was taken just end the list early. One that has outgrown the
    // buffers is an error and gives nullopt. Text data keeps its terminating zero here, unlike in
    // ReadValue.
    if (rc == ERROR_NO_MORE_ITEMS) break;
    if (rc != ERROR_SUCCESS) return std::nullopt;
    values.push_back(Value{std::string(name.data(), nameSize), valueType,
                           std::string(reinterpret_cast<const char*>(data.data()), dataSize)});
  }
  return values;
}

Status Key::DeleteSubkey(std::string_view path) const {
  // An empty path would name this key itself, which cannot be deleted as its own subkey, so it is
  // refused before OpenSubkey would accept it.
  if (path.empty() || !ValidPath(path)) return Status::InvalidName;
  auto target = OpenSubkey(path);
  if (!target) return target.status();
  DWORD subkeys = 0;
  if (RegQueryInfoKeyA(target->db_->get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr,
                       nullptr, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
    return Status::Failed;
  // The system would refuse such a key too, but with an error that StatusOf cannot tell from other
  // failures; the check gives the caller a distinct answer.
  if (subkeys != 0) return Status::HasSubkeys;
  const std::string p(path);
  return StatusOf(RegDeleteKeyA(db_->get(), p.c_str()));
}

Status Key::DeleteSubkeyTree(std::string_view path) const {
  if (path.empty() || !ValidPath(path)) return Status::InvalidName;
  auto target = OpenSubkey(path);
  if (!target) return target.status();
  // Depth first: the system deletes only keys without subkeys.
  auto names = target->Subkeys();
  if (!names) return Status::Failed;
  // The names were collected beforehand, so deleting children does not shift the listing. For A
  // holding B and C, the order is B, C, then A. A child that has vanished meanwhile counts as
  // deleted; any other failure stops the work, with the children already removed staying removed.
  for (const std::string& child : *names) {
    if (Status s = target->DeleteSubkeyTree(child); s != Status::Ok && s != Status::NotFound)
      return s;
  }
  const std::string p(path);
  return StatusOf(RegDeleteKeyA(db_->get(), p.c_str()));
}

Transaction::Transaction(const Key& key) : db_(key.db_), status_(Status::Ok), open_(true) {}

// Succeeds once; a second call returns Failed.
Status Transaction::Commit() {
  if (!open_) return Status::Failed;
  open_ = false;
  return Status::Ok;
}

Transaction::~Transaction() = default;

// A description in words, not a path that can be opened.
std::string DatabasePath() {
  return "the system registry";
}

}  // namespace vq::registry
