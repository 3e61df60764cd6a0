/*
 * Tests the seal operations on a registry of the test's own, where SetUp first imports a PFX that
 * gives the record "Sealer". The tests follow a seal through refusal without a PFX, exact storage,
 * the overwrite question and deletion with its record. Scripted answers take the user's place, so
 * a test that needs a Yes sets it with Configure before the import.
 */
#include "store/seal_records.h"

#include "store/pfx_records.h"
#include "store/store_records.h"
#include "store/testing/store_fixture.h"

namespace vq::store {
namespace {

using testing::StoreTest;

class SealTest : public StoreTest {
 protected:
  void SetUp() override { ASSERT_EQ(Number(ImportPFXToReg(pfx, Pass())), 0); }
  std::string pfx = PfxText("s", Subject("/CN=Sealer"));
};

TEST_F(SealTest, ASealNeedsAPfxUnderItsCid) {
  EXPECT_EQ(Number(ImportSealToReg("Nobody", "seal")), -31);
  // WriteRegValue requires no PFX, so it can make a record that holds a seal alone; the import
  // must refuse that record although it exists.
  ASSERT_EQ(WriteRegValue("OnlySeal", ValueKind::Seal, "old"), StoreWrite::Ok);
  EXPECT_EQ(Number(ImportSealToReg("OnlySeal", "new")), -31);
  EXPECT_EQ(GetSealByCID("OnlySeal"), "old");
  EXPECT_FALSE(GetSealByCID("Nobody"));
  EXPECT_EQ(Number(ImportSealToReg("", "seal")), -31);
  EXPECT_FALSE(GetSealByCID("Sealer"));  // the record has no seal yet
}

TEST_F(SealTest, AnySealTextComesBackByteForByte) {
  const std::string seal =
      "R0lGODlh\r\nAQABAIAAAP///wAAACw=\n\"quoted\" \\ back\tslash 印章 \x01\x7F end";
  ASSERT_EQ(Number(ImportSealToReg("sealer", seal)), 0);  // the CID in any letter case
  EXPECT_EQ(GetSealByCID("SEALER"), seal);
  EXPECT_EQ(GetPFXByCID("Sealer"), pfx);  // the PFX is untouched
}

TEST_F(SealTest, ASecondSealAsksAndOnlyAYesReplacesIt) {
  const struct {
    const char* answers;
    int result;
    const char* kept;
  } cases[] = {
      {R"(["no"])", 1, "first"},
      {R"([])", 1, "first"},
      {R"(["yes"])", 0, "second"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answers);
    // Configure names the same registry.db again, so the record from SetUp stays and only the
    // answers change.
    Configure(c.answers);
    // This write puts "first" back without asking, which leaves the scripted answer for the
    // import.
    ASSERT_EQ(WriteRegValue("Sealer", ValueKind::Seal, "first"), StoreWrite::Ok);
    EXPECT_EQ(Number(ImportSealToReg("Sealer", "second")), c.result);
    EXPECT_EQ(GetSealByCID("Sealer"), c.kept);
  }
}

TEST_F(SealTest, TheSealGoesWithItsRecord) {
  ASSERT_EQ(Number(ImportSealToReg("Sealer", "seal")), 0);
  // A PFX re-import replaces only the PFX.
  Configure(R"(["yes"])");
  ASSERT_EQ(Number(ImportPFXToReg(pfx + "\n", Pass())), 0);
  EXPECT_EQ(GetSealByCID("Sealer"), "seal");
  ASSERT_EQ(Number(DeleteRegKeyByCID("Sealer")), 0);
  EXPECT_FALSE(GetSealByCID("Sealer"));
}

}  // namespace
}  // namespace vq::store
