// The registry: hierarchical keys with named values under the roots HKEY_CLASSES_ROOT,
// HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE, kept in one SQLite database.
//
// The database is setting `registry.path` (default DATA/registry.db); it is created on first use,
// owner-only (file 0600, new directories 0700), and refused when its folder or file could be
// changed by another user (see UntrustedLocation). Several processes may use one database at once
// (WAL, busy timeout `registry.busy_timeout_ms`); every change is one transaction, and a
// Transaction groups several changes into one.
//
// Names and data are local code-page text, as the registry's "A" functions take them. Key and value
// names compare without regard to letter case (Unicode simple upper case of the text in the local
// code page) and keep the case they were created with. A key name never holds a backslash: in a
// path the backslash separates the keys. Subkeys enumerate in the registry's own order, by name
// without regard to case; values in the order they were first written.
//
// A Key is a handle: it lives until its destructor, keys opened from it share its connection, and
// one Key (with the keys opened from it) is used by one thread at a time. Outcomes are Status
// values or Results carrying one, never exceptions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/common/result.h"

namespace vq::registry {

enum class Hive : std::uint32_t {
  ClassesRoot = 0x80000000u,
  CurrentUser = 0x80000001u,
  LocalMachine = 0x80000002u,
};
inline constexpr Hive HKEY_CLASSES_ROOT = Hive::ClassesRoot;
inline constexpr Hive HKEY_CURRENT_USER = Hive::CurrentUser;
inline constexpr Hive HKEY_LOCAL_MACHINE = Hive::LocalMachine;
inline constexpr Hive kAllHives[] = {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE};

// "HKEY_LOCAL_MACHINE" and so on.
std::string_view HiveName(Hive hive);
// A hive by its full name or its short form (HKCR, HKCU, HKLM), in any letter case.
std::optional<Hive> HiveFromName(std::string_view name);

inline constexpr std::uint32_t REG_NONE = 0;
inline constexpr std::uint32_t REG_SZ = 1;

// The longest key name the registry accepts, in bytes.
inline constexpr std::size_t kMaxKeyNameBytes = 255;

enum class [[nodiscard]] Status {
  Ok,
  NotFound,     // no such key or value
  NoMoreItems,  // enumeration index past the last item
  MoreData,     // the destination is too small; the needed size is reported
  HasSubkeys,   // DeleteSubkey of a key that still has subkeys
  InvalidName,  // an empty path part, a zero byte, or a name longer than kMaxKeyNameBytes
  KeyDeleted,   // the key was deleted (by anyone) after it was opened
  Failed,       // the database cannot be opened, read or written (locked too long, disk full...)
};

struct Value {
  std::string name;  // "" is the key's default value
  std::uint32_t type = REG_SZ;
  std::string data;
};

class Database;  // the connection; private to platform/registry

class Key {
 public:
  // RegOpenKeyExA: the key at `path` below the hive (the hive itself for an empty path).
  static Result<Key, Status> Open(Hive hive, std::string_view path = {});
  // RegCreateKeyA: the key at `path`, creating every missing key on the way in one transaction.
  static Result<Key, Status> Create(Hive hive, std::string_view path);

  Key(Key&&) noexcept;
  Key& operator=(Key&&) noexcept;
  ~Key();
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;

  Result<Key, Status> OpenSubkey(std::string_view path) const;
  Result<Key, Status> CreateSubkey(std::string_view path) const;

  // RegQueryValueExA. With no destination only the size is reported. With a destination the data
  // is copied when it fits (`size` in: room, out: bytes copied); otherwise MoreData with `size` set
  // to the size needed and nothing copied.
  Status QueryValue(std::string_view name, std::optional<std::span<char>> dest, std::size_t& size,
                    std::uint32_t* type = nullptr) const;
  // The whole value in one read: its data (and in `type`, when given, its type), or why not.
  Result<std::string, Status> ReadValue(std::string_view name,
                                        std::uint32_t* type = nullptr) const;
  // RegSetValueExA: writes the value, replacing an existing one in a single step, so that every
  // reader sees either the old or the new data, never neither. A replaced value keeps its name's
  // case and its place in the value order.
  Status SetValue(std::string_view name, std::string_view data, std::uint32_t type = REG_SZ) const;
  // RegDeleteValueA.
  Status DeleteValue(std::string_view name) const;

  // RegEnumKeyA: the name of subkey number `index` in enumeration order.
  Status EnumKey(std::uint32_t index, std::string& name) const;
  // All subkey names in enumeration order, read at once.
  std::optional<std::vector<std::string>> Subkeys() const;
  // All values in their order.
  std::optional<std::vector<Value>> Values() const;

  // RegDeleteKeyA: removes the subkey at `path` with its values; HasSubkeys when it has subkeys.
  Status DeleteSubkey(std::string_view path) const;
  // RegDeleteTree of one subkey: removes it, its subkeys and all their values.
  Status DeleteSubkeyTree(std::string_view path) const;

  // The full name, "HKEY_LOCAL_MACHINE\SOFTWARE\VQTEMPKEY", with the case each key was created
  // with.
  const std::string& FullName() const { return fullName_; }

 private:
  friend class Transaction;
  Key(std::shared_ptr<Database> db, std::int64_t id, std::string fullName);
  static Result<Key, Status> FromHive(Hive hive, std::string_view path, bool create);
  Result<Key, Status> Walk(std::string_view path, bool create) const;

  std::shared_ptr<Database> db_;
  std::int64_t id_ = 0;
  std::string fullName_;
};

// Groups every change made through `key` and the keys sharing its connection into one
// transaction: all of them take effect at Commit, none if the Transaction ends without it. Other
// writers wait (up to the busy timeout) until it ends, so keep it short. A question to the user
// never belongs inside one.
class Transaction {
 public:
  explicit Transaction(const Key& key);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  // Ok when the transaction began.
  Status status() const { return status_; }
  Status Commit();

 private:
  std::shared_ptr<Database> db_;
  Status status_ = Status::Failed;
  bool open_ = false;
  bool nested_ = false;
};

// The database file that this process uses (setting `registry.path` or its default).
std::string DatabasePath();

// Why the database may not be used, naming the path: its folder, or the file or SQLite's -wal and
// -shm files beside it, belongs to another user, is writable by other users, or (the files) is a
// symbolic link. Empty when what exists of them may be used. Every open refuses such a database
// (Status::Failed); the file is never opened through a link.
std::string UntrustedLocation();

}  // namespace vq::registry
