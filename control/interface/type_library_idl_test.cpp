// The type library's IDL (VQ_Tovrin.idl, compiled for the Windows build) says of every member what
// the member table says: dispatch id, name, kind, parameter names and kinds, and the help text
// "method NAME" / "property NAME"; and it names the module's three identifiers.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "control/interface/guids.h"
#include "control/interface/member_table.h"

namespace vq::control {
namespace {

// One method as read from the IDL text, with its attribute list kept as raw text so that the test
// can search it for propget, propput and the help string.
struct IdlMember {
  std::string attributes;
  std::string name;
  std::vector<std::string> params;  // "[in] BSTR InputData", ...
};

// If the file cannot be opened the result is an empty string; no member is then found and the
// count check in the first test fails.
std::string IdlText() {
  std::ifstream f(std::string(VQ_SOURCE_DIR) + "/control/interface/VQ_Tovrin.idl");
  std::stringstream text;
  text << f.rdbuf();
  return text.str();
}

// The pattern captures the attribute list, the dispatch id, the name and the parameter list.
// Results are keyed by id, so two members with the same id collapse into one entry and the count
// comes out short.
std::map<int, IdlMember> IdlMembers(const std::string& idl) {
  std::map<int, IdlMember> members;
  static const std::regex kMember(R"(\[([^\]]*id\((\d+)\)[^\]]*)\]\s*HRESULT\s+(\w+)\(([^)]*)\);)");
  for (auto it = std::sregex_iterator(idl.begin(), idl.end(), kMember);
       it != std::sregex_iterator(); ++it) {
    IdlMember m{(*it)[1], (*it)[3], {}};
    std::stringstream params((*it)[4].str());
    std::string p;
    while (std::getline(params, p, ',')) {
      // Attribute lists hold commas too: "[out, retval] ..." comes in two pieces.
      if (!m.params.empty() && m.params.back().find(']') == std::string::npos) {
        // "[out, retval] BSTR* x" is split into "[out" and " retval] BSTR* x". The first piece has
        // no closing bracket, so the second is joined to it with the lost comma.
        m.params.back() += "," + p;
      } else {
        // Strips leading spaces only; other white space stays and would count as a difference in
        // the comparison.
        m.params.push_back(p.substr(p.find_first_not_of(' ')));
      }
    }
    members[std::stoi((*it)[2])] = m;
  }
  return members;
}

std::string IdlType(ParamKind kind) {
  switch (kind) {
    case ParamKind::I2:
      return "short";
    case ParamKind::Int:
      return "int";
    case ParamKind::UI4:
      return "unsigned long";
    case ParamKind::Bstr:
      return "BSTR";
  }
  // Matches no IDL type, so a kind without a case above makes the comparison fail.
  return "?";
}

TEST(TypeLibraryIdl, DescribesEveryMemberAsTheMemberTableDoes) {
  const auto idl = IdlMembers(IdlText());
  // Equal sizes, together with finding each dispatch id below, rule out extra members in the IDL.
  ASSERT_EQ(idl.size(), Members().size());
  for (const MemberInfo& m : Members()) {
    SCOPED_TRACE(std::string(m.name));
    auto it = idl.find(m.dispid);
    ASSERT_NE(it, idl.end());
    const IdlMember& d = it->second;
    EXPECT_EQ(d.name, m.name);
    const bool get = d.attributes.find("propget") != std::string::npos;
    const bool put = d.attributes.find("propput") != std::string::npos;
    EXPECT_EQ(get, m.kind == MemberKind::PropertyGet);
    EXPECT_EQ(put, m.kind == MemberKind::PropertyPut);
    const std::string help = std::string(m.kind == MemberKind::Method ? "method " : "property ") +
                             std::string(m.name);
    EXPECT_NE(d.attributes.find("helpstring(\"" + help + "\")"), std::string::npos);
    std::vector<std::string> names;
    std::stringstream list{std::string(m.paramNames)};
    // An empty list gives no names at all, which is the case for write-only properties.
    for (std::string n; std::getline(list, n, ',');) names.push_back(n);
    const std::size_t outputs = m.output ? 1 : 0;
    // Guards the indexing of d.params below, and the call to back() when there is an output.
    ASSERT_EQ(d.params.size(), m.inputs.size() + outputs);
    for (std::size_t i = 0; i < m.inputs.size(); ++i) {
      // Write-only properties have no parameter name.
      const std::string expected = "[in] " + IdlType(m.inputs[i]) +
                                   (i < names.size() ? " " + names[i] : std::string());
      EXPECT_EQ(d.params[i], expected);
    }
    if (m.output) {
      // rfind with position 0 tests for a prefix, so the output's type is checked but its name is
      // not.
      EXPECT_EQ(d.params.back().rfind("[out, retval] " + IdlType(*m.output) + "* ", 0), 0u)
          << d.params.back();
    }
  }
}

TEST(TypeLibraryIdl, NamesTheModulesIdentifiers) {
  const std::string idl = IdlText();
  for (std::string id : {kClsidText, kIidText, kLibidText}) {
    SCOPED_TRACE(id);
    // The substr call drops the first and last character of each identifier, since the text inside
    // uuid() is written without them.
    EXPECT_NE(idl.find("uuid(" + id.substr(1, id.size() - 2) + ")"), std::string::npos);
  }
  EXPECT_NE(idl.find("helpstring(\"VQ_Tovrin 1.0 Type Library\")"), std::string::npos);
  EXPECT_NE(idl.find("helpstring(\"VQ_TovrinL Class\")"), std::string::npos);
  EXPECT_NE(idl.find("helpstring(\"IVQ_TovrinL Interface\")"), std::string::npos);
  EXPECT_NE(idl.find("dual"), std::string::npos);
  EXPECT_NE(idl.find("oleautomation"), std::string::npos);
}

}  // namespace
}  // namespace vq::control
