// The credential store under kill -9: writer processes import, overwrite, delete and change the
// passwords of records until they are killed at a random moment; after each kill the database
// passes SQLite's integrity check and every record holds what one of the writers wrote whole (an
// imported text, or a re-encrypted PFX that opens with one of the passwords used), never a mix.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <random>
#include <set>
#include <thread>

#include "alglib/pkcs12.h"
#include "platform/crypto/pfx.h"
#include "store/pfx_password.h"
#include "store/pfx_records.h"
#include "store/seal_records.h"
#include "store/store_records.h"
#include "store/testing/store_fixture.h"

namespace vq::store {
namespace {

using testing::StoreTest;

class StoreCrashTest : public StoreTest {
 protected:
  void SetUp() override { ASSERT_TRUE(alglib::LoadPKCS12Table()); }
  void TearDown() override { alglib::FreePKCS12Table(); }
};

SecretString Local(const char* p) {
  return SecretString(std::string_view(p));
}
SecretU16 Wide(const char* p) {
  const std::string s(p);
  return SecretU16(std::u16string(s.begin(), s.end()));
}

// One writer's endless round on its own record and on the shared one.
[[noreturn]] void Write(int writer, const std::vector<std::string>& texts) {
  const std::string own = "Writer" + std::to_string(writer);
  for (unsigned round = 0;; ++round) {
    (void)ImportPFXToReg(texts[(writer + round) % texts.size()], Wide("pass"));  // own or shared
    (void)ImportSealToReg(own, "seal " + std::to_string(round));
    (void)ModifyPFXPassByCID(own, Local("pass"), Wide("pass"), Local("other"), Wide("other"));
    (void)ModifyPFXPassByCID(own, Local("other"), Wide("other"), Local("pass"), Wide("pass"));
    (void)ModifyPFXPassByCID("Shared", Local("pass"), Wide("pass"), Local("other"), Wide("other"));
    (void)ModifyPFXPassByCID("Shared", Local("other"), Wide("other"), Local("pass"), Wide("pass"));
    if (round % 3 == 2) (void)DeleteRegKeyByCID(own);
  }
}

TEST_F(StoreCrashTest, KilledWritersLeaveEveryRecordWhole) {
  constexpr int kWriters = 3, kKills = 6;
  std::vector<std::string> texts[kWriters];
  std::set<std::string> imported;
  const std::string shared = PfxText("shared", Subject("/CN=Shared"));
  for (int w = 0; w < kWriters; ++w) {
    const std::string cn = "Writer" + std::to_string(w);
    texts[w] = {PfxText(cn, Subject("/CN=" + cn)), shared};
    imported.insert(texts[w][0]);
  }
  imported.insert(shared);
  std::string answers = "[";
  for (int i = 0; i < 5000; ++i) answers += "\"yes\",";
  Configure(answers + "\"yes\"]");

  std::mt19937 rng(42);
  int recordsSeen = 0;
  for (int kill = 0; kill < kKills; ++kill) {
    SCOPED_TRACE(kill);
    pid_t writers[kWriters];
    for (int w = 0; w < kWriters; ++w) {
      writers[w] = fork();
      ASSERT_GE(writers[w], 0);
      if (writers[w] == 0) Write(w, texts[w]);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100 + rng() % 400));
    for (pid_t pid : writers) ::kill(pid, SIGKILL);
    for (pid_t pid : writers) {
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFSIGNALED(status)) << "a writer stopped by itself";
    }

    EXPECT_EQ(Sqlite("PRAGMA integrity_check"), "ok\n");
    auto all = GetAllCID();
    ASSERT_TRUE(all);
    std::string cids = *all;
    std::size_t start = 0;
    while (start < cids.size()) {
      const std::size_t end = std::min(cids.find('&', start), cids.size());
      const std::string cid = cids.substr(start, end - start);
      start = end + 1;
      SCOPED_TRACE(cid);
      const auto pfx = GetPFXByCID(cid);
      if (pfx) {
        ++recordsSeen;
        const Bytes blob = codec::Base64Decode(*pfx);
        const bool whole = imported.count(*pfx) != 0 ||
                           crypto::PFXVerifyPassword(blob, Wide("pass")) ||
                           crypto::PFXVerifyPassword(blob, Wide("other"));
        EXPECT_TRUE(whole) << "a PFX that none of the writers wrote";
      }
      if (const auto seal = GetSealByCID(cid)) {
        EXPECT_EQ(seal->rfind("seal ", 0), 0u) << *seal;
      }
    }
  }
  EXPECT_GT(recordsSeen, 0) << "the writers never got anything stored";
}

}  // namespace
}  // namespace vq::store
