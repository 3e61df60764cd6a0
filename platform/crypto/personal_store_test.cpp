/*
 * Runs the personal store against NSS databases made on the spot in temporary directories. The
 * tests point the `personal_store.nssdb` setting at such a database for one scope, open "MY",
 * search by issuer text and sign through the certificate found. The fixture supplies a database of
 * three certificates, while tests that need a password, an empty database or a changed home build
 * their own. NSS state belongs to the whole process, so stores and certificates must be gone
 * before a test checks whether NSS is still initialised.
 */
#include "platform/crypto/personal_store.h"

#include <cert.h>
#include <gtest/gtest.h>
#include <nss.h>
#include <pk11pub.h>

#include <thread>

#include "platform/crypto/sign_message.h"
#include "platform/settings/settings.h"
#include "tests/testing/fixtures.h"
#include "tests/testing/nss_database.h"

namespace vq::crypto {
namespace {

using testing::MakePfx;
using testing::NssDatabase;
using testing::PfxFixture;
using testing::TempDir;

constexpr std::u16string_view kIssuerText = u"北京贝摩科技有限公司";

// The location goes between the quotes unescaped, so it must hold no quote or backslash. The
// closing line break lets a caller append another section.
std::string StoreSettings(const std::string& nssdb) {
  return "[personal_store]\nnssdb = \"" + nssdb + "\"\n";
}

std::optional<SystemStore> OpenMy() {
  return SystemStore::Open(CERT_SYSTEM_STORE_CURRENT_USER, u"MY");
}

// Passes both encodings, though FindCertificate tests only the X509_ASN_ENCODING bit.
std::optional<Certificate> FindByIssuer(const SystemStore& store, std::u16string_view text) {
  return store.FindCertificate(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, CERT_FIND_ISSUER_STR_W,
                               text);
}

// `count` goes in as the buffer's capacity and comes back as the message's length, to which the
// buffer is then cut.
Bytes SignedBy(const Certificate& cert, std::string_view text) {
  Bytes out(10000);
  std::size_t count = out.size();
  EXPECT_TRUE(SignMessage(cert, AsBytes(text), out, count));
  out.resize(count);
  return out;
}

// Three certificates in the order they were added: another issuer, then two of the company, one
// named in O= and one in CN= of the issuer.
class PersonalStoreTest : public ::testing::Test {
 protected:
  // The import order matters: a search by the shared issuer text has to pass over `other_` and
  // stop at `byOrg_`, though `byCn_` matches as well.
  void SetUp() override {
    other_ = MakePfx(dir_, "other", {.subject = "/CN=Other User", .issuerSubject = "/CN=Other CA"});
    byOrg_ = MakePfx(dir_, "org",
                     {.subject = "/CN=Org User/SN=HOST-A",
                      .issuerSubject = "/C=CN/O=北京贝摩科技有限公司/CN=Root"});
    byCn_ =
        MakePfx(dir_, "cn",
                {.subject = "/CN=Cn User/SN=HOST-B", .issuerSubject = "/CN=北京贝摩科技有限公司"});
    for (const auto* f : {&other_, &byOrg_, &byCn_}) db_.Import(*f);
  }
  // Must stay ahead of `db_`, whose initialiser uses it; the directory also outlives the database
  // object on destruction.
  TempDir dir_;
  NssDatabase db_{dir_ / "nssdb"};
  PfxFixture other_, byOrg_, byCn_;
};

TEST_F(PersonalStoreTest, FirstCertificateWhoseIssuerHoldsTheText) {
  settings::ScopedOverride o(StoreSettings(db_.Location()));
  auto store = OpenMy();
  ASSERT_TRUE(store);
  struct Case {
    std::u16string_view text;
    const PfxFixture* found;
  };
  // The issuer of `byOrg_` reads as its C, O and CN values joined by ", ". The text with a
  // trailing space fails on both company certificates: in one a comma follows the name, in the
  // other nothing does.
  const Case cases[] = {
      {kIssuerText, &byOrg_},
      {u"CN, 北京贝摩科技有限公司, rOOT", &byOrg_},  // the whole simple-name form, any case
      {u"other ca", &other_},
      {u"", &other_},
      {u"北京贝摩科技有限公司 ", nullptr},
      {u"O=北京", nullptr},  // values only: no attribute names
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
    auto cert = FindByIssuer(*store, c.text);
    if (c.found == nullptr) {
      EXPECT_FALSE(cert);
      continue;
    }
    ASSERT_TRUE(cert);
    const ByteSpan der = cert->Encoded();
    EXPECT_EQ(Bytes(der.begin(), der.end()), c.found->certDer);
    // FindCertificate attaches the signer without looking up the private key, so this shows the
    // link, not that signing works.
    EXPECT_TRUE(cert->HasKeyLink());
  }
  EXPECT_FALSE(store->FindCertificate(X509_ASN_ENCODING, 0x10007, kIssuerText));  // other finds
}

// The signer shares ownership of the open database, so it can still reach the key after the store
// object is destroyed.
TEST_F(PersonalStoreTest, FoundCertificateSignsWithTheDatabaseKey) {
  settings::ScopedOverride o(StoreSettings(db_.Location()));
  std::optional<Certificate> cert;
  {
    auto store = OpenMy();
    ASSERT_TRUE(store);
    cert = FindByIssuer(*store, kIssuerText);
  }  // the store is closed; the certificate keeps its database open
  ASSERT_TRUE(cert);
  auto report = testing::InspectSignedMessage(dir_, SignedBy(*cert, "Rand:123"));
  EXPECT_TRUE(report.verified) << report.diagnostics;
  EXPECT_EQ(report.content, "Rand:123");
  EXPECT_TRUE(report.digestIsMd5);
  EXPECT_FALSE(report.hasSignedAttributes);
  EXPECT_EQ(report.certificateCount, 1);
}

// Each round drops its certificate and store at the end, so databases close on one thread while
// others open, list or sign. This exercises the process-wide NSS lock.
TEST_F(PersonalStoreTest, StoresOpenFindAndSignOnManyThreads) {
  settings::ScopedOverride o(StoreSettings(db_.Location()));
  constexpr int kThreads = 6;
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  std::atomic<int> signedCount{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 4; ++i) {
        auto store = OpenMy();
        if (!store) continue;
        auto cert = FindByIssuer(*store, kIssuerText);
        Bytes out(10000);
        std::size_t count = out.size();
        if (cert && SignMessage(*cert, AsBytes("x"), out, count)) ++signedCount;
      }
    });
  }
  for (auto& t : threads) t.join();
  // 6 threads of 4 rounds give 24; a failed open, search or signature in any round leaves the
  // count short.
  EXPECT_EQ(signedCount, 24);
}

TEST(PersonalStore, DatabasePasswordIsAskedWhenTheKeyIsUsed) {
  TempDir dir;
  NssDatabase db(dir / "db", "s3cret pass");
  db.Import(MakePfx(dir, "k", {.issuerSubject = "/O=北京贝摩科技有限公司"}));
  struct Case {
    const char* pins;
    bool signs;
  };
  // Each case opens the store afresh and scripts its own answers. Signing fails both when no
  // password is scripted and when NSS rejects the one given.
  for (const Case& c :
       {Case{"[]", false}, Case{"[\"wrong\"]", false}, Case{"[\"s3cret pass\"]", true}}) {
    SCOPED_TRACE(c.pins);
    settings::ScopedOverride o(StoreSettings(db.Location()) +
                               "[dialog]\nmode = \"scripted\"\npins = " + c.pins + "\n");
    auto store = OpenMy();
    ASSERT_TRUE(store);
    auto cert = FindByIssuer(*store, kIssuerText);  // the certificates need no password
    ASSERT_TRUE(cert);
    Bytes out(10000);
    std::size_t count = out.size();
    EXPECT_EQ(SignMessage(*cert, AsBytes("Rand:1"), out, count), c.signs);
  }
}

TEST_F(PersonalStoreTest, LeavesAnotherNssUserOfTheProcessAlone) {
  TempDir otherDir;
  NssDatabase otherDb(otherDir / "db");
  otherDb.Import(other_);
  // Stands for a host program that initialised NSS first, with its own database, and holds its
  // context throughout the store's life.
  NSSInitContext* host = NSS_InitContext(otherDb.Location().c_str(), "", "", "", nullptr,
                                         NSS_INIT_READONLY | NSS_INIT_NOROOTINIT);
  ASSERT_NE(host, nullptr);
  // Counts what the host's own key slot lists. The store's three certificates sit in a separate
  // token, so the count must stay at the one imported into `otherDb`.
  auto hostCertificates = [] {
    PK11SlotInfo* slot = PK11_GetInternalKeySlot();
    CERTCertList* list = PK11_ListCertsInSlot(slot);
    PK11_FreeSlot(slot);
    int n = 0;
    for (auto* node = CERT_LIST_HEAD(list); !CERT_LIST_END(node, list); node = CERT_LIST_NEXT(node))
      ++n;
    CERT_DestroyCertList(list);
    return n;
  };
  {
    // The inner scope destroys the certificate and the store before the checks below; the last
    // owner closes the token, then shuts down the store's NSS context.
    settings::ScopedOverride o(StoreSettings(db_.Location()));
    auto store = OpenMy();
    ASSERT_TRUE(store);
    auto cert = FindByIssuer(*store, kIssuerText);
    ASSERT_TRUE(cert);
    SignedBy(*cert, "Rand:1");
  }
  EXPECT_TRUE(NSS_IsInitialized());
  EXPECT_EQ(hostCertificates(), 1);
  EXPECT_EQ(NSS_ShutdownContext(host), SECSuccess);
  // The host's context was the last one, so a context leaked by the store would show here.
  EXPECT_FALSE(NSS_IsInitialized());

  // Alone in the process, the store leaves NSS as it found it: not initialised.
  settings::ScopedOverride o(StoreSettings(db_.Location()));
  // The temporary store is destroyed at the end of this statement, before the next line looks at
  // NSS.
  EXPECT_TRUE(OpenMy());
  EXPECT_FALSE(NSS_IsInitialized());
}

TEST(PersonalStore, OnlyTheUsersPersonalStoreAndOnlyWhenItsDatabaseIsThere) {
  TempDir dir;
  NssDatabase db(dir / "db");
  std::filesystem::create_directories(dir / "empty");
  struct Case {
    std::string nssdb;
    std::uint32_t flags;
    std::u16string_view name;
    bool opens;
  };
  // Only the location bits of the flags count: 0x10000 | 0x8000 masked with 0x00FF0000 is still
  // 0x10000, whereas 0x20000 is refused. A plain directory without "sql:" opens too. The "missing"
  // path fails the directory check, but "empty" passes it and fails only when NSS finds no
  // database there.
  const Case cases[] = {
      {db.Location(), CERT_SYSTEM_STORE_CURRENT_USER, u"MY", true},
      {db.directory().string(), CERT_SYSTEM_STORE_CURRENT_USER, u"my", true},
      {db.Location(), CERT_SYSTEM_STORE_CURRENT_USER, u"ROOT", false},
      {db.Location(), 0x20000, u"MY", false},  // the local machine's stores
      {db.Location(), CERT_SYSTEM_STORE_CURRENT_USER | 0x8000, u"MY", true},  // read-only flag
      {"sql:" + (dir / "missing").string(), CERT_SYSTEM_STORE_CURRENT_USER, u"MY", false},
      {"sql:" + (dir / "empty").string(), CERT_SYSTEM_STORE_CURRENT_USER, u"MY", false},
      {"", CERT_SYSTEM_STORE_CURRENT_USER, u"MY", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nssdb);
    settings::ScopedOverride o(StoreSettings(c.nssdb));
    auto store = SystemStore::Open(c.flags, c.name);
    EXPECT_EQ(store.has_value(), c.opens);
    if (store) {
      EXPECT_FALSE(FindByIssuer(*store, u""));  // an empty database
    }
  }
}

TEST(PersonalStore, DefaultIsTheBrowsersDatabaseInTheHome) {
  TempDir home;
  const char* old = std::getenv("HOME");
  // Copied into a string because the setenv below may invalidate the pointer from getenv.
  const std::string saved = old ? old : "";
  setenv("HOME", home.path().c_str(), 1);
  settings::ScopedOverride o("");
  // Expectations rather than assertions, so a failure still reaches the line that restores HOME.
  EXPECT_FALSE(OpenMy());
  NssDatabase db(home / ".pki" / "nssdb");
  EXPECT_TRUE(OpenMy());
  setenv("HOME", saved.c_str(), 1);
}

TEST(PersonalStore, CaseInsensitiveContains) {
  struct Case {
    std::u16string_view text, part;
    bool contains;
  };
  // Folding works on code points, so U+1D400, a surrogate pair in UTF-16, is compared as one unit.
  // The six-character text cannot hold the ten-character part, though it is a prefix of it.
  const Case cases[] = {
      {u"Beijing Bemo, CN", u"BEMO", true},
      {u"Société Générale", u"SOCIÉTÉ", true},
      {u"ОБЩЕСТВО", u"общество", true},
      {u"北京贝摩科技有限公司, Root", u"北京贝摩科技有限公司", true},
      {u"北京贝摩科技", u"北京贝摩科技有限公司", false},
      {u"\U0001D400 x", u"\U0001D400", true},
      {u"abc", u"", true},
      {u"", u"a", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.part.begin(), c.part.end()));
    EXPECT_EQ(ContainsIgnoringCase(c.text, c.part), c.contains);
  }
}

}  // namespace
}  // namespace vq::crypto
