// The JavaScript clients take the member table from the build (tools/js_tables.cpp); their
// TypeScript declarations are still written by hand. This test holds those declarations to the
// control's own member table, so that a member added to the control cannot miss its types.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>

#include "control/interface/member_table.h"

namespace vq::bridge {
namespace {

std::string ReadTypes() {
  std::ifstream in(std::filesystem::path(VQ_SOURCE_DIR) / "apps/bridge/js/vq-tovrin.d.ts");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The body of `export interface NAME { ... }`.
std::string InterfaceBody(const std::string& types, const std::string& name) {
  const std::string head = "export interface " + name + " {";
  const std::size_t from = types.find(head);
  if (from == std::string::npos) return {};
  const std::size_t to = types.find("\n}", from);
  return types.substr(from + head.size(), to - from - head.size());
}

// The parameter names of `member(...)` as the body declares it, comma-separated; nothing when the
// body does not declare it as a method.
std::optional<std::string> MethodParams(const std::string& body, std::string_view member) {
  const std::regex method("\\n  " + std::string(member) + R"(\(([^)]*)\):)");
  std::smatch m;
  if (!std::regex_search(body, m, method)) return std::nullopt;
  const std::string params = m[1];
  const std::regex name(R"((\w+)\??:)");
  std::string names;
  for (auto it = std::sregex_iterator(params.begin(), params.end(), name);
       it != std::sregex_iterator(); ++it) {
    if (!names.empty()) names += ",";
    names += (*it)[1];
  }
  return names;
}

bool DeclaresProperty(const std::string& body, std::string_view member, bool readOnly) {
  const std::string prefix = readOnly ? "\n  readonly " : "\n  ";
  return body.find(prefix + std::string(member) + ":") != std::string::npos;
}

TEST(JsClientTypes, DeclareEveryMemberOfTheControl) {
  const std::string types = ReadTypes();
  const std::string control = InterfaceBody(types, "Control");
  const std::string compat = InterfaceBody(types, "CompatControl");
  ASSERT_FALSE(control.empty());
  ASSERT_FALSE(compat.empty());
  for (const control::MemberInfo& m : control::Members()) {
    SCOPED_TRACE(std::string(m.name));
    switch (m.kind) {
      case control::MemberKind::PropertyGet:
        EXPECT_TRUE(DeclaresProperty(control, m.name, true));
        EXPECT_TRUE(DeclaresProperty(compat, m.name, true));
        break;
      case control::MemberKind::PropertyPut:
        // The async control assigns through a method; the compatibility object by assignment.
        EXPECT_EQ(MethodParams(control, m.name), "value");
        EXPECT_TRUE(DeclaresProperty(compat, m.name, false));
        break;
      case control::MemberKind::Method:
        EXPECT_EQ(MethodParams(control, m.name), std::string(m.paramNames));
        EXPECT_EQ(MethodParams(compat, m.name), std::string(m.paramNames));
        break;
    }
  }
}

}  // namespace
}  // namespace vq::bridge
