/*
 * Checks SignWithStoredPFX from the stored record to the finished message. The fixture points the
 * registry at a file in its own temporary directory, so a test starts with no records and adds
 * what it needs through Store or WriteRegValue. The signing call then finds the record by CID,
 * decodes its text and opens the PFX with the password given.
 */
#include "signing/stored_pfx_signing.h"

#include <gtest/gtest.h>

#include "codec/base64.h"
#include "platform/registry/registry.h"
#include "platform/settings/settings.h"
#include "signing/output_forms.h"
#include "store/pfx_records.h"
#include "store/store_records.h"
#include "tests/testing/fixtures.h"

namespace vq::signing {
namespace {

using testing::TempDir;

class StoredPfxSigning : public ::testing::Test {
 protected:
  // Members are built in declaration order and destroyed in reverse, so the directory exists
  // before the settings name a file in it and outlives them.
  TempDir dir;
  settings::ScopedOverride config{"[registry]\npath = \"" + (dir / "registry.db").string() +
                                  "\"\n[dialog]\nmode = \"none\"\n"};

  // Stores `pfxText` under the CID its certificate names.
  void Store(const std::string& pfxText) {
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(Number(store::ImportPFXToReg(pfxText, SecretU16(u"pass"))), 0);
  }
};

TEST_F(StoredPfxSigning, SignsWithTheStoredPfxAndOpensslVerifies) {
  testing::PfxFixture f = testing::MakePfx(dir, "s");
  // Stored with line breaks: the lenient decoder skips them.
  std::string text = codec::Base64Encode(f.pfx);
  // The step is 64 characters plus the two just inserted: breaks go in at 64, then at 130, which
  // is 64 + 2 + 64. The size is read again each round because the text grows.
  for (std::size_t i = 64; i < text.size(); i += 66) text.insert(i, "\r\n");
  Store(text);
  const std::string input = "Rand:12345User:张三";
  // The CID is matched without regard to case, but the signer name in the area keeps the
  // certificate's own spelling.
  for (const char* cid : {"Test Signer", "test SIGNER"}) {
    SCOPED_TRACE(cid);
    SignatureArea area;
    ASSERT_TRUE(SignWithStoredPFX(input, cid, SecretString("pass"), area));
    auto parts = SplitNamedArea(area);
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->signerName, "Test Signer");
    auto report = testing::InspectSignedMessage(dir, parts->message);
    EXPECT_TRUE(report.verified) << report.diagnostics;
    EXPECT_EQ(report.content, input);
    EXPECT_TRUE(report.digestIsMd5);
    EXPECT_EQ(report.certificateCount, 1);
  }
}

TEST_F(StoredPfxSigning, EveryMissingOrBadRecordIsAPlainFailure) {
  SignatureArea area;
  EXPECT_FALSE(SignWithStoredPFX("x", "Test Signer", SecretString("pass"), area));  // no root
  Store(codec::Base64Encode(testing::MakePfx(dir, "t").pfx));
  EXPECT_FALSE(SignWithStoredPFX("x", "Nobody", SecretString("pass"), area));
  EXPECT_FALSE(SignWithStoredPFX("x", "Test Signer", SecretString("wrong"), area));
  EXPECT_FALSE(SignWithStoredPFX("x", "", SecretString("pass"), area));
  // A record with a seal and no PFX, and one whose text is no PFX.
  ASSERT_EQ(store::WriteRegValue("SealOnly", store::ValueKind::Seal, "seal"),
            store::StoreWrite::Ok);
  EXPECT_FALSE(SignWithStoredPFX("x", "SealOnly", SecretString("pass"), area));
  ASSERT_EQ(store::WriteRegValue("Junk", store::ValueKind::Pfx, "bm90IGEgcGZ4"),
            store::StoreWrite::Ok);
  EXPECT_FALSE(SignWithStoredPFX("x", "Junk", SecretString("pass"), area));
}

}  // namespace
}  // namespace vq::signing
