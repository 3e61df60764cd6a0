// Database: one SQLite connection to the registry file, and Statement, a prepared statement on it.
// Private to platform/registry; every SQL text is a constant and every value a bound parameter.
#pragma once

#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/common/bytes.h"
#include "platform/common/unique_resource.h"
#include "platform/registry/registry.h"

namespace vq::registry {

inline void CloseConnection(sqlite3* db) {
  sqlite3_close_v2(db);
}
inline void FinalizeStatement(sqlite3_stmt* stmt) {
  sqlite3_finalize(stmt);
}
using UniqueConnection = UniqueResource<sqlite3*, CloseConnection>;
using UniqueStatement = UniqueResource<sqlite3_stmt*, FinalizeStatement>;

// The ids of the three hive keys, fixed when the database is made.
std::int64_t HiveKeyId(Hive hive);

// The status that a failed SQLite call stands for.
Status StatusOf(int sqliteCode);

// Splits "A\B\C" into its key names; nothing when a part is empty or not a valid name.
std::optional<std::vector<std::string_view>> SplitPath(std::string_view path);

// The layout version this code reads and writes (PRAGMA user_version).
inline constexpr int kSchemaVersion = 1;

class Database;

// A prepared statement. Made on a Database, it is borrowed from that connection's cache of
// prepared statements and given back (reset, bindings cleared) when it ends.
class Statement {
 public:
  Statement(sqlite3* db, std::string_view sql);
  Statement(const Database& db, std::string_view sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  bool ok() const { return static_cast<bool>(stmt_); }

  Statement& Bind(int index, std::int64_t value);
  Statement& Bind(int index, std::string_view text);
  Statement& BindBlob(int index, ByteSpan bytes);

  // sqlite3_step: SQLITE_ROW, SQLITE_DONE or an error code (also a failed prepare or bind).
  int Step();
  std::int64_t Int(int column) const;
  std::string_view Text(int column) const;  // also for BLOB columns

 private:
  UniqueStatement stmt_;
  int error_ = SQLITE_OK;
  UniqueStatement* slot_ = nullptr;  // where the connection keeps this text's idle statement
};

class Database {
 public:
  // Opens (and on first use creates) the registry file, with WAL, the busy timeout and the schema.
  // A connection of an earlier use may be handed out again when nobody uses it any more; it is
  // checked for the layout first, unless the caller checks it itself inside its own transaction
  // (`checkLayout` false: see path_access.cpp).
  static Result<std::shared_ptr<Database>, Status> Open(bool checkLayout = true);

  sqlite3* get() const { return db_.get(); }
  bool InTransaction() const { return sqlite3_get_autocommit(db_.get()) == 0; }

  // Runs one statement `sql` (a constant, no parameters).
  int Exec(const char* sql) const;
  // Runs several statements (the schema).
  int ExecScript(const char* sql) const;

  // Runs `change` as one transaction (a savepoint inside an open Transaction): committed when it
  // answers Ok, rolled back otherwise. The answer is `change`'s, or Failed when the commit fails.
  template <typename F>
  Status Change(F&& change) const {
    const bool nested = InTransaction();
    if (int rc = Exec(nested ? "SAVEPOINT change" : "BEGIN IMMEDIATE"); rc != SQLITE_OK)
      return StatusOf(rc);
    Status st = change();
    if (st == Status::Ok) {
      int rc = Exec(nested ? "RELEASE change" : "COMMIT");
      if (rc == SQLITE_OK) return Status::Ok;
      st = StatusOf(rc);
    }
    if (nested) {
      Exec("ROLLBACK TO change");
      Exec("RELEASE change");
    } else {
      Exec("ROLLBACK");
    }
    return st;
  }

 private:
  friend class Statement;
  explicit Database(UniqueConnection db) : db_(std::move(db)) {}
  static Result<std::shared_ptr<Database>, Status> OpenNew(const std::filesystem::path& file,
                                                           std::int64_t timeoutMs);
  UniqueConnection db_;
  // Declared after db_, so destroyed first: the statements are finalized before the connection
  // closes.
  mutable std::map<std::string, UniqueStatement, std::less<>> idleStatements_;

 public:
  // Ids of keys found by whole path (path_access.cpp), by hive id and the path as it was given.
  // Key ids are never reused and keys never move, so a remembered id can only ever lead to its
  // own key or, once that key is deleted, to nothing: a lookup through it that finds nothing is
  // made again by path.
  std::optional<std::int64_t> RememberedKeyId(std::int64_t hive, std::string_view path) const;

  // For a caller inside a read transaction (a statement of its own still active): whether the
  // database has the layout this code knows, in the transaction's snapshot. The layout is read
  // again only when the file changed since it was last found current.
  bool LayoutIsCurrentInTransaction() const;
  void RememberKeyId(std::int64_t hive, std::string_view path, std::int64_t id) const;

 private:
  mutable std::array<std::map<std::string, std::int64_t, std::less<>>, 4> keyIds_;
  mutable std::optional<unsigned> layoutCheckedAt_;  // the data version it was found current at
};

}  // namespace vq::registry
