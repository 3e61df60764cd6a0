#include "platform/registry/database.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/common/owner_check.h"
#include "platform/settings/settings.h"

namespace vq::registry {
namespace {

constexpr std::int64_t kDefaultBusyTimeoutMs = 10000;

// Keys are never reused (AUTOINCREMENT): a handle to a deleted key must not reach a newer key
// that happens to get the same id. Names are kept as the bytes given; `fold` is the name as it
// compares (see name_fold.h), so that one index serves lookups and the enumeration order.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS reg_keys (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  parent INTEGER REFERENCES reg_keys(id) ON DELETE CASCADE,
  name BLOB NOT NULL,
  fold BLOB NOT NULL
);
CREATE UNIQUE INDEX IF NOT EXISTS reg_keys_by_parent ON reg_keys(parent, fold);
CREATE TABLE IF NOT EXISTS reg_values (
  key INTEGER NOT NULL REFERENCES reg_keys(id) ON DELETE CASCADE,
  name BLOB NOT NULL,
  fold BLOB NOT NULL,
  type INTEGER NOT NULL,
  data BLOB NOT NULL,
  UNIQUE(key, fold)
);
INSERT OR IGNORE INTO reg_keys(id, parent, name, fold) VALUES
  (1, NULL, CAST('HKEY_CLASSES_ROOT' AS BLOB), CAST('HKEY_CLASSES_ROOT' AS BLOB)),
  (2, NULL, CAST('HKEY_CURRENT_USER' AS BLOB), CAST('HKEY_CURRENT_USER' AS BLOB)),
  (3, NULL, CAST('HKEY_LOCAL_MACHINE' AS BLOB), CAST('HKEY_LOCAL_MACHINE' AS BLOB));
PRAGMA user_version = 1;
)sql";

std::filesystem::path FolderOf(const std::filesystem::path& file) {
  return file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
}

// The registry holds the user's PFX records: its folder and its files must be the user's and
// writable by nobody else, and the file is never reached through a link, or another user could
// have the records written into a file of theirs, or swap the file under us. What exists of the
// folder, the file and SQLite's -wal and -shm files is judged; empty when all of it may be used.
std::string Untrusted(const std::filesystem::path& file) {
  struct stat st {};
  const std::filesystem::path dir = FolderOf(file);
  if (::stat(dir.c_str(), &st) == 0) {
    if (std::string why = UntrustedReason(dir, PathKind::Folder, true, false); !why.empty())
      return why;
  }
  for (const char* suffix : {"", "-wal", "-shm"}) {
    const std::filesystem::path part = file.string() + suffix;
    if (::lstat(part.c_str(), &st) != 0) continue;
    if (std::string why = UntrustedReason(part, PathKind::File, false, false); !why.empty())
      return why;
  }
  return {};
}

// Makes the missing directories of `file` (0700) and the file itself (0600), so that the registry
// is the user's alone from its first byte; SQLite gives its -wal and -shm files the same mode.
// Refuses (false) a folder or file that Untrusted() does not accept.
bool EnsureFile(const std::filesystem::path& file, struct stat& st) {
  if (!Untrusted(file).empty()) return false;
  // Only a file that does not exist yet is opened here: closing a descriptor drops every POSIX
  // lock this process holds on the file, and SQLite's connections to it rely on theirs.
  if (::lstat(file.c_str(), &st) == 0) return true;
  std::filesystem::path dir = file.parent_path();
  if (!dir.empty()) {
    std::filesystem::path partial;
    for (const auto& part : dir) {
      partial /= part;
      if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    if (!Untrusted(file).empty()) return false;  // a folder that existed in part
  }
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0 && errno != EEXIST) return false;
  if (fd >= 0) ::close(fd);
  return ::lstat(file.c_str(), &st) == 0 && Untrusted(file).empty();
}

std::int64_t BusyTimeoutMs() {
  auto v = settings::Current().Integer("registry.busy_timeout_ms").value_or(kDefaultBusyTimeoutMs);
  return v < 0 ? 0 : v;
}

// The settings of the file and the busy timeout, read again only when the settings changed:
// every registry call asks for them. The default file follows the environment, so it is made anew
// each time.
struct FileSettings {
  std::optional<std::string> file;
  std::int64_t timeoutMs = 0;
};
const FileSettings& CurrentFileSettings() {
  thread_local std::uint64_t readAt = 0;
  thread_local FileSettings current;
  if (const std::uint64_t now = settings::Generation(); now != readAt) {
    current.file = settings::Current().String("registry.path");
    current.timeoutMs = std::min<std::int64_t>(BusyTimeoutMs(), 0x7FFFFFFF);
    readAt = now;
  }
  return current;
}

// PRAGMA that answers one text row (journal_mode) or one integer (user_version).
std::string PragmaText(sqlite3* db, const char* sql, int* rc) {
  Statement s(db, sql);
  *rc = s.Step();
  std::string out = *rc == SQLITE_ROW ? std::string(s.Text(0)) : std::string();
  if (*rc == SQLITE_ROW) *rc = SQLITE_OK;
  return out;
}

// Switching to WAL needs the file to itself for a moment; a process that opens the registry for
// the first time alongside another may be told "busy" without the busy handler, so it retries.
bool UseWal(sqlite3* db, std::int64_t timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int rc = SQLITE_OK;
    std::string mode = PragmaText(db, "PRAGMA journal_mode", &rc);
    if (rc == SQLITE_OK && mode == "wal") return true;
    if (rc == SQLITE_OK) {
      mode = PragmaText(db, "PRAGMA journal_mode=WAL", &rc);
      if (rc == SQLITE_OK && mode == "wal") return true;
    }
    if ((rc & 0xFF) != SQLITE_BUSY && (rc & 0xFF) != SQLITE_LOCKED && rc != SQLITE_OK) return false;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// This process's id, asked of the kernel once and again only after a fork (each open compares
// it, and getpid is a system call).
std::atomic<pid_t> processId{0};
pid_t ProcessId() {
  static const bool registered = [] {
    pthread_atfork(nullptr, nullptr, [] { processId.store(0); });
    return true;
  }();
  (void)registered;
  pid_t pid = processId.load(std::memory_order_relaxed);
  if (pid == 0) {
    pid = ::getpid();
    processId.store(pid, std::memory_order_relaxed);
  }
  return pid;
}

// One connection stays open between uses, so that the registry is not opened, checked and (as the
// last connection of the process closes) checkpointed anew for every member call. It is handed
// out only while nobody else uses it; a second user at the same time gets a connection of its
// own. It closes when the process ends or the module is unloaded.
struct IdleConnection {
  std::mutex mutex;
  std::shared_ptr<Database> db;
  std::string file;  // as the setting names it: compared as text, never split into parts
  dev_t device = 0;
  ino_t inode = 0;
  pid_t pid = 0;
  // The cached file itself, held as a path handle (O_PATH: closing it never drops the POSIX
  // locks of SQLite's own descriptors), so that asking whether the file is still the registry
  // costs an fstat rather than a walk of its whole path.
  int fileHandle = -1;

  // True while the file the connection was opened on still has a name: a registry that was
  // deleted, or replaced by renaming another file over it, has none.
  bool StillLinked() const {
    struct stat st {};
    return fileHandle >= 0 && ::fstat(fileHandle, &st) == 0 && st.st_nlink > 0 &&
           st.st_dev == device && st.st_ino == inode;
  }
  void Remember(std::shared_ptr<Database> conn, const std::string& path, const struct stat& st,
                pid_t owner) {
    if (fileHandle >= 0) ::close(fileHandle);
    db = std::move(conn);
    file = path;
    device = st.st_dev;
    inode = st.st_ino;
    pid = owner;
    fileHandle = ::open(path.c_str(), O_PATH | O_CLOEXEC);
  }

  // A connection inherited through fork belongs to the parent: closing it in the child could
  // undo the parent's locks, so the child lets go of it without closing it.
  void ForgetInherited() {
    if (db && pid != ProcessId()) new std::shared_ptr<Database>(std::move(db));
    db.reset();
  }
  ~IdleConnection() {
    if (db && pid != ProcessId()) ForgetInherited();
  }
};
IdleConnection& Idle() {
  static IdleConnection idle;
  return idle;
}

}  // namespace

std::string DatabasePath() {
  // The default is built only when the setting is absent: it asks the environment and may read
  // the password database.
  if (auto path = settings::Current().String("registry.path")) return std::move(*path);
  return (settings::DataDirectory() / "registry.db").string();
}

std::string UntrustedLocation() {
  const std::filesystem::path file = DatabasePath();
  return file.empty() ? std::string() : Untrusted(file);
}

std::int64_t HiveKeyId(Hive hive) {
  switch (hive) {
    case Hive::ClassesRoot:
      return 1;
    case Hive::CurrentUser:
      return 2;
    case Hive::LocalMachine:
      return 3;
  }
  return 0;
}

Status StatusOf(int sqliteCode) {
  if (sqliteCode == SQLITE_CONSTRAINT_FOREIGNKEY) return Status::KeyDeleted;
  return Status::Failed;
}

Statement::Statement(sqlite3* db, std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  error_ = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  stmt_.reset(stmt);
  if (error_ == SQLITE_OK && !stmt_) error_ = SQLITE_MISUSE;  // an empty statement
}

Statement::Statement(const Database& db, std::string_view sql) {
  auto& cache = db.idleStatements_;
  auto it = cache.find(sql);
  if (it == cache.end()) it = cache.emplace(std::string(sql), UniqueStatement()).first;
  slot_ = &it->second;  // map entries stay where they are: the slot outlives this statement
  if (*slot_) {
    stmt_ = std::move(*slot_);
    return;
  }
  sqlite3_stmt* stmt = nullptr;
  error_ = sqlite3_prepare_v3(db.get(), sql.data(), static_cast<int>(sql.size()),
                              SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
  stmt_.reset(stmt);
  if (error_ == SQLITE_OK && !stmt_) error_ = SQLITE_MISUSE;
}

Statement::~Statement() {
  // One idle copy per text; a second one in use at the same time is finalized.
  if (slot_ == nullptr || !stmt_ || *slot_) return;
  sqlite3_reset(stmt_.get());
  sqlite3_clear_bindings(stmt_.get());
  *slot_ = std::move(stmt_);
}

Statement& Statement::Bind(int index, std::int64_t value) {
  if (error_ == SQLITE_OK) error_ = sqlite3_bind_int64(stmt_.get(), index, value);
  return *this;
}

Statement& Statement::Bind(int index, std::string_view text) {
  return BindBlob(index, AsBytes(text));
}

Statement& Statement::BindBlob(int index, ByteSpan bytes) {
  // A zero-length blob must still be a blob (not NULL): give SQLite a valid pointer.
  static const std::uint8_t kEmpty = 0;
  const void* p = bytes.empty() ? &kEmpty : bytes.data();
  if (error_ == SQLITE_OK)
    error_ = sqlite3_bind_blob64(stmt_.get(), index, p, bytes.size(), SQLITE_TRANSIENT);
  return *this;
}

int Statement::Step() {
  if (error_ != SQLITE_OK) return error_;
  int rc = sqlite3_step(stmt_.get());
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) error_ = rc;
  return rc;
}

std::int64_t Statement::Int(int column) const {
  return sqlite3_column_int64(stmt_.get(), column);
}

std::string_view Statement::Text(int column) const {
  const void* p = sqlite3_column_blob(stmt_.get(), column);
  int n = sqlite3_column_bytes(stmt_.get(), column);
  if (p == nullptr || n <= 0) return {};
  return {static_cast<const char*>(p), static_cast<std::size_t>(n)};
}

std::optional<std::int64_t> Database::RememberedKeyId(std::int64_t hive,
                                                      std::string_view path) const {
  if (hive < 0 || hive >= static_cast<std::int64_t>(keyIds_.size())) return std::nullopt;
  const auto& ids = keyIds_[static_cast<std::size_t>(hive)];
  if (auto it = ids.find(path); it != ids.end()) return it->second;
  return std::nullopt;
}

void Database::RememberKeyId(std::int64_t hive, std::string_view path, std::int64_t id) const {
  if (hive < 0 || hive >= static_cast<std::int64_t>(keyIds_.size())) return;
  auto& ids = keyIds_[static_cast<std::size_t>(hive)];
  if (ids.size() >= 64) ids.clear();  // a handful of parents in practice; never unbounded
  ids.insert_or_assign(std::string(path), id);
}

bool Database::LayoutIsCurrentInTransaction() const {
  unsigned version = 0;
  if (sqlite3_file_control(db_.get(), "main", SQLITE_FCNTL_DATA_VERSION, &version) != SQLITE_OK)
    return false;
  if (layoutCheckedAt_ == version) return true;
  Statement s(*this, "PRAGMA user_version");
  if (s.Step() != SQLITE_ROW || s.Int(0) != kSchemaVersion) return false;
  layoutCheckedAt_ = version;
  return true;
}

int Database::Exec(const char* sql) const {
  Statement s(*this, sql);
  int rc = s.Step();
  return rc == SQLITE_DONE || rc == SQLITE_ROW ? SQLITE_OK : rc;
}

int Database::ExecScript(const char* sql) const {
  return sqlite3_exec(db_.get(), sql, nullptr, nullptr, nullptr);
}

Result<std::shared_ptr<Database>, Status> Database::OpenNew(const std::filesystem::path& file,
                                                            std::int64_t timeout) {
  auto fail = []() -> Result<std::shared_ptr<Database>, Status> { return Status::Failed; };
  sqlite3* raw = nullptr;
  int rc =
      sqlite3_open_v2(file.c_str(), &raw,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW, nullptr);
  UniqueConnection conn(raw);
  if (rc != SQLITE_OK) return fail();
  sqlite3_extended_result_codes(raw, 1);
  sqlite3_busy_timeout(raw, static_cast<int>(timeout));
  if (sqlite3_exec(raw, "PRAGMA foreign_keys=ON", nullptr, nullptr, nullptr) != SQLITE_OK)
    return fail();
  if (!UseWal(raw, timeout)) return fail();
  // The registry itself flushes lazily; in WAL mode NORMAL keeps the file consistent after any
  // crash and loses at most the last changes on a power failure.
  if (sqlite3_exec(raw, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr) != SQLITE_OK)
    return fail();
  // The -wal and -shm files stay when the last connection closes (emptied by the checkpoint as
  // before): a short-lived process such as `vq call` would otherwise make and delete both every
  // time it reads the registry.
  int persist = 1;
  sqlite3_file_control(raw, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);

  auto db = std::shared_ptr<Database>(new Database(std::move(conn)));
  int version = 0;
  {
    Statement s(raw, "PRAGMA user_version");
    if (s.Step() != SQLITE_ROW) return fail();
    version = static_cast<int>(s.Int(0));
  }
  if (version > kSchemaVersion) return fail();  // a newer layout: never write into it
  if (version < kSchemaVersion) {
    if (db->Exec("BEGIN IMMEDIATE") != SQLITE_OK) return fail();
    if (db->ExecScript(kSchema) != SQLITE_OK) {
      db->Exec("ROLLBACK");
      return fail();
    }
    if (db->Exec("COMMIT") != SQLITE_OK) {
      db->Exec("ROLLBACK");
      return fail();
    }
  }
  return db;
}

Result<std::shared_ptr<Database>, Status> Database::Open(bool checkLayout) {
  const FileSettings& fileSettings = CurrentFileSettings();
  std::string defaultFile;
  const std::string& file = fileSettings.file ? *fileSettings.file : (defaultFile = DatabasePath());
  const std::int64_t timeout = fileSettings.timeoutMs;
  if (!checkLayout) {
    // The common case: the connection of the last use, on a file that is still the registry.
    // The caller checks the layout inside its own transaction.
    IdleConnection& idle = Idle();
    std::lock_guard lock(idle.mutex);
    if (idle.db && idle.pid == ProcessId() && idle.file == file && idle.db.use_count() == 1 &&
        !idle.db->InTransaction() && idle.StillLinked()) {
      sqlite3_busy_timeout(idle.db->get(), static_cast<int>(timeout));
      return idle.db;
    }
  }
  struct stat st {};
  if (file.empty() || !EnsureFile(file, st)) return Status::Failed;

  IdleConnection& idle = Idle();
  std::lock_guard lock(idle.mutex);
  const pid_t pid = ProcessId();
  if (idle.db && idle.pid != pid) idle.ForgetInherited();
  const bool sameFile =
      idle.db && idle.file == file && idle.device == st.st_dev && idle.inode == st.st_ino;
  // Only the cache holds it (checked under the lock, so nobody can take it meanwhile).
  if (sameFile && idle.db.use_count() == 1 && !idle.db->InTransaction()) {
    // Another program may have changed the layout since: look again, as a new connection would.
    bool current = !checkLayout;
    if (checkLayout) {
      Statement version(*idle.db, "PRAGMA user_version");
      current = version.Step() == SQLITE_ROW && version.Int(0) == kSchemaVersion;
    }
    if (current) {
      sqlite3_busy_timeout(idle.db->get(), static_cast<int>(timeout));
      return idle.db;
    }
    idle.db.reset();
  }
  auto db = OpenNew(file, timeout);
  if (db && (!idle.db || !sameFile || idle.db.use_count() == 1)) idle.Remember(*db, file, st, pid);
  return db;
}

}  // namespace vq::registry
