#include "store/pfx_password.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>

#include "alglib/pkcs12.h"
#include "alglib/testing/pfx_checks.h"
#include "codec/base64.h"
#include "platform/crypto/pfx.h"
#include "platform/registry/registry.h"
#include "platform/settings/settings.h"
#include "platform/text/local_text.h"
#include "store/pfx_records.h"
#include "store/seal_records.h"
#include "store/store_records.h"
#include "tests/testing/fixtures.h"

namespace vq::store {
namespace {

using testing::MakePfx;
using testing::OpenPfxWithOpenssl;
using testing::PfxFixture;
using testing::PfxOptions;
using testing::TempDir;

// The arguments as the control object hands them on: local text and UTF-16 (ASCII here).
struct Password {
  explicit Password(const std::string& text)
      : local(text), wide(std::u16string(text.begin(), text.end())) {}
  SecretString local;
  SecretU16 wide;
};

std::string Settings(const TempDir& dir, const std::string& more = "") {
  return "[registry]\npath = \"" + (dir / "registry.db").string() +
         "\"\nbusy_timeout_ms = 50\n[dialog]\nmode = \"scripted\"\n" + more;
}

// Opens with our own PFX functions and with openssl; both must agree.
bool Opens(const TempDir& dir, const std::string& pfxText, const std::string& password) {
  const Bytes blob = codec::Base64Decode(pfxText);
  const bool ours = crypto::PFXVerifyPassword(blob, Password(password).wide) &&
                    crypto::PFXImportCertStore(blob, Password(password).wide, false).has_value();
  const bool openssl = OpenPfxWithOpenssl(dir, blob, password).opened;
  EXPECT_EQ(ours, openssl) << "the platform and openssl disagree";
  return ours && openssl;
}

PasswordChange Change(const std::string& pfxText, const std::string& oldPassword,
                      const std::string& newPassword) {
  return ModifyPFXPass(pfxText, Password(oldPassword).local, Password(oldPassword).wide,
                       Password(newPassword).local);
}

// The interface numbers of an optional code, as the member writes them.
std::optional<int> Numbers(std::optional<ResultCode> code) {
  if (!code) return std::nullopt;
  return Number(*code);
}

PasswordChangeByCID ChangeByCid(const std::string& cid, const std::string& oldPassword,
                                const std::string& newPassword) {
  const Password o(oldPassword), n(newPassword);
  return ModifyPFXPassByCID(cid, o.local, o.wide, n.local, n.wide);
}

class PfxPasswordTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(alglib::LoadPKCS12Table()); }
  void TearDown() override { alglib::FreePKCS12Table(); }

  PfxFixture Make(const std::string& name, PfxOptions options = {}) {
    options.password = "old";
    return MakePfx(dir_, name, options);
  }
  static std::string Text(const PfxFixture& f) { return codec::Base64Encode(f.pfx); }

  TempDir dir_;
  settings::ScopedOverride settings_{Settings(dir_)};
};

TEST_F(PfxPasswordTest, NewPasswordOpensAndOldIsRefused) {
  const struct {
    const char* name;
    PfxOptions::Protection protection;
    const char* newPassword;
  } cases[] = {
      {"modern", PfxOptions::Protection::Modern, "new"},
      {"rc2", PfxOptions::Protection::LegacyRc2, "new"},
      {"3des", PfxOptions::Protection::Legacy3Des, "new"},
      {"same password", PfxOptions::Protection::Modern, "old"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PfxOptions options;
    options.protection = c.protection;
    const auto fixture = Make(c.name, options);
    const PasswordChange change = Change(Text(fixture), "old", c.newPassword);
    ASSERT_TRUE(change.ok());
    EXPECT_EQ(Number(change.status()), 0);  // LastResultCode is left as it was
    EXPECT_NE(*change, Text(fixture));      // a new container, even for an equal password
    EXPECT_TRUE(Opens(dir_, *change, c.newPassword));
    if (std::string(c.newPassword) != "old") {
      EXPECT_FALSE(Opens(dir_, *change, "old"));
    }
  }
}

TEST_F(PfxPasswordTest, ChainIsReducedToTheKeyAndItsCertificate) {
  PfxOptions options;
  options.includeChain = true;
  options.friendlyName = "Signing key of Test Signer";
  const auto fixture = Make("chain", options);
  const PasswordChange change = Change(Text(fixture), "old", "new");
  ASSERT_TRUE(change.ok());
  const auto report = OpenPfxWithOpenssl(dir_, codec::Base64Decode(*change), "new");
  ASSERT_TRUE(report.opened);
  EXPECT_EQ(report.pem.find("friendlyName"), std::string::npos) << report.pem;
  EXPECT_EQ(report.certificates, 1);
  EXPECT_EQ(report.keys, 1);
  auto store =
      crypto::PFXImportCertStore(codec::Base64Decode(*change), Password("new").wide, false);
  ASSERT_TRUE(store);
  ASSERT_EQ(store->size(), 1u);
  const ByteSpan der = store->First()->Encoded();
  EXPECT_EQ(Bytes(der.begin(), der.end()), fixture.certDer);
  EXPECT_TRUE(store->First()->HasKeyLink());
}

TEST_F(PfxPasswordTest, FailuresCarryTheirOwnCodes) {
  const auto fixture = Make("p");
  const std::string text = Text(fixture);
  const std::string certificate = codec::Base64Encode(fixture.certDer);
  const std::string missingLibrary =
      "[alglib]\nfile = \"" + (dir_ / "nothing.so").string() + "\"\n";
  const std::string partialLibrary = std::string("[alglib]\nfile = \"") +
                                     VQ_FAKE_ALGLIB_CALLED_ONLY + "\"\npfx_profile = \"legacy\"\n";
  const struct {
    const char* name;
    std::string pfx, oldPassword, newPassword;
    std::string settings;
    int code;
  } cases[] = {
      // The member refuses arguments that are empty by bytes; a text that converted to nothing
      // goes on to the step that needs it.
      {"PFX text converted to nothing", "", "old", "new", "", -20},
      {"old password converted to nothing", text, "", "new", "", -12},
      {"not a PFX", certificate, "old", "new", "", -20},
      {"not Base64 of anything", "!!!!", "old", "new", "", -20},
      {"wrong old password", text, "Old", "new", "", -12},
      {"no algorithm library", text, "old", "new", missingLibrary, -21},
      {"library cannot build the container", text, "old", "new", partialLibrary, -26},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    settings::ScopedOverride settings(Settings(dir_, c.settings));
    alglib::LoadPKCS12Table();
    const PasswordChange change = Change(c.pfx, c.oldPassword, c.newPassword);
    EXPECT_FALSE(change.ok());
    EXPECT_EQ(Number(change.status()), c.code);
  }
}

class PfxPasswordByCidTest : public PfxPasswordTest {
 protected:
  // Stores the fixture's PFX (password "old") and a seal beside it.
  std::string Store(const PfxFixture& fixture, const std::string& seal = "the seal") {
    EXPECT_EQ(Number(ImportPFXToReg(Text(fixture), Password("old").wide)), 0);
    auto store = crypto::PFXImportCertStore(fixture.pfx, Password("old").wide, false);
    std::string cid = *GetCIDFromCert(*store->First());
    if (!seal.empty()) {
      EXPECT_EQ(Number(ImportSealToReg(cid, seal)), 0);
    }
    return cid;
  }
};

TEST_F(PfxPasswordByCidTest, ReplacesThePfxAndKeepsTheSealWithoutAsking) {
  settings::ScopedOverride declineAnything(Settings(dir_, "answers = [\"no\"]\n"));
  const std::string cid = Store(Make("p"));
  ASSERT_EQ(cid, "Test Signer");

  const PasswordChangeByCID change = ChangeByCid(cid, "old", "new");
  EXPECT_EQ(Number(change.iSuccess), 0);  // a question would have been answered No
  EXPECT_FALSE(change.lastResultCode);
  const auto stored = GetPFXByCID(cid);
  ASSERT_TRUE(stored);
  EXPECT_TRUE(Opens(dir_, *stored, "new"));
  EXPECT_FALSE(Opens(dir_, *stored, "old"));
  EXPECT_EQ(GetSealByCID(cid), "the seal");

  // The CID is found without regard to case, as every store member finds it.
  EXPECT_EQ(Number(ChangeByCid("test signer", "new", "newer").iSuccess), 0);
  EXPECT_TRUE(Opens(dir_, *GetPFXByCID(cid), "newer"));
  EXPECT_EQ(GetAllCID(), "Test Signer");
}

TEST_F(PfxPasswordByCidTest, NothingStoredChangesWhenAStepFails) {
  const std::string cid = Store(Make("p"));
  const std::string before = *GetPFXByCID(cid);

  struct Case {
    const char* name;
    std::function<PasswordChangeByCID()> run;
    int iSuccess;
    std::optional<int> lastResultCode;
  };
  const Case cases[] = {
      {"wrong old password", [&] { return ChangeByCid(cid, "wrong", "new"); }, -26, -12},
      {"no such CID", [&] { return ChangeByCid("Nobody", "old", "new"); }, -29, std::nullopt},
      {"CID converted to nothing", [&] { return ChangeByCid("", "old", "new"); }, -29,
       std::nullopt},
      {"the write fails",
       [&] {
         // Another writer holds the registry past the busy timeout.
         auto other = registry::Key::Open(registry::HKEY_LOCAL_MACHINE);
         registry::Transaction hold(*other);
         EXPECT_EQ(hold.status(), registry::Status::Ok);
         return ChangeByCid(cid, "old", "new");
       },
       -30, std::nullopt},
      {"the platform refuses the new container",
       [&] {
         // GBK has no emoji: in the library's local text the new password holds "?" instead,
         // so the container does not open with the password the caller gave.
         settings::ScopedOverride gbk("codepage = \"GBK\"\n" + Settings(dir_));
         const Password o("old");
         const std::u16string wide = u"n\U0001F600w";
         return ModifyPFXPassByCID(cid, o.local, o.wide, text::WideToLocalSecret(wide),
                                   SecretU16(wide));
       },
       -12, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PasswordChangeByCID change = c.run();
    EXPECT_EQ(Number(change.iSuccess), c.iSuccess);
    EXPECT_EQ(Numbers(change.lastResultCode), c.lastResultCode);
    EXPECT_EQ(GetPFXByCID(cid), before);
    EXPECT_EQ(GetSealByCID(cid), "the seal");
  }
}

TEST_F(PfxPasswordByCidTest, RecordWithoutPfxGivesMinus29) {
  const std::string cid = Store(Make("p"));
  ASSERT_EQ(DeleteRegValue(cid, ValueKind::Pfx), registry::Status::Ok);
  EXPECT_EQ(Number(ChangeByCid(cid, "old", "new").iSuccess), -29);
  EXPECT_EQ(GetSealByCID(cid), "the seal");
}

TEST_F(PfxPasswordByCidTest, PfxStoredUnderTheCaMovesToTheKeyCertificatesRecord) {
  PfxOptions options;
  options.includeChain = true;
  options.keyCertSecond = true;  // the CA certificate first: the record is named after it
  const auto fixture = Make("chain", options);
  const std::string caCid = Store(fixture, "ca seal");
  ASSERT_EQ(caCid, "Test CA");

  // The key certificate's record already holds a PFX: the user is asked, and No keeps all.
  const auto other = Make("other");
  ASSERT_EQ(Number(ImportPFXToReg(Text(other), Password("old").wide)), 0);
  const std::string otherBefore = *GetPFXByCID("Test Signer");
  {
    settings::ScopedOverride no(Settings(dir_, "answers = [\"no\"]\n"));
    EXPECT_EQ(Number(ChangeByCid(caCid, "old", "new").iSuccess), 1);
    EXPECT_EQ(GetPFXByCID(caCid), Text(fixture));
    EXPECT_EQ(GetPFXByCID("Test Signer"), otherBefore);
  }
  {
    settings::ScopedOverride yes(Settings(dir_, "answers = [\"yes\"]\n"));
    EXPECT_EQ(Number(ChangeByCid(caCid, "old", "new").iSuccess), 0);
  }
  EXPECT_FALSE(GetPFXByCID(caCid));
  EXPECT_EQ(GetSealByCID(caCid), "ca seal");
  const auto moved = GetPFXByCID("Test Signer");
  ASSERT_TRUE(moved);
  EXPECT_TRUE(Opens(dir_, *moved, "new"));
}

}  // namespace
}  // namespace vq::store

namespace vq::store {
namespace {

// Two processes change one stored PFX at the same moment, from the same old password to two
// new ones: exactly one of them succeeds, the other fails as if its old password were wrong, and
// the stored PFX opens with the winner's new password (never with the loser's, never with the
// old). Bounded: a few trials, each two short-lived children waited for by PID.
TEST_F(PfxPasswordByCidTest, TwoProcessesChangingOnePfxAtOnceNeverBothWin) {
  constexpr int kTrials = 4;
  const PfxFixture fixture = Make("raced", PfxOptions{.subject = "/CN=Raced"});
  for (int trial = 0; trial < kTrials; ++trial) {
    SCOPED_TRACE(trial);
    (void)DeleteRegKeyByCID("Raced");
    const std::string cid = Store(fixture, "");
    int pipes[2][2];
    pid_t children[2];
    const char* newPasswords[2] = {"newA", "newB"};
    // Both children wait on one byte, so that their changes start together.
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    for (int c = 0; c < 2; ++c) {
      ASSERT_EQ(pipe(pipes[c]), 0);
      children[c] = fork();
      ASSERT_GE(children[c], 0);
      if (children[c] == 0) {
        char b = 0;
        if (read(go[0], &b, 1) != 1) _exit(3);
        const PasswordChangeByCID r = ChangeByCid(cid, "old", newPasswords[c]);
        const int answer[2] = {Number(r.iSuccess),
                               Number(r.lastResultCode.value_or(ResultCode::Ok))};
        _exit(write(pipes[c][1], answer, sizeof answer) == sizeof answer ? 0 : 4);
      }
      close(pipes[c][1]);
    }
    close(go[0]);
    ASSERT_EQ(write(go[1], "gg", 2), 2);
    close(go[1]);
    int answers[2][2] = {};
    for (int c = 0; c < 2; ++c) {
      int status = 0;
      ASSERT_EQ(waitpid(children[c], &status, 0), children[c]);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      ASSERT_EQ(read(pipes[c][0], answers[c], sizeof answers[c]), ssize_t{sizeof answers[c]});
      close(pipes[c][0]);
    }
    const int winners = (answers[0][0] == 0) + (answers[1][0] == 0);
    ASSERT_EQ(winners, 1) << answers[0][0] << " " << answers[1][0];
    const int winner = answers[0][0] == 0 ? 0 : 1;
    const int loser = 1 - winner;
    EXPECT_EQ(answers[loser][0], -26);  // as a wrong old password ends the change
    EXPECT_EQ(answers[loser][1], -12);  // its inner code: the password does not open the PFX
    const auto stored = GetPFXByCID(cid);
    ASSERT_TRUE(stored);
    EXPECT_TRUE(Opens(dir_, *stored, newPasswords[winner]));
    EXPECT_FALSE(Opens(dir_, *stored, newPasswords[loser]));
  }
}

}  // namespace
}  // namespace vq::store
