/*
 * Pins the member table to fixed expectations. Row position, dispatch id and function-table slot
 * must agree for all 28 members, nine chosen members must have the listed kinds, and lookup must
 * ignore letter case. The tests reach the rows through Members() and the FindMember overloads, so
 * the data and the lookups are checked together.
 */
#include "control/interface/member_table.h"

#include <gtest/gtest.h>

namespace vq::control {
namespace {

TEST(MemberTable, DispatchIdsFollowFunctionTableOrder) {
  auto members = Members();
  ASSERT_EQ(members.size(), 28u);
  for (std::size_t i = 0; i < members.size(); ++i) {
    SCOPED_TRACE(members[i].name);
    EXPECT_EQ(members[i].dispid, static_cast<DISPID>(i + 1));
    EXPECT_EQ(members[i].vtableSlot(), kFirstMemberSlot + i);
    // Compares addresses, not contents: the lookup has to return the very row that Members()
    // exposes, not a copy of it.
    EXPECT_EQ(FindMember(members[i].dispid), &members[i]);
  }
}

TEST(MemberTable, KindsAndParametersComeFromTheDeclarations) {
  struct Case {
    const char* name;
    MemberKind kind;
    std::vector<ParamKind> inputs;
    std::optional<ParamKind> output;
  } cases[] = {
      {"LastResultCode", MemberKind::PropertyGet, {}, ParamKind::I2},
      {"VQ_ContainerName", MemberKind::PropertyPut, {ParamKind::Bstr}, std::nullopt},
      {"VQ_CSPNAME", MemberKind::PropertyPut, {ParamKind::Bstr}, std::nullopt},
      {"VQCSPInternalSignData",
       MemberKind::Method,
       {ParamKind::Int, ParamKind::Bstr, ParamKind::Bstr},
       ParamKind::Bstr},
      {"VQPFXSignData_Ex",
       MemberKind::Method,
       {ParamKind::Int, ParamKind::Bstr, ParamKind::Bstr, ParamKind::Bstr, ParamKind::Bstr},
       ParamKind::Bstr},
      {"VQGenAndExportKey",
       MemberKind::Method,
       {ParamKind::Bstr, ParamKind::Bstr, ParamKind::UI4},
       ParamKind::Bstr},
      {"VQImportX509Cert",
       MemberKind::Method,
       {ParamKind::Bstr, ParamKind::Bstr, ParamKind::UI4},
       ParamKind::Int},
      {"VQGetCertInfoFromKey", MemberKind::Method, {ParamKind::UI4}, ParamKind::Bstr},
      {"VQFormatKey", MemberKind::Method, {}, ParamKind::Int},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const MemberInfo* m = FindMember(std::string_view(c.name));
    // Ends the test here when a name is missing, because the next lines dereference m.
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->kind, c.kind);
    EXPECT_EQ(std::vector<ParamKind>(m->inputs.begin(), m->inputs.end()), c.inputs);
    EXPECT_EQ(m->output, c.output);
  }
}

// "VQGetVersion2" shows that a matching prefix is not enough for a hit, and 0 and 29 are the ids
// just outside the valid range 1 to 28.
TEST(MemberTable, NamesCompareWithoutLetterCase) {
  EXPECT_EQ(FindMember(std::string_view("vqgetversion"))->dispid, 27);
  EXPECT_EQ(FindMember(std::u16string_view(u"LASTRESULTCODE"))->dispid, 1);
  EXPECT_EQ(FindMember(std::string_view("VQGetVersion2")), nullptr);
  EXPECT_EQ(FindMember(std::string_view("")), nullptr);
  EXPECT_EQ(FindMember(0), nullptr);
  EXPECT_EQ(FindMember(29), nullptr);
}

}  // namespace
}  // namespace vq::control
