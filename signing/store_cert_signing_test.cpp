/*
 * Drives SignWithStoreCert with generated certificates imported into NSS databases in temporary
 * directories. A settings override names the database and the emulated machine, so both the store
 * and the identity that the call compares come from the text that Settings builds. The override
 * has to stay alive until the call returns. Refused cases are checked by the false result alone,
 * while the signed ones of the exact-match test are also taken apart and verified.
 */
#include "signing/store_cert_signing.h"

#include <gtest/gtest.h>

#include "platform/settings/settings.h"
#include "tests/testing/fixtures.h"
#include "tests/testing/nss_database.h"

namespace vq::signing {
namespace {

using testing::MakePfx;
using testing::NssDatabase;
using testing::PfxFixture;
using testing::TempDir;

constexpr const char* kCompanyIssuer = "/C=CN/O=北京贝摩科技有限公司/CN=Root";
constexpr const char* kCompanyCnIssuer = "/CN=北京贝摩科技有限公司";

// The personal store is `db`; the machine identity is the emulated drive's serial when there is
// one, else the computer name.
std::string Settings(const NssDatabase& db, const std::string& computerName,
                     const std::string& serial = "") {
  std::string toml = "[personal_store]\nnssdb = \"" + db.Location() +
                     "\"\n[drives]\nbackend = \"emulated\"\ncomputer_name = \"" + computerName +
                     "\"\n";
  // This has to come last: in TOML, keys after a table header belong to that table, so
  // computer_name must be written while [drives] is still the open one.
  if (!serial.empty()) toml += "[[drives.emulated]]\nserial = \"" + serial + "\"\n";
  return toml;
}

TEST(SignWithStoreCert, OnlyTheFirstCertificateOfTheIssuerIsTried) {
  TempDir dir;
  const PfxFixture elsewhere = MakePfx(
      dir, "a", {.subject = "/CN=Elsewhere/SN=OTHER-HOST", .issuerSubject = kCompanyIssuer});
  // One issuer has the company text in O and the other in CN. Both match the issuer search, so
  // import order alone decides which certificate is found.
  const PfxFixture here =
      MakePfx(dir, "b", {.subject = "/CN=Here/SN=EMU-HOST", .issuerSubject = kCompanyCnIssuer});
  struct Case {
    const char* what;
    std::vector<const PfxFixture*> order;
    bool signs;
  };
  const Case cases[] = {
      {"the first is bound to another machine", {&elsewhere, &here}, false},
      {"the first is bound to this one", {&here, &elsewhere}, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The counter gives each case a new database (db0, db1), so certificates of the first case
    // cannot affect which one the second finds.
    NssDatabase db(dir / ("db" + std::to_string(n++)));
    for (const auto* f : c.order) db.Import(*f);
    settings::ScopedOverride o(Settings(db, "EMU-HOST"));
    SignatureArea area;
    EXPECT_EQ(SignWithStoreCert("Rand:123", area), c.signs);
  }
}

TEST(SignWithStoreCert, TheBindingAttributeMustEqualTheIdentityExactly) {
  struct Case {
    const char* what;
    std::string subject;
    std::string issuer;
    std::string computerName;
    std::string serial;
    bool signs;
  };
  // Apart from the last row, the issuer matches, so the outcome hangs on the SN text and the
  // identity. With a serial given, the identity is the serial and not the computer name, which is
  // why WD-7 without its blanks is refused. In the row with no identity and no attribute both
  // texts would be empty and therefore equal, yet it must not sign.
  const Case cases[] = {
      {"bound to the computer name", "/CN=Here/SN=EMU-HOST", kCompanyIssuer, "EMU-HOST", "", true},
      {"bound to the disk serial, blanks and all", "/CN=Here/SN=  WD-7 ", kCompanyCnIssuer,
       "EMU-HOST", "  WD-7 ", true},
      {"letter case differs", "/CN=Here/SN=emu-host", kCompanyIssuer, "EMU-HOST", "", false},
      {"a blank more", "/CN=Here/SN=EMU-HOST ", kCompanyIssuer, "EMU-HOST", "", false},
      {"blanks of the serial left off", "/CN=Here/SN=WD-7", kCompanyIssuer, "EMU-HOST", "  WD-7 ",
       false},
      {"no binding attribute", "/CN=Here", kCompanyIssuer, "EMU-HOST", "", false},
      {"no identity at all, no binding attribute", "/CN=Here", kCompanyIssuer, "", "", false},
      {"another issuer", "/CN=Here/SN=EMU-HOST", "/O=Some Other Company/CN=Root", "EMU-HOST", "",
       false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    NssDatabase db(dir / "db");
    db.Import(
        MakePfx(dir, "k" + std::to_string(n++), {.subject = c.subject, .issuerSubject = c.issuer}));
    settings::ScopedOverride o(Settings(db, c.computerName, c.serial));
    SignatureArea area;
    // The byte 0xB1 cannot start a UTF-8 character, so the content check below also shows that the
    // text is signed byte for byte, without recoding.
    const std::string text = "Rand:\xB1\xB1 42";
    ASSERT_EQ(SignWithStoreCert(text, area), c.signs);
    if (!c.signs) continue;
    ASSERT_LT(area.count, kSignatureAreaSize);
    auto report = testing::InspectSignedMessage(dir, area.used());
    EXPECT_TRUE(report.verified) << report.diagnostics;
    EXPECT_EQ(report.content, text);  // the bare layout: the signed message alone
    EXPECT_TRUE(report.digestIsMd5);
    EXPECT_FALSE(report.hasSignedAttributes);
    EXPECT_EQ(report.certificateCount, 1);
  }
}

TEST(SignWithStoreCert, FailsWithoutAStoreAndWhenTheMessageDoesNotFit) {
  TempDir dir;
  {
    NssDatabase db(dir / "db");
    // The path "none" is never created, so opening the store fails. The inner block ends this
    // override before the next one begins.
    settings::ScopedOverride o("[personal_store]\nnssdb = \"sql:" + (dir / "none").string() +
                               "\"\n[drives]\nbackend = \"emulated\"\ncomputer_name = \"H\"\n");
    SignatureArea area;
    EXPECT_FALSE(SignWithStoreCert("Rand:1", area));
  }
  NssDatabase db(dir / "db2");
  db.Import(MakePfx(dir, "k", {.subject = "/CN=Here/SN=H", .issuerSubject = kCompanyIssuer}));
  settings::ScopedOverride o(Settings(db, "H"));
  SignatureArea area;
  // The text alone is as long as the whole area, which leaves no room for the signature and
  // certificate around it.
  EXPECT_FALSE(SignWithStoreCert(std::string(kSignatureAreaSize, 'x'), area));
  // On entry count limits the room: the call uses the smaller of count and the buffer size, here
  // 100 bytes.
  area.count = 100;  // less room than the area has
  EXPECT_FALSE(SignWithStoreCert("Rand:1", area));
  // A failed call leaves count as it was, so the 100 would still apply and has to be raised before
  // the retry.
  area.count = kSignatureAreaSize;
  EXPECT_TRUE(SignWithStoreCert("Rand:1", area));
}

}  // namespace
}  // namespace vq::signing
