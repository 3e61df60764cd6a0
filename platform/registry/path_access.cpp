#include "platform/registry/path_access.h"

#include <array>
#include <optional>
#include <vector>

#include "platform/registry/database.h"
#include "platform/registry/name_fold.h"

namespace vq::registry {
namespace {

// Paths up to this depth are reached in one statement; deeper ones key by key.
constexpr std::size_t kMaxJoinedDepth = 8;

// The key at the end of a path of `depth` parts: k1 is a child of the hive (?1), each next key a
// child of the one before; the folded names are ?2 .. ?(depth + 1).
std::string KeyJoin(std::size_t depth) {
  std::string sql = " FROM reg_keys k1";
  for (std::size_t i = 2; i <= depth; ++i) {
    const std::string k = "k" + std::to_string(i);
    sql.append(" JOIN reg_keys ").append(k).append(" ON ").append(k).append(".parent = k");
    sql.append(std::to_string(i - 1)).append(".id AND ").append(k).append(".fold = ?");
    sql.append(std::to_string(i + 1));
  }
  sql += " WHERE k1.parent = ?1 AND k1.fold = ?2";
  return sql;
}

std::string LastKey(std::size_t depth) {
  return "k" + std::to_string(depth);
}

// The SQL texts, made once per depth from constant pieces (no outside text goes into them).
struct PathSql {
  std::string keyId;  // the key's id
  std::string value;  // the data of value ?(depth + 2), and the id of the key's parent
  std::string probe;  // the key's id, whether it holds value ?(depth + 2), and value ?(depth + 3)
};
const PathSql& SqlFor(std::size_t depth) {
  static const std::array<PathSql, kMaxJoinedDepth + 1> texts = [] {
    std::array<PathSql, kMaxJoinedDepth + 1> t{};
    for (std::size_t d = 1; d <= kMaxJoinedDepth; ++d) {
      const std::string k = LastKey(d);
      const std::string name = "?" + std::to_string(d + 2);
      const std::string other = "?" + std::to_string(d + 3);
      const std::string join = KeyJoin(d);
      t[d].keyId.append("SELECT ").append(k).append(".id").append(join);
      t[d].value.append("SELECT v.data, ")
          .append(d > 1 ? LastKey(d - 1) + ".id" : std::string("0"))
          .append(join)
          .append(" AND v.key = ")
          .append(k)
          .append(".id AND v.fold = ")
          .append(name);
      t[d].value.insert(t[d].value.find(" WHERE"), " JOIN reg_values v");
      t[d].probe.append("SELECT ")
          .append(k)
          .append(".id, EXISTS(SELECT 1 FROM reg_values WHERE key = ")
          .append(k)
          .append(".id AND fold = ")
          .append(name)
          .append("), EXISTS(SELECT 1 FROM reg_values WHERE key = ")
          .append(k)
          .append(".id AND fold = ")
          .append(other)
          .append(")")
          .append(join);
    }
    return t;
  }();
  return texts[depth];
}

// The data of value ?3 of the key called ?2 below the key with id ?1.
constexpr const char* kChildValueSql =
    "SELECT v.data FROM reg_keys k JOIN reg_values v ON v.key = k.id AND v.fold = ?3 "
    "WHERE k.parent = ?1 AND k.fold = ?2";

// The key called ?2 below the key with id ?1: its id and whether it holds values ?3 and ?4.
constexpr const char* kChildProbeSql =
    "SELECT k.id, EXISTS(SELECT 1 FROM reg_values WHERE key = k.id AND fold = ?3), "
    "EXISTS(SELECT 1 FROM reg_values WHERE key = k.id AND fold = ?4) "
    "FROM reg_keys k WHERE k.parent = ?1 AND k.fold = ?2";

// Binds the hive and the folded path parts.
Statement& BindPath(Statement& s, Hive hive, const std::vector<std::string_view>& parts) {
  s.Bind(1, HiveKeyId(hive));
  for (std::size_t i = 0; i < parts.size(); ++i)
    s.Bind(static_cast<int>(i + 2), FoldName(parts[i]));
  return s;
}

int Index(std::size_t i) {
  return static_cast<int>(i);
}

// The slow road, key by key, which also tells a missing key from a missing value and from a
// database of another layout.
Result<std::string, Status> ReadByWalking(Hive hive, std::string_view path, std::string_view name) {
  auto key = Key::Open(hive, path);
  if (!key) return key.status();
  return key->ReadValue(name);
}

// Inside a write transaction: a new key `name` below `parent`; its id in `id`.
bool InsertKey(const Database& db, std::int64_t parent, std::string_view name, std::int64_t& id) {
  Statement ins(db, "INSERT INTO reg_keys(parent, name, fold) VALUES(?1, ?2, ?3)");
  if (ins.Bind(1, parent).Bind(2, name).Bind(3, FoldName(name)).Step() != SQLITE_DONE) return false;
  id = sqlite3_last_insert_rowid(db.get());
  return true;
}

// Inside a write transaction: the ids of the key at `parts` and of its parent, making the missing
// keys; none when a key cannot be made.
struct MadeKey {
  std::int64_t id = 0;
  std::int64_t parent = 0;
};
std::optional<MadeKey> MakeKey(const Database& db, Hive hive,
                               const std::vector<std::string_view>& parts) {
  // The deepest key of the path that exists already (usually the parent), found in one statement.
  std::size_t have = parts.size() - 1;
  std::int64_t id = HiveKeyId(hive);
  for (; have > 0; --have) {
    std::vector<std::string_view> prefix(parts.begin(), parts.begin() + Index(have));
    Statement s(db, SqlFor(have).keyId);
    int rc = BindPath(s, hive, prefix).Step();
    if (rc == SQLITE_ROW) {
      id = s.Int(0);
      break;
    }
    if (rc != SQLITE_DONE) return std::nullopt;
  }
  MadeKey made;
  for (std::size_t i = have; i < parts.size(); ++i) {
    made.parent = id;
    if (!InsertKey(db, id, parts[i], id)) return std::nullopt;
  }
  made.id = id;
  return made;
}

}  // namespace

Result<std::string, Status> ReadValueAt(Hive hive, std::string_view path, std::string_view name) {
  auto parts = SplitPath(path);
  if (!parts) return Status::InvalidName;
  if (parts->empty() || parts->size() > kMaxJoinedDepth) return ReadByWalking(hive, path, name);
  {
    auto opened = Database::Open(/*checkLayout=*/false);
    if (!opened) return opened.status();
    const std::shared_ptr<Database>& db = *opened;
    // The parent's id, when an earlier lookup found it, spares the statement the walk down to it.
    const std::int64_t hiveId = HiveKeyId(hive);
    const std::string_view parentPath = path.substr(0, path.size() - parts->back().size() - 1);
    if (parts->size() > 1) {
      if (auto parent = db->RememberedKeyId(hiveId, parentPath)) {
        Statement s(*db, kChildValueSql);
        int rc = s.Bind(1, *parent).Bind(2, FoldName(parts->back())).Bind(3, FoldName(name)).Step();
        // The statement's read transaction is still open: the layout is checked in its snapshot.
        if (rc == SQLITE_ROW && db->LayoutIsCurrentInTransaction()) return std::string(s.Text(0));
        if (rc != SQLITE_DONE) return StatusOf(rc);
      }
    }
    Statement s(*db, SqlFor(parts->size()).value);
    int rc = BindPath(s, hive, *parts).Bind(Index(parts->size() + 2), FoldName(name)).Step();
    if (rc == SQLITE_ROW && db->LayoutIsCurrentInTransaction()) {
      if (parts->size() > 1) db->RememberKeyId(hiveId, parentPath, s.Int(1));
      return std::string(s.Text(0));
    }
    if (rc != SQLITE_DONE) return StatusOf(rc);
  }
  return ReadByWalking(hive, path, name);
}

WriteOutcome WriteValueAt(Hive hive, std::string_view path, std::string_view name,
                          std::string_view data, WriteConditions conditions) {
  auto parts = SplitPath(path);
  if (!parts || parts->empty() || parts->size() > kMaxJoinedDepth || HiveKeyId(hive) == 0 ||
      name.find('\0') != std::string_view::npos)
    return WriteOutcome::Failed;
  const bool required = !conditions.requiredValue.empty();
  auto opened = Database::Open(/*checkLayout=*/false);
  if (!opened) return required ? WriteOutcome::MissingRequired : WriteOutcome::Failed;
  const std::shared_ptr<Database>& db = *opened;
  WriteOutcome outcome = WriteOutcome::Failed;
  std::optional<std::int64_t> madeParent;
  Status changed = db->Change([&]() -> Status {
    // BEGIN IMMEDIATE has opened the transaction's snapshot: the layout is checked in it.
    if (!db->LayoutIsCurrentInTransaction()) return Status::Failed;
    const std::int64_t hiveId = HiveKeyId(hive);
    const std::string_view parentPath = parts->size() > 1
                                            ? path.substr(0, path.size() - parts->back().size() - 1)
                                            : std::string_view();
    // The parent, when an earlier call found it and it still exists: the key is then probed and
    // made right below it.
    std::optional<std::int64_t> parent;
    if (parts->size() == 1) {
      parent = hiveId;
    } else if (auto remembered = db->RememberedKeyId(hiveId, parentPath)) {
      Statement alive(*db, "SELECT 1 FROM reg_keys WHERE id = ?1");
      if (alive.Bind(1, *remembered).Step() == SQLITE_ROW) parent = remembered;
    }
    std::optional<std::int64_t> key;
    {
      Statement probe(*db, parent ? std::string_view(kChildProbeSql)
                                  : std::string_view(SqlFor(parts->size()).probe));
      if (parent) {
        probe.Bind(1, *parent).Bind(2, FoldName(parts->back())).Bind(3, FoldName(name));
        probe.Bind(4, FoldName(conditions.requiredValue));
      } else {
        BindPath(probe, hive, *parts)
            .Bind(Index(parts->size() + 2), FoldName(name))
            .Bind(Index(parts->size() + 3), FoldName(conditions.requiredValue));
      }
      int rc = probe.Step();
      if (rc == SQLITE_ROW) {
        if (required && probe.Int(2) == 0) {
          outcome = WriteOutcome::MissingRequired;
          return Status::NotFound;  // nothing to commit
        }
        if (conditions.keepExisting && probe.Int(1) != 0) {
          outcome = WriteOutcome::Present;
          return Status::NotFound;
        }
        key = probe.Int(0);
      } else if (rc != SQLITE_DONE) {
        outcome = required ? WriteOutcome::MissingRequired : WriteOutcome::Failed;
        return StatusOf(rc);
      } else if (required) {
        outcome = WriteOutcome::MissingRequired;
        return Status::NotFound;
      }
    }
    if (!key && parent) {
      std::int64_t id = 0;
      if (!InsertKey(*db, *parent, parts->back(), id)) return Status::Failed;
      key = id;
    } else if (!key) {
      auto made = MakeKey(*db, hive, *parts);
      if (!made) return Status::Failed;
      key = made->id;
      madeParent = made->parent;
    }
    // One statement: the old data stays until the new data is in; the row keeps its place.
    Statement s(*db,
                "INSERT INTO reg_values(key, name, fold, type, data) VALUES(?1, ?2, ?3, ?4, ?5) "
                "ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data");
    int rc = s.Bind(1, *key)
                 .Bind(2, name)
                 .Bind(3, FoldName(name))
                 .Bind(4, static_cast<std::int64_t>(REG_SZ))
                 .Bind(5, data)
                 .Step();
    return rc == SQLITE_DONE ? Status::Ok : StatusOf(rc);
  });
  if (changed != Status::Ok) return outcome;
  // Remembered only once committed: a key made by a change that rolled back never existed.
  if (madeParent && parts->size() > 1 && !db->InTransaction())
    db->RememberKeyId(HiveKeyId(hive), path.substr(0, path.size() - parts->back().size() - 1),
                      *madeParent);
  return WriteOutcome::Ok;
}

}  // namespace vq::registry
