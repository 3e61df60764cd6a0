/*
 * Checks the certificate-information text by importing a PFX and asking for its report by CID. The
 * import names the record after the certificate's subject, so the CIDs used here follow from the
 * subjects chosen and not from the label passed to PfxText. The password is needed twice, at
 * import and again for the report.
 */
#include "store/cert_info.h"

#include <cstdlib>

#include "store/pfx_records.h"
#include "store/seal_records.h"
#include "store/store_records.h"
#include "store/testing/store_fixture.h"

namespace vq::store {
namespace {

using testing::StoreTest;

vq::testing::PfxOptions Validity(const std::string& subject, const std::string& from,
                                 const std::string& to) {
  vq::testing::PfxOptions o;
  o.subject = subject;
  o.notBefore = from;
  o.notAfter = to;
  return o;
}

TEST_F(StoreTest, DatesAreUtcCalendarDatesWithoutLeadingZeros) {
  // A machine far east of UTC, where 20:00 UTC is already the next day.
  const char* oldTz = std::getenv("TZ");
  // The value is copied because setenv may invalidate the pointer that getenv returned.
  const std::string savedTz = oldTz ? oldTz : "";
  ::setenv("TZ", "Asia/Shanghai", 1);
  // In the first row 20:00 UTC on 28 February is already 1 March in Shanghai, so a local-time
  // conversion would show the wrong day. The rows ending in 2049 and starting in 2050 lie on both
  // sides of the year where X.509 changes from UTCTime to GeneralizedTime.
  const struct {
    const char* cn;
    const char* from;
    const char* to;
    const char* dates;
  } cases[] = {
      {"Alice", "20060228200000Z", "20070105235959Z", "2006年2月28日&2007年1月5日"},
      {"Night", "20061231235959Z", "20070101000000Z", "2006年12月31日&2007年1月1日"},
      {"Leap", "20080229000000Z", "20491231235959Z", "2008年2月29日&2049年12月31日"},
      {"Far", "20500101000000Z", "20991130120000Z", "2050年1月1日&2099年11月30日"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cn);
    ASSERT_EQ(Number(ImportPFXToReg(
                  PfxText(c.cn, Validity(std::string("/CN=") + c.cn, c.from, c.to)), Pass())),
              0);
    EXPECT_EQ(GetCertInfoByCID(c.cn, Pass()), std::string(c.cn) + "&Test CA&" + c.dates);
  }
  // An unset TZ and an empty one are different states, so the null pointer decides between
  // restoring and removing it.
  if (oldTz) {
    ::setenv("TZ", savedTz.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
}

TEST_F(StoreTest, TheReportIsLocalTextAndShowsTheWholeSubjectName) {
  Configure("[]", "codepage = \"GBK\"\n");
  auto options = Validity("/CN=张三&7", "20200305000000Z", "20211005000000Z");
  options.issuerSubject = "/CN=测试 CA";
  ASSERT_EQ(Number(ImportPFXToReg(PfxText("gbk", options), Pass())), 0);
  // The record is named before the "&"; the report shows the name whole. All of it in GBK.
  auto info = GetCertInfoByCID("\xD5\xC5\xC8\xFD", Pass());
  ASSERT_TRUE(info);
  // The literal is cut because a hex escape takes in every hex digit that follows: \xEA directly
  // before 3 would be read as \xEA3.
  EXPECT_EQ(*info,
            "\xD5\xC5\xC8\xFD&7&\xB2\xE2\xCA\xD4 CA&2020\xC4\xEA"
            "3\xD4\xC2"
            "5\xC8\xD5&"
            "2021\xC4\xEA"
            "10\xD4\xC2"
            "5\xC8\xD5");
}

TEST_F(StoreTest, TheReportIsOfTheFirstCertificateOfTheStoredPfx) {
  vq::testing::PfxOptions chain;
  chain.keyCertSecond = true;  // the CA certificate first
  ASSERT_EQ(Number(ImportPFXToReg(PfxText("chain", chain), Pass())), 0);
  // The record is named after the first certificate too, hence this CID. The CA issued its own
  // certificate, so subject and issuer are the same.
  auto info = GetCertInfoByCID("Test CA", Pass());
  ASSERT_TRUE(info);
  EXPECT_EQ(info->rfind("Test CA&Test CA&", 0), 0u) << *info;
}

TEST_F(StoreTest, NoReportWithoutTheRecordOrTheRightPassword) {
  ASSERT_EQ(Number(ImportPFXToReg(PfxText("r"), Pass())), 0);
  // The lookup ignores case, so the lower-case CID finds the record of "Test Signer".
  EXPECT_TRUE(GetCertInfoByCID("test signer", Pass()));
  EXPECT_FALSE(GetCertInfoByCID("Test Signer", Pass(u"wrong")));
  EXPECT_FALSE(GetCertInfoByCID("Nobody", Pass()));
  EXPECT_FALSE(GetCertInfoByCID("", Pass()));
  // A record whose text is not a PFX.
  ASSERT_EQ(Number(ImportSealToReg("Test Signer", "seal")), 0);
  EXPECT_FALSE(GetCertInfoByCID("Test Signer", Pass(u"")));
}

TEST_F(StoreTest, AnEmptyPasswordIsTriedLikeAnyOther) {
  vq::testing::PfxOptions o;
  o.password = "";
  o.subject = "/CN=Open";
  const std::string text = PfxText("open", o);
  ASSERT_EQ(Number(ImportPFXToReg(text, Pass(u""))), 0);
  // An absent report becomes an empty string, in which the prefix is not found, so the check fails
  // without touching an empty optional.
  EXPECT_EQ(GetCertInfoByCID("Open", Pass(u"")).value_or("").rfind("Open&Test CA&", 0), 0u);
}

}  // namespace
}  // namespace vq::store
