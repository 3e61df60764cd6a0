/*
 * Keeps registry keys and values as rows of two SQLite tables, reg_keys and reg_values. A Key is a
 * shared connection plus a row id: opening one starts at a fixed hive id, and Walk descends from
 * there one path part at a time, matching children by folded name. Lookups run as plain
 * statements, while changes go through Database::Change, which becomes a savepoint when a
 * Transaction is already open on the connection. The row behind an open Key can be deleted
 * meanwhile, so several methods ask MissingFrom whether the item or the key itself is gone.
 */
#include <algorithm>
#include <cstring>

#include "platform/registry/database.h"
#include "platform/registry/name_fold.h"
#include "platform/registry/registry.h"
#include "platform/text/local_chars.h"

namespace vq::registry {
namespace {

// Names and paths are local text: the separator is the backslash character, never the trail byte
// of a two-byte character that happens to be 0x5C.
bool ValidKeyName(std::string_view name) {
  return !name.empty() && name.size() <= kMaxKeyNameBytes &&
         name.find('\0') == std::string_view::npos &&
         text::FindLocalChar(name, '\\') == std::string_view::npos;
}

}  // namespace

// An empty path gives an empty list, meaning the starting key itself, and is not an error. "A\B"
// gives "A" and "B"; "A\" leaves an empty last part and is refused. The parts are views into
// `path`, so its text must outlive them.
std::optional<std::vector<std::string_view>> SplitPath(std::string_view path) {
  std::vector<std::string_view> parts;
  if (path.empty()) return parts;
  for (;;) {
    auto sep = text::FindLocalChar(path, '\\');
    std::string_view part = path.substr(0, sep);
    if (!ValidKeyName(part)) return std::nullopt;
    parts.push_back(part);
    if (sep == std::string_view::npos) break;
    path.remove_prefix(sep + 1);
  }
  return parts;
}

namespace {

// Ok while key `id` exists; KeyDeleted once it is gone, or why the test failed.
Status KeyStatus(const Database& db, std::int64_t id) {
  if (id >= 1 && id <= 3) return Status::Ok;  // a hive: never deleted
  Statement s(db, "SELECT 1 FROM reg_keys WHERE id = ?1");
  int rc = s.Bind(1, id).Step();
  if (rc == SQLITE_ROW) return Status::Ok;
  return rc == SQLITE_DONE ? Status::KeyDeleted : StatusOf(rc);
}

// What to answer when key `id` has no such item: `missing` while the key exists, otherwise why
// there is no key.
Status MissingFrom(const Database& db, std::int64_t id, Status missing) {
  const Status key = KeyStatus(db, id);
  return key == Status::Ok ? missing : key;
}

struct Child {
  std::int64_t id = 0;
  // The spelling stored in the database, not the one asked for; Walk builds the full name from it.
  std::string name;
};

// The child of `parent` called `name` (any case): found, NotFound, or a failure.
Status FindChild(const Database& db, std::int64_t parent, std::string_view name, Child& out) {
  Statement s(db, "SELECT id, name FROM reg_keys WHERE parent = ?1 AND fold = ?2");
  int rc = s.Bind(1, parent).Bind(2, FoldName(name)).Step();
  if (rc == SQLITE_ROW) {
    out.id = s.Int(0);
    // Copied because the view points into the statement's current row, which is gone once the
    // statement ends.
    out.name = std::string(s.Text(1));
    return Status::Ok;
  }
  return rc == SQLITE_DONE ? Status::NotFound : StatusOf(rc);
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
  // Folding gives upper case, so "hkcr" matches "HKCR" and the full names can be compared as they
  // are.
  const std::string folded = FoldName(name);
  for (Hive h : kAllHives) {
    if (folded == HiveName(h)) return h;
  }
  if (folded == "HKCR") return HKEY_CLASSES_ROOT;
  if (folded == "HKCU") return HKEY_CURRENT_USER;
  if (folded == "HKLM") return HKEY_LOCAL_MACHINE;
  return std::nullopt;
}

Key::Key(std::shared_ptr<Database> db, std::int64_t id, std::string fullName)
    : db_(std::move(db)), id_(id), fullName_(std::move(fullName)) {}
Key::Key(Key&&) noexcept = default;
Key& Key::operator=(Key&&) noexcept = default;
Key::~Key() = default;

Result<Key, Status> Key::FromHive(Hive hive, std::string_view path, bool create) {
  const std::int64_t id = HiveKeyId(hive);
  if (id == 0) return Status::NotFound;
  if (!SplitPath(path)) return Status::InvalidName;  // refuse a bad name before touching the file
  auto db = Database::Open();
  if (!db) return db.status();
  Key root(std::move(db).value(), id, std::string(HiveName(hive)));
  // The hive itself needs no walk and, even when creating, no write transaction.
  if (path.empty()) return root;
  return root.Walk(path, create);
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

// The lambda advances `id` and `fullName`, which become a Key only when the whole walk succeeds.
// An empty path yields a second handle to the same key.
Result<Key, Status> Key::Walk(std::string_view path, bool create) const {
  auto parts = SplitPath(path);
  if (!parts) return Status::InvalidName;
  const Database& db = *db_;
  std::int64_t id = id_;
  std::string fullName = fullName_;
  auto walk = [&]() -> Status {
    // Checked first so that a deleted starting key answers KeyDeleted; the search for a child
    // would only say NotFound.
    Status st = KeyStatus(db, id_);
    if (st != Status::Ok) return st;
    for (std::string_view part : *parts) {
      Child child;
      st = FindChild(db, id, part, child);
      if (st == Status::NotFound && create) {
        Statement ins(db, "INSERT INTO reg_keys(parent, name, fold) VALUES(?1, ?2, ?3)");
        int rc = ins.Bind(1, id).Bind(2, part).Bind(3, FoldName(part)).Step();
        if (rc != SQLITE_DONE) return StatusOf(rc);
        // The row id is kept per connection and changes with the next insert, so it is read
        // straight after this one.
        child.id = sqlite3_last_insert_rowid(db.get());
        child.name = std::string(part);
        st = Status::Ok;
      }
      if (st != Status::Ok) return st;
      id = child.id;
      fullName += '\\';
      fullName += child.name;
    }
    return Status::Ok;
  };
  // Creating runs as one transaction: a failure halfway leaves no partial path, and no other
  // connection can add the same child between the search and the insert. Opening only reads and
  // takes no write lock.
  Status st = create ? db_->Change(walk) : walk();
  if (st != Status::Ok) return st;
  return Key(db_, id, std::move(fullName));
}

// Without `dest` only the size is reported. With it, `size` is the room offered on entry and the
// data's length on return: 5 bytes of data offered a size of 3 give MoreData, set `size` to 5 and
// leave `dest` untouched. `type` is filled in even then.
Status Key::QueryValue(std::string_view name, std::optional<std::span<char>> dest,
                       std::size_t& size, std::uint32_t* type) const {
  Statement s(*db_, "SELECT type, data FROM reg_values WHERE key = ?1 AND fold = ?2");
  int rc = s.Bind(1, id_).Bind(2, FoldName(name)).Step();
  if (rc == SQLITE_DONE) {
    return MissingFrom(*db_, id_, Status::NotFound);
  }
  if (rc != SQLITE_ROW) return StatusOf(rc);
  const std::string_view data = s.Text(1);
  if (type != nullptr) *type = static_cast<std::uint32_t>(s.Int(0));
  if (!dest) {
    size = data.size();
    return Status::Ok;
  }
  // Both limits apply, so a `size` larger than the span cannot cause a write past its end.
  if (data.size() > dest->size() || data.size() > size) {
    size = data.size();
    return Status::MoreData;
  }
  if (!data.empty()) std::memcpy(dest->data(), data.data(), data.size());
  size = data.size();
  return Status::Ok;
}

// Unlike QueryValue, this answers NotFound for a deleted key as well as for an absent value.
Result<std::string, Status> Key::ReadValue(std::string_view name, std::uint32_t* type) const {
  Statement s(*db_, "SELECT type, data FROM reg_values WHERE key = ?1 AND fold = ?2");
  int rc = s.Bind(1, id_).Bind(2, FoldName(name)).Step();
  if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? Status::NotFound : StatusOf(rc);
  if (type != nullptr) *type = static_cast<std::uint32_t>(s.Int(0));
  return std::string(s.Text(1));
}

// On a conflict only type and data are replaced, so the first spelling of the name stays: writing
// "ALICE" over "Alice" still lists "Alice".
Status Key::SetValue(std::string_view name, std::string_view data, std::uint32_t type) const {
  return db_->Change([&]() -> Status {
    // One statement: the old data stays until the new data is in; the row keeps its place.
    Statement s(*db_,
                "INSERT INTO reg_values(key, name, fold, type, data) VALUES(?1, ?2, ?3, ?4, ?5) "
                "ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data");
    int rc = s.Bind(1, id_)
                 .Bind(2, name)
                 .Bind(3, FoldName(name))
                 .Bind(4, static_cast<std::int64_t>(type))
                 .Bind(5, data)
                 .Step();
    return rc == SQLITE_DONE ? Status::Ok : StatusOf(rc);
  });
}

Status Key::DeleteValue(std::string_view name) const {
  return db_->Change([&]() -> Status {
    Statement s(*db_, "DELETE FROM reg_values WHERE key = ?1 AND fold = ?2");
    int rc = s.Bind(1, id_).Bind(2, FoldName(name)).Step();
    if (rc != SQLITE_DONE) return StatusOf(rc);
    // No row deleted means the value or its key was missing. MissingFrom decides which inside the
    // same transaction, so nothing can change between the two steps.
    if (sqlite3_changes(db_->get()) > 0) return Status::Ok;
    return MissingFrom(*db_, id_, Status::NotFound);
  });
}

// Every call is a query of its own, counting from 0 in folded-name order, so changes between calls
// shift the index. With children A, B and C, deleting A after index 0 makes index 1 answer C and
// skips B.
Status Key::EnumKey(std::uint32_t index, std::string& name) const {
  Statement s(*db_, "SELECT name FROM reg_keys WHERE parent = ?1 ORDER BY fold LIMIT 1 OFFSET ?2");
  int rc = s.Bind(1, id_).Bind(2, static_cast<std::int64_t>(index)).Step();
  if (rc == SQLITE_ROW) {
    name = std::string(s.Text(0));
    return Status::Ok;
  }
  if (rc != SQLITE_DONE) return StatusOf(rc);
  return MissingFrom(*db_, id_, Status::NoMoreItems);
}

// A deleted key gives an empty list; nullopt means that the query failed, and names read before
// the failure are dropped.
std::optional<std::vector<std::string>> Key::Subkeys() const {
  Statement s(*db_, "SELECT name FROM reg_keys WHERE parent = ?1 ORDER BY fold");
  s.Bind(1, id_);
  std::vector<std::string> names;
  int rc;
  while ((rc = s.Step()) == SQLITE_ROW) names.emplace_back(s.Text(0));
  if (rc != SQLITE_DONE) return std::nullopt;
  return names;
}

std::optional<std::vector<Value>> Key::Values() const {
  // Row order keeps an overwritten value in its place, because SetValue updates the existing row.
  Statement s(*db_, "SELECT name, type, data FROM reg_values WHERE key = ?1 ORDER BY rowid");
  s.Bind(1, id_);
  std::vector<Value> values;
  int rc;
  while ((rc = s.Step()) == SQLITE_ROW) {
    values.push_back(Value{std::string(s.Text(0)), static_cast<std::uint32_t>(s.Int(1)),
                           std::string(s.Text(2))});
  }
  if (rc != SQLITE_DONE) return std::nullopt;
  return values;
}

Status Key::DeleteSubkey(std::string_view path) const {
  if (path.empty()) return Status::InvalidName;  // never the key itself
  auto target = OpenSubkey(path);
  if (!target) return target.status();
  const std::int64_t id = target->id_;
  // The test for children and the delete share one write transaction. Otherwise a child added in
  // between would be removed by the cascade without notice.
  return db_->Change([&]() -> Status {
    {
      Statement s(*db_, "SELECT 1 FROM reg_keys WHERE parent = ?1 LIMIT 1");
      int rc = s.Bind(1, id).Step();
      if (rc == SQLITE_ROW) return Status::HasSubkeys;
      if (rc != SQLITE_DONE) return StatusOf(rc);
    }
    Statement del(*db_, "DELETE FROM reg_keys WHERE id = ?1");
    int rc = del.Bind(1, id).Step();
    if (rc != SQLITE_DONE) return StatusOf(rc);
    // The target was looked up before the transaction began; zero rows means it was deleted in the
    // meantime.
    return sqlite3_changes(db_->get()) > 0 ? Status::Ok : Status::NotFound;
  });
}

Status Key::DeleteSubkeyTree(std::string_view path) const {
  if (path.empty()) return Status::InvalidName;
  auto target = OpenSubkey(path);
  if (!target) return target.status();
  const std::int64_t id = target->id_;
  return db_->Change([&]() -> Status {
    // The foreign keys cascade through every level below.
    Statement del(*db_, "DELETE FROM reg_keys WHERE id = ?1");
    int rc = del.Bind(1, id).Step();
    if (rc != SQLITE_DONE) return StatusOf(rc);
    // SQLite does not count rows removed by a cascade here, so this tells whether the target
    // itself was still there.
    return sqlite3_changes(db_->get()) > 0 ? Status::Ok : Status::NotFound;
  });
}

// Takes the write lock at once when outermost. A failure to begin is kept in `status_` for Commit
// to return. Nested transactions share the savepoint name "tx", which SQLite resolves to the
// innermost one, so they must end in reverse order.
Transaction::Transaction(const Key& key) : db_(key.db_) {
  nested_ = db_->InTransaction();
  int rc = db_->Exec(nested_ ? "SAVEPOINT tx" : "BEGIN IMMEDIATE");
  open_ = rc == SQLITE_OK;
  status_ = open_ ? Status::Ok : StatusOf(rc);
}

Status Transaction::Commit() {
  // Reports why the begin failed, or Failed when an earlier Commit already succeeded.
  if (!open_) return status_ == Status::Ok ? Status::Failed : status_;
  int rc = db_->Exec(nested_ ? "RELEASE tx" : "COMMIT");
  if (rc != SQLITE_OK) return StatusOf(rc);  // the destructor rolls back
  open_ = false;
  return Status::Ok;
}

Transaction::~Transaction() {
  if (!open_) return;
  if (nested_) {
    // ROLLBACK TO undoes the changes but leaves the savepoint in place; RELEASE then removes it,
    // and the outer transaction goes on.
    db_->Exec("ROLLBACK TO tx");
    db_->Exec("RELEASE tx");
  } else {
    db_->Exec("ROLLBACK");
  }
}

}  // namespace vq::registry
