// Writes VQ_Tovrin.idl, the interface definition from which the Windows build compiles its type
// library (widl or MIDL): interface IVQ_TovrinL, library VQ_TOVRINLib and coclass VQ_TovrinL, with
// the dispatch ids, parameter names and kinds and help texts of the member table, so the compiled
// type library gives the same answers as the type information the module builds on Linux.
#include <cstdio>
#include <iostream>
#include <string>

#include "control/interface/guids.h"
#include "control/interface/member_table.h"

namespace {

using vq::control::MemberInfo;
using vq::control::MemberKind;
using vq::control::ParamKind;

const char* IdlType(ParamKind k) {
  switch (k) {
    case ParamKind::I2:
      return "short";
    case ParamKind::Int:
      return "int";
    case ParamKind::UI4:
      return "unsigned long";
    case ParamKind::Bstr:
      return "BSTR";
  }
  return "void";
}

// A GUID as IDL writes it: without braces.
std::string Uuid(const char* braced) {
  std::string s(braced);
  return s.substr(1, s.size() - 2);
}

std::string Method(const MemberInfo& m) {
  std::string attrs;
  if (m.kind == MemberKind::PropertyGet) attrs = "propget, ";
  if (m.kind == MemberKind::PropertyPut) attrs = "propput, ";
  std::string s = "    [" + attrs + "id(" + std::to_string(m.dispid) + "), helpstring(\"" +
                  std::string(m.help) + "\")]\n    HRESULT " + std::string(m.name) + "(";
  const auto names = vq::control::ParameterNames(m);
  std::string sep;
  for (std::size_t i = 0; i < m.inputs.size(); ++i) {
    // The write-only properties' value has no name of its own; IDL needs one.
    const std::string name = i < names.size() ? std::string(names[i]) : "newVal";
    s.append(sep).append("[in] ").append(IdlType(m.inputs[i])).append(" ").append(name);
    sep = ", ";
  }
  if (m.output && m.kind != MemberKind::PropertyPut) {
    s += sep + "[out, retval] " + IdlType(*m.output) + "* " + std::string(m.outputName);
  }
  return s + ");\n";
}

}  // namespace

int main() {
  using namespace vq::control;
  std::cout << "// Generated from the member table of VQ_Tovrin; do not edit.\n"
               "import \"oaidl.idl\";\nimport \"ocidl.idl\";\n\n"
            << "[\n    object,\n    uuid(" << Uuid(kIidText)
            << "),\n    dual,\n    oleautomation,\n    helpstring(\"" << kInterfaceHelp
            << "\"),\n    pointer_default(unique)\n]\ninterface " << kInterfaceName
            << " : IDispatch\n{\n";
  for (const MemberInfo& m : Members()) std::cout << Method(m);
  std::cout << "};\n\n[\n    uuid(" << Uuid(kLibidText) << "),\n    version(" << kTypeLibMajor
            << "." << kTypeLibMinor << "),\n    lcid(0x0409),\n    helpstring(\"" << kTypeLibHelp
            << "\")\n]\nlibrary " << kTypeLibName
            << "\n{\n    importlib(\"stdole2.tlb\");\n\n    [\n        uuid(" << Uuid(kClsidText)
            << "),\n        helpstring(\"" << kClassHelp << "\")\n    ]\n    coclass " << kClassName
            << "\n    {\n        [default] interface " << kInterfaceName << ";\n    };\n};\n";
  return std::cout.good() ? 0 : 1;
}
