/*
 * Exercises the registry through its public handles against a real SQLite file. The fixture gives
 * a test its own temporary folder and points the `registry.path` setting into it, so the database
 * does not exist until the first Key::Open or Key::Create. Tests then write through one handle and
 * read through another, since keys opened from a Key share its connection while Key::Open can
 * stand for another user of the database. Where the library's own answer would not be proof
 * enough, they look from outside: file modes, the sqlite3 command-line tool, or forked children
 * that report by exit status.
 */
#include "platform/registry/registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "platform/settings/settings.h"
#include "platform/text/local_text.h"
#include "tests/testing/fixtures.h"

namespace vq::registry {
namespace {

using testing::TempDir;

// `top` holds top-level keys (codepage); `registry` more keys of the [registry] table.
std::string Toml(const std::filesystem::path& db, std::string_view top = {},
                 std::string_view registry = {}) {
  // The order matters in TOML: a top-level key must come before the first table header, and
  // whatever follows `path` still belongs to [registry]. That is why `codepage` goes in `top` and
  // `busy_timeout_ms` in `registry`.
  return std::string(top) + "[registry]\npath = \"" + db.string() + "\"\n" + std::string(registry);
}

class RegistryTest : public ::testing::Test {
 protected:
  // Declaration order is needed here: `db` is built from `dir` and `config` from `db`. Destruction
  // runs the other way, so the override ends before the folder object does.
  TempDir dir;
  // The folders data and vq are not created here, so the registry has to make both of them itself.
  std::filesystem::path db = dir / "data/vq/registry.db";
  settings::ScopedOverride config{Toml(db)};
};

// Permission bits only, without the file type. A path that cannot be examined gives 0, which
// matches none of the modes expected in these tests, so a missing file fails the check.
mode_t ModeOf(const std::filesystem::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

TEST_F(RegistryTest, FirstUseMakesAnOwnerOnlyDatabase) {
  // Even a lookup that finds nothing creates the database, which the next line relies on.
  EXPECT_EQ(Key::Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\VQTEMPKEY").status(), Status::NotFound);
  ASSERT_TRUE(std::filesystem::exists(db));
  EXPECT_EQ(ModeOf(db), 0600u);
  EXPECT_EQ(ModeOf(db.parent_path()), 0700u);
  EXPECT_EQ(ModeOf(db.parent_path().parent_path()), 0700u);
  auto key = Key::Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\VQTEMPKEY");
  ASSERT_TRUE(key);
  ASSERT_EQ(key->SetValue("PFX", "x"), Status::Ok);
  // `key` is still open, so SQLite's side files can be present; they hold registry data too and
  // must be as private as the main file. A missing one is accepted.
  for (const char* suffix : {"-wal", "-shm"}) {
    auto side = db.string() + suffix;
    if (std::filesystem::exists(side)) {
      EXPECT_EQ(ModeOf(side), 0600u) << side;
    }
  }
  // WAL mode is stored in the database file, so a separate process sees it without any setting of
  // its own.
  auto r = testing::Run("sqlite3 " + testing::ShellQuote(db.string()) + " 'PRAGMA journal_mode'");
  EXPECT_EQ(r.output, "wal\n");
}

// The registry holds the user's PFX records: a database reached through a link, or whose folder
// or files another user may write, is refused with a message that names the path, and nothing is
// written into it.
TEST_F(RegistryTest, ADatabaseOthersCouldChangeIsRefusedByName) {
  namespace fs = std::filesystem;
  const fs::path theirs = dir / "theirs.db";
  // Starts empty, so a single byte written through one of the links below would show in its size.
  testing::WriteFileBytes(theirs, {});
  fs::permissions(theirs, fs::perms::all & ~(fs::perms::owner_exec | fs::perms::group_exec |
                                             fs::perms::others_exec));  // 0666
  const struct {
    const char* what;
    // Runs when the case's folder exists with mode 0700 and before the registry has looked at it;
    // it introduces the one thing that must cause the refusal.
    std::function<void(const fs::path& db)> prepare;
    std::string named;  // relative to the case's folder
    const char* reason;
  } cases[] = {
      {"the file is a link", [&](const fs::path& f) { fs::create_symlink(theirs, f); },
       "registry.db", "symbolic link"},
      {"the file is 0666",
       [&](const fs::path& f) {
         testing::WriteFileBytes(f, {});
         fs::permissions(f,
                         fs::perms::others_write | fs::perms::owner_read | fs::perms::owner_write);
       },
       "registry.db", "writable by other users"},
      {"the folder is 0777",
       [&](const fs::path& f) { fs::permissions(f.parent_path(), fs::perms::all); }, "",
       "writable by other users"},
      {"the -wal file is a link",
       [&](const fs::path& f) { fs::create_symlink(theirs, f.string() + "-wal"); },
       "registry.db-wal", "symbolic link"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A folder for each case (case0, case1 and so on) keeps one case's links and modes from
    // affecting the next.
    const fs::path folder = dir / ("case" + std::to_string(n++));
    fs::create_directories(folder);
    // create_directories is subject to the umask. Without an exact mode, a loose umask could make
    // the folder itself the reason for refusal and hide the one under test.
    fs::permissions(folder, fs::perms::owner_all);
    const fs::path file = folder / "registry.db";
    // Hides the fixture's `config` for this pass only; after the loop the setting names the
    // fixture's `db` again.
    settings::ScopedOverride config(Toml(file));
    // The cases for the folder and the -wal file create no registry.db, so the refusal must come
    // before any database exists.
    c.prepare(file);
    const std::string why = UntrustedLocation();
    const std::string named = c.named.empty() ? folder.string() : (folder / c.named).string();
    // rfind from position 0 tests for a prefix. The ": " makes the path match whole: a message
    // about folder/registry.db does not pass for one about the folder.
    EXPECT_EQ(why.rfind(named + ": ", 0), 0u) << why;
    EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    EXPECT_EQ(Key::Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\VQTEMPKEY").status(), Status::Failed);
    EXPECT_EQ(fs::file_size(theirs), 0u);  // nothing landed in the other user's file
  }
  // A folder made by the registry itself is the user's alone, and accepted.
  EXPECT_EQ(UntrustedLocation(), "");
  // First use of the fixture's own path in this test, so its folders are made here, by the
  // registry.
  EXPECT_TRUE(Key::Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\VQTEMPKEY"));
  EXPECT_EQ(ModeOf(db.parent_path()), 0700u);
}

TEST_F(RegistryTest, KeyNamesIgnoreCaseAndKeepTheirCase) {
  auto created = Key::Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\VQTEMPKEY\\Alice");
  ASSERT_TRUE(created);
  EXPECT_EQ(created->FullName(), "HKEY_LOCAL_MACHINE\\SOFTWARE\\VQTEMPKEY\\Alice");
  // Create on an existing path opens it. The spelling given here is dropped, and FullName reports
  // the stored one for every part.
  auto again = Key::Create(HKEY_LOCAL_MACHINE, "software\\vqtempkey\\ALICE");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->FullName(), "HKEY_LOCAL_MACHINE\\SOFTWARE\\VQTEMPKEY\\Alice");
  auto root = Key::Open(HKEY_LOCAL_MACHINE, "Software\\VqTempKey");
  ASSERT_TRUE(root);
  EXPECT_EQ(root->Subkeys(), std::vector<std::string>{"Alice"});
  ASSERT_EQ(root->SetValue("Pfx", "1"), Status::Ok);
  ASSERT_EQ(root->SetValue("PFX", "2"), Status::Ok);  // the same value
  auto values = root->Values();
  ASSERT_TRUE(values);
  ASSERT_EQ(values->size(), 1u);
  EXPECT_EQ((*values)[0].name, "Pfx");
  EXPECT_EQ((*values)[0].data, "2");
  // Letters beyond ASCII fold too; the hives are apart.
  ASSERT_TRUE(root->CreateSubkey("Ärger Жук"));
  EXPECT_TRUE(root->OpenSubkey("ärger жУК"));
  EXPECT_FALSE(Key::Open(HKEY_CURRENT_USER, "SOFTWARE\\VQTEMPKEY"));
}

TEST_F(RegistryTest, FoldingNeverMergesMultibyteCharactersOfTheCodePage) {
  // The database path is repeated because Toml writes the whole [registry] table; only the code
  // page differs from the fixture's setting.
  settings::ScopedOverride gbk(Toml(db, "codepage = \"GBK\"\n"));
  // Two GBK characters whose trail bytes are the ASCII letters 'A' and 'a'.
  const std::string upper = "\x81\x41", lower = "\x81\x61";
  auto root = Key::Create(HKEY_LOCAL_MACHINE, "S");
  ASSERT_TRUE(root);
  ASSERT_TRUE(root->CreateSubkey(upper));
  ASSERT_TRUE(root->CreateSubkey(lower));
  // Upper-casing byte by byte would turn 0x81 0x61 into 0x81 0x41, so the second create would have
  // found the first key and left one subkey.
  EXPECT_EQ(root->Subkeys()->size(), 2u);
  // Bytes the code page cannot decode compare as they are.
  ASSERT_TRUE(
      root->CreateSubkey("\xFF"
                         "a"));
  // The literal is split because a hex escape takes in every hex digit after it: "\xFFb" would be
  // read as one escape.
  ASSERT_TRUE(
      root->CreateSubkey("\xFF"
                         "b"));
  // With no decoding there is no folding, so 'A' does not find the key ending in 'a'.
  EXPECT_FALSE(
      root->OpenSubkey("\xFF"
                       "A"));
  // The two GBK names and the two undecodable ones; the failed open added nothing.
  EXPECT_EQ(root->Subkeys()->size(), 4u);
}

// A path splits at its backslash characters only: under GBK and GB18030 the 0x5C that ends 誠 or
// 衆 is part of the key name.
TEST_F(RegistryTest, PathsSplitAtBackslashCharactersNotAtTrailBytes) {
  for (const char* codePage : {"GBK", "GB18030"}) {
    SCOPED_TRACE(codePage);
    settings::ScopedOverride cp(Toml(db, std::string("codepage = \"") + codePage + "\"\n"));
    const std::string name = text::Recode("陳誠王衆", "UTF-8", codePage);
    // Guards the test itself: without a 0x5C byte in the encoded name, the checks below would pass
    // even if paths were split byte by byte.
    ASSERT_NE(name.find('\\'), std::string::npos);
    // The code page's name is the parent key, so the two passes share a database without seeing
    // each other's subkeys.
    auto key = Key::Create(HKEY_LOCAL_MACHINE, std::string(codePage) + "\\" + name + "\\leaf");
    ASSERT_TRUE(key);
    auto parent = Key::Open(HKEY_LOCAL_MACHINE, codePage);
    ASSERT_TRUE(parent);
    // A split inside a character would leave a shortened name here, with the rest as a key below
    // it.
    EXPECT_EQ(parent->Subkeys(), std::vector<std::string>{name});
    auto named = parent->OpenSubkey(name);
    ASSERT_TRUE(named);
    EXPECT_EQ(named->Subkeys(), std::vector<std::string>{"leaf"});
    EXPECT_TRUE(parent->CreateSubkey(name));  // a name, not a path
  }
}

TEST_F(RegistryTest, ValuesAreByteStringsReadBySizeThenData) {
  auto key = Key::Create(HKEY_LOCAL_MACHINE, "K");
  ASSERT_TRUE(key);
  // The length is explicit because of the embedded zero byte: built from the bare literal, the
  // string would end after 17 bytes instead of 24.
  const std::string text = std::string("MIIB\r\nAAAA\n\t\"q\"\\ \x00 end\xC3\xA9", 24);
  ASSERT_EQ(key->SetValue("PFX", text), Status::Ok);
  ASSERT_EQ(key->SetValue("", ""), Status::Ok);

  std::size_t size = 0;
  // Neither REG_NONE nor REG_SZ, so the check below proves that the call wrote the type.
  std::uint32_t type = 99;
  ASSERT_EQ(key->QueryValue("pfx", std::nullopt, size, &type), Status::Ok);
  EXPECT_EQ(size, text.size());
  EXPECT_EQ(type, REG_SZ);
  std::string small(size - 1, '\0');
  std::size_t room = small.size();
  // 23 bytes of room for 24 bytes of data: the call must refuse and turn `room` from 23 into 24.
  EXPECT_EQ(key->QueryValue("PFX", std::span<char>(small), room), Status::MoreData);
  EXPECT_EQ(room, text.size());
  std::string buf(size + 1, '\0');
  room = buf.size();
  ASSERT_EQ(key->QueryValue("PFX", std::span<char>(buf), room), Status::Ok);
  // The room offered was 25, so `room` must come back as the 24 bytes copied, not the capacity.
  EXPECT_EQ(room, text.size());
  EXPECT_EQ(buf.substr(0, room), text);
  EXPECT_EQ(buf[room], '\0');
  EXPECT_EQ(key->ReadValue("PFX"), text);
  // An empty value that exists reads as "", unlike a missing one, which gives no result at all.
  EXPECT_EQ(key->ReadValue(""), "");

  EXPECT_EQ(key->QueryValue("SEAL", std::nullopt, size), Status::NotFound);
  EXPECT_EQ(key->DeleteValue("SEAL"), Status::NotFound);
  EXPECT_EQ(key->DeleteValue("pFx"), Status::Ok);
  EXPECT_FALSE(key->ReadValue("PFX"));
}

TEST_F(RegistryTest, ValuesKeepTheirOrderWhenReplaced) {
  auto key = Key::Create(HKEY_CURRENT_USER, "K");
  ASSERT_TRUE(key);
  for (const char* n : {"b", "a", "c"}) ASSERT_EQ(key->SetValue(n, n), Status::Ok);
  // Matches the value "b" in spite of the case: its data changes, while its name and first place
  // stay.
  ASSERT_EQ(key->SetValue("B", "new"), Status::Ok);
  auto values = key->Values();
  ASSERT_TRUE(values);
  ASSERT_EQ(values->size(), 3u);
  EXPECT_EQ((*values)[0].name, "b");
  EXPECT_EQ((*values)[0].data, "new");
  EXPECT_EQ((*values)[1].name, "a");
  EXPECT_EQ((*values)[2].name, "c");
}

TEST_F(RegistryTest, SubkeysEnumerateByNameWithoutRegardToCase) {
  auto root = Key::Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\VQTEMPKEY");
  ASSERT_TRUE(root);
  for (const char* n : {"carol", "Bob", "alice", "Dave"}) ASSERT_TRUE(root->CreateSubkey(n));
  // Comparing raw bytes would put the capitals first: Bob, Dave, alice, carol.
  const std::vector<std::string> expected = {"alice", "Bob", "carol", "Dave"};
  EXPECT_EQ(root->Subkeys(), expected);
  std::string name;
  for (std::uint32_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(root->EnumKey(i, name), Status::Ok);
    EXPECT_EQ(name, expected[i]);
  }
  // Valid indexes are 0 to 3, so 4 is the first one past the end; a caller can loop until
  // NoMoreItems.
  EXPECT_EQ(root->EnumKey(4, name), Status::NoMoreItems);
  auto empty = root->OpenSubkey("alice");
  EXPECT_EQ(empty->EnumKey(0, name), Status::NoMoreItems);
  // An empty list means the key was read and has no subkeys; nullopt would mean the read failed.
  EXPECT_EQ(empty->Subkeys(), std::vector<std::string>{});
}

TEST_F(RegistryTest, DeleteKeyOnlyWithoutSubkeysAndTreesWhole) {
  auto root = Key::Create(HKEY_CLASSES_ROOT, "CLSID\\{X}\\InprocServer32");
  ASSERT_TRUE(root);
  ASSERT_EQ(root->SetValue("ThreadingModel", "Apartment"), Status::Ok);
  auto hkcr = Key::Open(HKEY_CLASSES_ROOT);
  ASSERT_TRUE(hkcr);
  EXPECT_EQ(hkcr->DeleteSubkey("CLSID\\{X}"), Status::HasSubkeys);
  EXPECT_EQ(hkcr->DeleteSubkey("CLSID\\{Y}"), Status::NotFound);
  // An empty path names the key itself, and a handle can delete only what lies below it.
  EXPECT_EQ(hkcr->DeleteSubkey(""), Status::InvalidName);
  EXPECT_EQ(hkcr->DeleteSubkey("clsid\\{x}\\inprocserver32"), Status::Ok);
  EXPECT_FALSE(Key::Open(HKEY_CLASSES_ROOT, "CLSID\\{X}\\InprocServer32"));
  ASSERT_TRUE(Key::Create(HKEY_CLASSES_ROOT, "CLSID\\{X}\\A\\B\\C"));
  EXPECT_EQ(hkcr->DeleteSubkeyTree("CLSID\\{X}"), Status::Ok);
  EXPECT_TRUE(Key::Open(HKEY_CLASSES_ROOT, "CLSID"));
  EXPECT_EQ(Key::Open(HKEY_CLASSES_ROOT, "CLSID")->Subkeys(), std::vector<std::string>{});
  // Counts rows directly, because values or keys left behind by a tree delete could not be reached
  // through any handle.
  auto r = testing::Run("sqlite3 " + testing::ShellQuote(db.string()) +
                        " 'SELECT count(*) FROM reg_values; SELECT count(*) FROM reg_keys'");
  EXPECT_EQ(r.output, "0\n4\n");  // three hives and CLSID: nothing orphaned
}

TEST_F(RegistryTest, BadNamesAreRefusedAndCreateNothing) {
  const std::string tooLong(kMaxKeyNameBytes + 1, 'x');
  for (std::string_view path :
       {std::string_view("a\\\\b"), std::string_view("\\a"), std::string_view("a\\"),
        std::string_view(tooLong), std::string_view("a\0b", 3)}) {
    SCOPED_TRACE(std::string(path));
    EXPECT_EQ(Key::Create(HKEY_LOCAL_MACHINE, path).status(), Status::InvalidName);
  }
  EXPECT_TRUE(Key::Create(HKEY_LOCAL_MACHINE, std::string(kMaxKeyNameBytes, 'x')));
  // Only the 255-byte name is there. Had a refused path been created part by part, "a" would
  // remain from a path such as "a\\".
  EXPECT_EQ(Key::Open(HKEY_LOCAL_MACHINE)->Subkeys()->size(), 1u);
}

TEST_F(RegistryTest, AHandleToADeletedKeyNeverReachesItsSuccessor) {
  auto stale = Key::Create(HKEY_LOCAL_MACHINE, "R\\CID");
  ASSERT_TRUE(stale);
  auto root = Key::Open(HKEY_LOCAL_MACHINE, "R");
  ASSERT_EQ(root->DeleteSubkey("CID"), Status::Ok);
  auto successor = root->CreateSubkey("CID");
  ASSERT_TRUE(successor);
  // The handle stays tied to the key it was opened on and is not looked up again by name, so the
  // new CID is out of its reach.
  EXPECT_EQ(stale->SetValue("PFX", "old"), Status::KeyDeleted);
  EXPECT_EQ(stale->CreateSubkey("x").status(), Status::KeyDeleted);
  std::size_t size = 0;
  EXPECT_EQ(stale->QueryValue("PFX", std::nullopt, size), Status::KeyDeleted);
  EXPECT_FALSE(successor->ReadValue("PFX"));
}

TEST_F(RegistryTest, ATransactionIsAllOrNothing) {
  auto hklm = Key::Open(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(hklm);
  {
    Transaction tx(*hklm);
    ASSERT_EQ(tx.status(), Status::Ok);
    // Belongs to the transaction because the new key shares the connection of `hklm`, on which
    // `tx` began.
    auto k = hklm->CreateSubkey("T\\A");
    ASSERT_TRUE(k);
    ASSERT_EQ(k->SetValue("v", "1"), Status::Ok);
    // Not committed: ends rolled back.
  }
  // Both T and T\A are gone: keys created on the way are undone along with the last one.
  EXPECT_FALSE(Key::Open(HKEY_LOCAL_MACHINE, "T"));
  {
    Transaction tx(*hklm);
    auto k = hklm->CreateSubkey("T\\A");
    ASSERT_TRUE(k);
    ASSERT_EQ(k->SetValue("v", "1"), Status::Ok);
    EXPECT_FALSE(Key::Open(HKEY_LOCAL_MACHINE, "T"));  // another connection sees nothing yet
    ASSERT_EQ(tx.Commit(), Status::Ok);
  }
  EXPECT_EQ(Key::Open(HKEY_LOCAL_MACHINE, "T\\A")->ReadValue("v"), "1");
}

TEST_F(RegistryTest, AWriterWaitsOnlyAsLongAsTheBusyTimeout) {
  settings::ScopedOverride shortWait(Toml(db, {}, "busy_timeout_ms = 50\n"));
  auto holder = Key::Create(HKEY_LOCAL_MACHINE, "Busy");
  ASSERT_TRUE(holder);
  // Holds the write lock until the end of the test, since it is never committed.
  Transaction tx(*holder);
  ASSERT_EQ(tx.status(), Status::Ok);
  auto other = Key::Open(HKEY_LOCAL_MACHINE, "Busy");
  ASSERT_TRUE(other);  // readers are not blocked
  // The write waits for the configured 50 ms and then gives up with Failed instead of blocking
  // until `tx` ends.
  EXPECT_EQ(other->SetValue("v", "1"), Status::Failed);
}

TEST_F(RegistryTest, ANewerDatabaseLayoutIsLeftAlone) {
  ASSERT_TRUE(Key::Create(HKEY_LOCAL_MACHINE, "K"));
  // Raises the layout number stored in the file from outside, as a newer program would; the open
  // below must then refuse the database.
  ASSERT_EQ(testing::Run("sqlite3 " + testing::ShellQuote(db.string()) + " 'PRAGMA user_version=2'")
                .exitCode,
            0);
  EXPECT_EQ(Key::Open(HKEY_LOCAL_MACHINE, "K").status(), Status::Failed);
}

TEST_F(RegistryTest, OpeningAnotherHandleKeepsTheLocksOfOpenOnes) {
  auto first = Key::Create(HKEY_LOCAL_MACHINE, "A");
  ASSERT_TRUE(first);
  ASSERT_EQ(first->SetValue("v", "1"), Status::Ok);
  // POSIX file locks belong to the process, and closing any descriptor of a file releases all that
  // the process holds on it. Opening a second handle must therefore not open and close the
  // database file on the side.
  auto second = Key::Open(HKEY_LOCAL_MACHINE, "A");
  ASSERT_TRUE(second);
  // While handles are open no other process may take the file out of WAL mode; if opening the
  // second handle had dropped the first one's locks, this would succeed and lose writes later.
  auto r =
      testing::Run("sqlite3 " + testing::ShellQuote(db.string()) + " 'PRAGMA journal_mode=DELETE'");
  // sqlite3 prints the mode now in force, so "delete" would mean that the switch went through.
  EXPECT_NE(r.output, "delete\n");
  EXPECT_EQ(second->SetValue("v", "2"), Status::Ok);
  EXPECT_EQ(first->ReadValue("v"), "2");
}

TEST_F(RegistryTest, AReplacedDatabaseFileIsOpenedAnew) {
  // The Key is a temporary that ends with this statement, so no handle is alive when the files are
  // removed.
  ASSERT_EQ(Key::Create(HKEY_LOCAL_MACHINE, "Old")->SetValue("v", "1"), Status::Ok);
  // Removing a file that is not there is no error, so side files that SQLite has already cleaned
  // up do no harm.
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(db.string() + suffix);
  auto fresh = Key::Create(HKEY_LOCAL_MACHINE, "New");
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->SetValue("v", "2"), Status::Ok);
  EXPECT_FALSE(Key::Open(HKEY_LOCAL_MACHINE, "Old"));
  EXPECT_EQ(Key::Open(HKEY_LOCAL_MACHINE, "New")->ReadValue("v"), "2");
  EXPECT_EQ(ModeOf(db), 0600u);
}

TEST_F(RegistryTest, AChildProcessWorksOnItsOwnConnection) {
  ASSERT_EQ(Key::Create(HKEY_LOCAL_MACHINE, "Parent")->SetValue("v", "p"), Status::Ok);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // An SQLite connection must not be carried across fork, so the child has to get one of its own
    // although the parent has already used this database.
    auto k = Key::Create(HKEY_LOCAL_MACHINE, "Child");
    // _exit skips destructors and exit handlers, so the child neither tears down its copy of the
    // fixture nor goes on to run further tests.
    _exit(k && k->SetValue("v", "c") == Status::Ok && Key::Open(HKEY_LOCAL_MACHINE, "Parent") ? 0
                                                                                              : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(Key::Open(HKEY_LOCAL_MACHINE, "Child")->ReadValue("v"), "c");
  // The parent writes again after the child has ended, to show that the child did not disturb the
  // parent's use of the file.
  ASSERT_EQ(Key::Create(HKEY_LOCAL_MACHINE, "Parent")->SetValue("v", "p2"), Status::Ok);
  auto r =
      testing::Run("sqlite3 " + testing::ShellQuote(db.string()) + " 'PRAGMA integrity_check'");
  EXPECT_EQ(r.output, "ok\n");
}

TEST_F(RegistryTest, TwoProcessesWritingAtOnceLoseNothing) {
  constexpr int kPerProcess = 150;
  pid_t children[2];
  for (int c = 0; c < 2; ++c) {
    children[c] = fork();
    ASSERT_GE(children[c], 0);
    if (children[c] == 0) {
      // Failures are counted, not asserted: a gtest failure recorded in a child never reaches the
      // parent, which sees only the exit status.
      int failures = 0;
      for (int i = 0; i < kPerProcess; ++i) {
        const std::string name = "P" + std::to_string(c) + "_" + std::to_string(i);
        auto k = Key::Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\VQTEMPKEY\\" + name);
        if (!k || k->SetValue("PFX", name) != Status::Ok) ++failures;
        // Both also rewrite one shared record.
        auto shared = Key::Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\VQTEMPKEY\\Shared");
        if (!shared || shared->SetValue("PFX", name) != Status::Ok) ++failures;
      }
      // Ends the child inside the loop; otherwise the first child would go on to fork one itself.
      _exit(failures == 0 ? 0 : 1);
    }
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  auto root = Key::Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\VQTEMPKEY");
  ASSERT_TRUE(root);
  auto names = root->Subkeys();
  ASSERT_TRUE(names);
  // 2 * 150 separate keys and the one shared key make 301.
  EXPECT_EQ(names->size(), 2u * kPerProcess + 1);
  for (const std::string& n : *names) {
    // Its data depends on which child wrote last, so there is no single value to expect.
    if (n == "Shared") continue;
    // Each record holds its own name, so a write that landed under the wrong key would show.
    EXPECT_EQ(root->OpenSubkey(n)->ReadValue("PFX"), n);
  }
  auto r =
      testing::Run("sqlite3 " + testing::ShellQuote(db.string()) + " 'PRAGMA integrity_check'");
  EXPECT_EQ(r.output, "ok\n");
}

}  // namespace
}  // namespace vq::registry
