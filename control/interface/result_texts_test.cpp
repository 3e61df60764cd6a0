/*
 * Checks the result texts from three sides: each code in the range has words in both languages,
 * the rows agree with the ResultCode constants and with the member table, and chosen members give
 * their own wording. Much of this depends on order, since general rows and member rows are
 * compared by index with the constants and with Members(). A row added or moved on one side
 * therefore has to be added or moved on the other.
 */
#include "control/interface/result_texts.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "control/interface/member_table.h"
#include "result_codes/result_codes.h"

namespace vq::control {
namespace {

// Serves as a cheap sign that a text is Chinese: one byte of 0x80 or above is enough. It catches
// an empty or plain English text in the Chinese column, but not a wrong translation.
bool HasNonAscii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  return false;
}

TEST(ResultTexts, EveryCodeOfTheInterfaceHasBothTexts) {
  // Visits all 35 codes from 1 to -33, used or not, because the gaps must have texts as well.
  for (int code = kHighestResultCode; code >= kLowestResultCode; --code) {
    SCOPED_TRACE(code);
    ResultText t = GeneralResultText(code);
    EXPECT_EQ(t.code, code);
    EXPECT_FALSE(t.en.empty());
    EXPECT_TRUE(HasNonAscii(t.zh)) << t.zh;
  }
  // Outside the range, a client still gets words rather than nothing.
  for (int code : {2, -34, -242, -404, 1000}) {
    // 2 and -34 lie directly beside the two limits, so a limit that is off by one shows up here.
    SCOPED_TRACE(code);
    EXPECT_EQ(GeneralResultText(code).en, "not a result code of this interface");
  }
  EXPECT_EQ(GeneralResultText(-5).en, "code not used by this interface");
}

// The expected texts are written out again on purpose, so rewording a general row means changing
// it here too.
TEST(ResultTexts, GeneralRowsMeanWhatTheCodeConstantsName) {
  struct Row {
    ResultCode constant;
    const char* en;
  } rows[] = {
      {ResultCode::Declined, "the user declined to overwrite"},
      {ResultCode::Ok, "success"},
      {ResultCode::ArgumentInvalid,
       "an argument is empty or invalid, or another failure of the member"},
      {ResultCode::SigningFailed, "signing failed"},
      {ResultCode::SeparatorMissing, "the signature output lacks its separator"},
      {ResultCode::ArgumentEmpty, "a required argument is empty"},
      {ResultCode::WrongPfxPassword, "wrong PFX password"},
      {ResultCode::PinRejected, "the token rejected the PIN"},
      {ResultCode::KeySigningFailed, "signing failed"},
      {ResultCode::NotPfx, "the data is not a PFX"},
      {ResultCode::PfxCannotOpen,
       "the PFX cannot be opened, or its key or certificate cannot be taken out"},
      {ResultCode::KeyImportFailed, "the key cannot be imported into the token"},
      {ResultCode::CertInstallFailed, "the certificate cannot be installed on the token"},
      {ResultCode::SealTooLarge, "the seal record is too large"},
      {ResultCode::SealWriteFailed, "the seal record cannot be written"},
      {ResultCode::NewPinOrPfxFailed,
       "the new PIN cannot be set, or the re-encrypted PFX cannot be built"},
      {ResultCode::StoredPfxUnreadable, "the stored PFX cannot be read"},
      {ResultCode::StoreWriteFailed, "the store cannot be opened or written"},
      {ResultCode::NoPfxForCid, "the CID holds no PFX"},
      {ResultCode::CidHoldsNothing, "the CID holds neither a PFX nor a seal"},
      {ResultCode::DeleteFailed, "the credential record cannot be deleted"},
  };
  // Must stop the test on a mismatch, since the loop below indexes both tables with the same i.
  ASSERT_EQ(GeneralResultTexts().size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(Number(rows[i].constant));
    EXPECT_EQ(GeneralResultTexts()[i].code, Number(rows[i].constant));
    EXPECT_EQ(GeneralResultTexts()[i].en, rows[i].en);
  }
}

// Ties each outcome channel to the member's declared output, so a row cannot promise a report that
// the signature has no room for.
TEST(ResultTexts, OneRowPerMemberWithTheChannelItsDeclarationAllows) {
  auto members = Members();
  ASSERT_EQ(AllMemberResults().size(), members.size());
  for (std::size_t i = 0; i < members.size(); ++i) {
    const MemberInfo& m = members[i];
    const MemberResults& r = AllMemberResults()[i];
    SCOPED_TRACE(m.name);
    EXPECT_EQ(r.member, m.name);
    EXPECT_EQ(FindMemberResults(m.name), &r);
    EXPECT_FALSE(r.successEn.empty());
    EXPECT_TRUE(HasNonAscii(r.successZh));
    // The output is optional; for a property write it is empty, which compares unequal to Bstr and
    // gives false.
    const bool stringOut = m.output == ParamKind::Bstr;
    switch (r.channel) {
      case OutcomeChannel::ISuccess:
        EXPECT_EQ(m.output, ParamKind::Int);
        EXPECT_FALSE(r.codes.empty());
        break;
      case OutcomeChannel::Output:
        EXPECT_TRUE(stringOut);
        EXPECT_TRUE(r.codes.empty());
        EXPECT_FALSE(r.nullEn.empty());
        EXPECT_TRUE(HasNonAscii(r.nullZh));
        break;
      case OutcomeChannel::LastResultCode:
        // A property write has no output parameter, so the result code is its one way to report a
        // failure.
        EXPECT_TRUE(stringOut || m.kind == MemberKind::PropertyPut);
        EXPECT_FALSE(r.codes.empty());
        break;
      case OutcomeChannel::None:
        EXPECT_TRUE(r.codes.empty());
        break;
    }
    // DescribeResult returns the first row with a text, so a second worded row for the same code
    // would have no effect.
    std::set<int> seen;
    for (const ResultText& t : r.codes) {
      SCOPED_TRACE(t.code);
      EXPECT_TRUE(seen.insert(t.code).second) << "listed twice";
      // A code a member gives is one the interface defines, whatever the member calls it.
      EXPECT_NE(GeneralResultText(t.code).en, "code not used by this interface");
      // With English filled and Chinese empty, DescribeResult would return the row with a blank
      // Chinese text, because it looks at the English text alone.
      EXPECT_EQ(t.en.empty(), t.zh.empty());
      if (!t.zh.empty()) {
        EXPECT_TRUE(HasNonAscii(t.zh));
      }
    }
  }
}

// Covers the three ways a lookup can go: own wording, a listed code without wording, and an
// unknown member or unlisted code.
TEST(ResultTexts, MembersSayWhatTheirOwnCodesMean) {
  struct Case {
    const char* member;
    int code;
    const char* en;
  } cases[] = {
      {"VQCIDSignData", -1, "the signature output lacks its separator"},
      {"VQKEYSignData", -1, "the signature output lacks its separator"},
      {"VQPFXSignData", -1, "an argument is empty"},
      {"VQ_ContainerName", -1, "the container name is empty; the previous name is kept"},
      {"VQImportPFX", -1, "the key blob cannot be built"},
      {"VQImportPFXToReg", -1, "the PFX has no certificate, or its certificate gives no CID"},
      {"VQFormatKey", -21, "no token was found"},
      {"VQFormatKey", -22, "the token that was found cannot be opened"},
      {"VQImportPFX", -22,
       "the token's container cannot be replaced or the key cannot be imported"},
      {"VQModifyKeyPass", -26, "the new PIN cannot be set"},
      {"VQModifyPFXPass", -26, "the new PFX cannot be built"},
      {"vqdeleteregkeybycid", -30, "the store root cannot be opened"},  // letter case ignored
      // No wording of its own: the general text.
      {"VQImportPFX", -12, "wrong PFX password"},
      {"VQWriteSeal", -24, "the seal record is too large"},
      {"NoSuchMember", -13, "the token rejected the PIN"},
      {"VQGetVersion", -99, "not a result code of this interface"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.member) + " " + std::to_string(c.code));
    ResultText t = DescribeResult(c.member, c.code);
    EXPECT_EQ(t.code, c.code);
    EXPECT_EQ(t.en, c.en);
    EXPECT_TRUE(HasNonAscii(t.zh));
  }
  EXPECT_EQ(FindMemberResults("NoSuchMember"), nullptr);
}

}  // namespace
}  // namespace vq::control
