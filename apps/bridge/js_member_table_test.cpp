// The JavaScript client declares the members once more, for its TypeScript types and argument
// checks; this test holds that copy to the control's own member table.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "control/interface/member_table.h"

namespace vq::bridge {
namespace {

struct JsMember {
  int dispid = 0;
  std::string name, kind, result;
  std::vector<std::pair<std::string, std::string>> params;  // name, S / I / U
};

std::vector<JsMember> ReadClientTable(const char* file) {
  std::ifstream in(std::filesystem::path(VQ_SOURCE_DIR) / "apps/bridge/js" / file);
  std::stringstream text;
  text << in.rdbuf();
  std::string source = text.str();
  std::regex row(
      R"(\{ dispid: (\d+), name: '(\w+)', kind: '(\w+)', params: \[([^\]]*)\], result: ('\w+'|\w+))");
  std::regex param(R"(p\('(\w+)', ([ISU])\))");
  std::vector<JsMember> members;
  for (auto it = std::sregex_iterator(source.begin(), source.end(), row);
       it != std::sregex_iterator(); ++it) {
    JsMember m;
    m.dispid = std::stoi((*it)[1]);
    m.name = (*it)[2];
    m.kind = (*it)[3];
    m.result = (*it)[5];
    std::string params = (*it)[4];
    for (auto p = std::sregex_iterator(params.begin(), params.end(), param);
         p != std::sregex_iterator(); ++p) {
      m.params.emplace_back((*p)[1], (*p)[2]);
    }
    members.push_back(m);
  }
  return members;
}

std::string KindLetter(control::ParamKind kind) {
  switch (kind) {
    case control::ParamKind::Bstr:
      return "S";
    case control::ParamKind::Int:
      return "I";
    case control::ParamKind::UI4:
      return "U";
    case control::ParamKind::I2:
      return "'i2'";
  }
  return "?";
}

// The client and the compatibility script for old pages each carry the table.
TEST(JsClientMembers, MatchTheControlsMemberTable) {
  for (const char* file : {"vq-tovrin.js", "vq-tovrin-compat.js"}) {
    SCOPED_TRACE(file);
    std::vector<JsMember> js = ReadClientTable(file);
    auto members = control::Members();
    ASSERT_EQ(js.size(), members.size());
    for (std::size_t i = 0; i < js.size(); ++i) {
      const control::MemberInfo& m = members[i];
      SCOPED_TRACE(std::string(m.name));
      EXPECT_EQ(js[i].dispid, m.dispid);
      EXPECT_EQ(js[i].name, m.name);
      const char* kind = m.kind == control::MemberKind::PropertyGet   ? "get"
                         : m.kind == control::MemberKind::PropertyPut ? "put"
                                                                      : "method";
      EXPECT_EQ(js[i].kind, kind);
      ASSERT_EQ(js[i].params.size(), m.inputs.size());
      std::string names;
      for (std::size_t k = 0; k < m.inputs.size(); ++k) {
        EXPECT_EQ(js[i].params[k].second, KindLetter(m.inputs[k]));
        if (!names.empty()) names += ",";
        names += js[i].params[k].first;
      }
      // The write-only properties have no parameter name of their own.
      if (m.kind != control::MemberKind::PropertyPut) {
        EXPECT_EQ(names, m.paramNames);
      }
      std::string result = m.output ? KindLetter(*m.output) : "null";
      EXPECT_EQ(js[i].result, result);
    }
  }
}

}  // namespace
}  // namespace vq::bridge
