/*
 * Turns each interface method into a uniform row that can be looked up and called without knowing
 * its C++ signature. A pointer to member is the template argument of Row, and Signature takes its
 * parameter list apart to derive the input kinds, the output kind and a type-erased call. Only
 * ids, names, member kinds and help texts are written by hand. A caller finds a row by name or id,
 * fills one Argument per input kind, runs the row's call and reads the Output field its output
 * kind selects. The table is constant, so lookups share no changing state.
 */
#include "control/interface/member_table.h"

#include <cstdint>
#include <cstring>
#include <tuple>
#include <type_traits>
#include <utility>

namespace vq::control {
namespace {

// Serves inputs and, with the pointer removed, outputs. A new parameter type needs a branch here
// and in ArgAs, and in OutAs if it can be an output.
template <typename T>
constexpr ParamKind KindOf() {
  if constexpr (std::is_same_v<T, SHORT>) {
    return ParamKind::I2;
  } else if constexpr (std::is_same_v<T, INT>) {
    return ParamKind::Int;
  } else if constexpr (std::is_same_v<T, UINT>) {
    return ParamKind::UI4;
  } else {
    // The condition depends on T, so it stops the build only when a member really uses another
    // type.
    static_assert(std::is_same_v<T, BSTR>, "parameter type outside the interface's kinds");
    return ParamKind::Bstr;
  }
}

// Reads the field that T selects without checking what the caller stored, so the Argument must
// have been filled according to the row's input kinds. The casts check no range either: a -1 cast
// to UINT would arrive as 4294967295, so range errors have to be answered before the call.
template <typename T>
T ArgAs(const Argument& a) {
  if constexpr (std::is_same_v<T, BSTR>) {
    return a.text;
  } else if constexpr (std::is_same_v<T, UINT>) {
    return static_cast<UINT>(a.integer);
  } else {
    return static_cast<T>(a.integer);
  }
}

// Gives the member the address of the field it writes; the caller must then read that same field.
// UINT is a valid input but has no output field, so a UINT* output fails to compile.
template <typename T>
T* OutAs(Output& out) {
  if constexpr (std::is_same_v<T, SHORT>) {
    return &out.i2;
  } else if constexpr (std::is_same_v<T, INT>) {
    return &out.i4;
  } else {
    static_assert(std::is_same_v<T, BSTR>);
    return &out.text;
  }
}

// Left undefined, so a pointer to a member of another class or with another return type does not
// compile as a row.
template <typename Pmf>
struct Signature;
template <typename... A>
struct Signature<HRESULT (IVQ_TovrinL::*)(A...)> {
  using Params = std::tuple<A...>;
  static constexpr std::size_t kCount = sizeof...(A);
  // The output is a pointer parameter; a BSTR is a pointer too, but always an input.
  template <typename T>
  static constexpr bool IsOut = std::is_pointer_v<T> && !std::is_same_v<T, BSTR>;
  // Only the last parameter is examined. VQGetVersion(BSTR*) has an output and no input;
  // put_VQ_CSPNAME(BSTR) has one input and no output. The empty case is split off because kCount -
  // 1 would wrap around.
  static constexpr bool kHasOutput = [] {
    if constexpr (kCount == 0) {
      return false;
    } else {
      return IsOut<std::tuple_element_t<kCount - 1, Params>>;
    }
  }();
  static constexpr std::size_t kInputs = kHasOutput ? kCount - 1 : kCount;
};

// Having the member as a template argument makes Invoke and Slot ordinary functions for each
// member, so their addresses fit the same table fields whatever the signature.
template <auto Pmf>
struct Row {
  using Sig = Signature<decltype(Pmf)>;

  template <std::size_t... I>
  static constexpr std::array<ParamKind, Sig::kInputs> InputKinds(std::index_sequence<I...>) {
    return {KindOf<std::tuple_element_t<I, typename Sig::Params>>()...};
  }
  // Has static storage, so a view of it stays valid after Describe returns. For VQGenAndExportKey
  // it holds Bstr, Bstr, UI4.
  static constexpr auto kInputKinds = InputKinds(std::make_index_sequence<Sig::kInputs>{});

  static constexpr std::optional<ParamKind> OutputKind() {
    if constexpr (Sig::kHasOutput) {
      using Out =
          std::remove_pointer_t<std::tuple_element_t<Sig::kCount - 1, typename Sig::Params>>;
      return KindOf<Out>();
    } else {
      return std::nullopt;
    }
  }

  // Expands the indices into one converted argument each, in declaration order, and appends the
  // output address. VQWriteSeal becomes a call with args[0].text, args[1].text and &out.i4. `args`
  // must hold at least kInputs elements; the count is not passed. The call is virtual, so the
  // object's own override runs.
  template <std::size_t... I>
  static HRESULT Call(IVQ_TovrinL* object, const Argument* args, Output& out,
                      std::index_sequence<I...>) {
    if constexpr (Sig::kHasOutput) {
      using Out =
          std::remove_pointer_t<std::tuple_element_t<Sig::kCount - 1, typename Sig::Params>>;
      return (object->*Pmf)(ArgAs<std::tuple_element_t<I, typename Sig::Params>>(args[I])...,
                            OutAs<Out>(out));
    } else {
      (void)out;
      return (object->*Pmf)(ArgAs<std::tuple_element_t<I, typename Sig::Params>>(args[I])...);
    }
  }
  static HRESULT Invoke(IVQ_TovrinL* object, const Argument* args, Output& out) {
    return Call(object, args, out, std::make_index_sequence<Sig::kInputs>{});
  }

  // On the Itanium C++ ABI a pointer to a virtual member holds 1 + the byte offset of its entry
  // in the function table.
  static std::size_t Slot() {
    struct {
      std::uintptr_t ptr;
      std::ptrdiff_t adj;
    } rep;
    static_assert(sizeof rep == sizeof Pmf);
    // A template argument has no address, so it is copied to a variable before its bytes are read.
    auto pmf = Pmf;
    std::memcpy(&rep, &pmf, sizeof rep);
    // An odd value marks a virtual member. With 8-byte pointers, slot 7 has offset 56 and is
    // stored as 57, and (57 - 1) / 8 gives 7 back. An even value is a plain function address and
    // answers -1.
    return (rep.ptr & 1) ? (rep.ptr - 1) / sizeof(void*) : static_cast<std::size_t>(-1);
  }

  // For a method, paramNames must list the inputs in declaration order, separated by commas
  // without spaces, because a name's position serves as its DISPID.
  static constexpr MemberInfo Describe(DISPID dispid, std::string_view name, MemberKind kind,
                                       std::string_view paramNames, std::string_view outputName,
                                       std::string_view help) {
    return {dispid,       name,    kind,  paramNames, kInputKinds,
            OutputKind(), &Invoke, &Slot, outputName, help};
  }
};

using I = IVQ_TovrinL;
constexpr auto M = MemberKind::Method;

// Rows must stay in dispatch id order without gaps, since the lookup by id takes row n - 1. The
// property writes have empty parameter names, so no named parameter is ever found for them.
const std::array<MemberInfo, 28> kMembers = {
    Row<&I::get_LastResultCode>::Describe(1, "LastResultCode", MemberKind::PropertyGet, "", "pVal",
                                          "property LastResultCode"),
    Row<&I::VQCSPInternalSignData>::Describe(2, "VQCSPInternalSignData", M,
                                             "Type,RandomData,UserName", "OutputData",
                                             "method VQCSPInternalSignData"),
    Row<&I::put_VQ_ContainerName>::Describe(3, "VQ_ContainerName", MemberKind::PropertyPut, "", "",
                                            "property VQ_ContainerName"),
    Row<&I::put_VQ_CSPNAME>::Describe(4, "VQ_CSPNAME", MemberKind::PropertyPut, "", "",
                                      "property VQ_CSPNAME"),
    Row<&I::VQPFXSignData>::Describe(5, "VQPFXSignData", M, "InputData,PFXpath,pass", "OutputData",
                                     "method VQPFXSignData"),
    Row<&I::VQPFXSignData_Ex>::Describe(6, "VQPFXSignData_Ex", M,
                                        "Type,RandomData,UserName,PFXpath,pass", "OutputData",
                                        "method VQPFXSignData_Ex"),
    Row<&I::VQ_PfxOfIESignData>::Describe(7, "VQ_PfxOfIESignData", M, "RandomData", "OutputData",
                                          "method VQ_PfxOfIESignData"),
    Row<&I::VQCIDSignData>::Describe(8, "VQCIDSignData", M, "InputData,strCID,pass", "OutputData",
                                     "method VQCIDSignData"),
    Row<&I::VQKEYSignData>::Describe(9, "VQKEYSignData", M, "InputData,strKeyPass", "OutputData",
                                     "method VQKEYSignData"),
    Row<&I::VQImportPFX>::Describe(10, "VQImportPFX", M, "strPfxCert,strPass,strKeyPass",
                                   "iSuccess", "method VQImportPFX"),
    Row<&I::VQReadKeySerial>::Describe(11, "VQReadKeySerial", M, "", "pstrSerial",
                                       "method VQReadKeySerial"),
    Row<&I::VQModifyKeyPass>::Describe(12, "VQModifyKeyPass", M, "strOldPass,strNewPass",
                                       "iSuccess", "method VQModifyKeyPass"),
    Row<&I::VQReadSeal>::Describe(13, "VQReadSeal", M, "", "pstrSeal", "method VQReadSeal"),
    Row<&I::VQWriteSeal>::Describe(14, "VQWriteSeal", M, "strSeal,strKeyPass", "iSuccess",
                                   "method VQWriteSeal"),
    Row<&I::VQGenAndExportKey>::Describe(15, "VQGenAndExportKey", M,
                                         "strContName,strKeyPass,dwType", "pstrPubKey",
                                         "method VQGenAndExportKey"),
    Row<&I::VQImportX509Cert>::Describe(16, "VQImportX509Cert", M, "strCert,strKeyPass,dwType",
                                        "iSuccess", "method VQImportX509Cert"),
    Row<&I::VQImportPFXToReg>::Describe(17, "VQImportPFXToReg", M, "strPfxCert,strPass", "iSuccess",
                                        "method VQImportPFXToReg"),
    Row<&I::VQGetPFXByCID>::Describe(18, "VQGetPFXByCID", M, "strCID", "pstrPfxCert",
                                     "method VQGetPFXByCID"),
    Row<&I::VQGetAllCID>::Describe(19, "VQGetAllCID", M, "", "pstrCIDs", "method VQGetAllCID"),
    Row<&I::VQGetCertInfoFromKey>::Describe(20, "VQGetCertInfoFromKey", M, "dwKeySpec",
                                            "pstrCertInfo", "method VQGetCertInfoFromKey"),
    Row<&I::VQGetCertInfoByCID>::Describe(21, "VQGetCertInfoByCID", M, "strCID,strPfxPass",
                                          "pstrCertInfo", "method VQGetCertInfoByCID"),
    Row<&I::VQModifyPFXPass>::Describe(22, "VQModifyPFXPass", M, "strPfxCert,strOldPass,strNewPass",
                                       "pstrPfxCert", "method VQModifyPFXPass"),
    Row<&I::VQModifyPFXPassByCID>::Describe(23, "VQModifyPFXPassByCID", M,
                                            "strCID,strOldPass,strNewPass", "iSuccess",
                                            "method VQModifyPFXPassByCID"),
    Row<&I::VQImportSealToReg>::Describe(24, "VQImportSealToReg", M, "strCID,strSealData",
                                         "iSuccess", "method VQImportSealToReg"),
    Row<&I::VQGetSealByCID>::Describe(25, "VQGetSealByCID", M, "strCID", "pstrSeal",
                                      "method VQGetSealByCID"),
    Row<&I::VQDeleteRegKeyByCID>::Describe(26, "VQDeleteRegKeyByCID", M, "strCID", "iSuccess",
                                           "method VQDeleteRegKeyByCID"),
    Row<&I::VQGetVersion>::Describe(27, "VQGetVersion", M, "", "Version", "method VQGetVersion"),
    Row<&I::VQFormatKey>::Describe(28, "VQFormatKey", M, "", "iSuccess", "method VQFormatKey"),
};

// Folds ASCII letters only, independent of locale: 'q' (113) becomes 'Q' (81), and other
// characters pass unchanged.
char16_t Fold(char16_t c) {
  return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
}

}  // namespace

std::span<const MemberInfo> Members() {
  return kMembers;
}

// Comparing lengths first rules out prefixes and keeps the index inside both strings. The result
// points into the table, so the caller must not free it; null means no such member.
const MemberInfo* FindMember(std::u16string_view name) {
  for (const MemberInfo& m : kMembers) {
    if (m.name.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < name.size() && same; ++i)
      same = Fold(static_cast<char16_t>(m.name[i])) == Fold(name[i]);
    if (same) return &m;
  }
  return nullptr;
}

const MemberInfo* FindMember(std::string_view name) {
  // Widens character by character, which suits ASCII names. The temporary string may die after the
  // call because the result points into the table.
  return FindMember(std::u16string(name.begin(), name.end()));
}

const MemberInfo* FindMember(DISPID dispid) {
  // Rejects 0 and the negative standard ids before the subtraction; id 5 then reads index 4.
  if (dispid < 1 || dispid > static_cast<DISPID>(kMembers.size())) return nullptr;
  return &kMembers[static_cast<std::size_t>(dispid - 1)];
}

// The views refer to the row's own text, so they outlive the vector. The output name goes last,
// giving it the index after the inputs.
std::vector<std::string_view> ParameterNames(const MemberInfo& m) {
  std::vector<std::string_view> names;
  for (std::string_view rest = m.paramNames; !rest.empty();) {
    const auto comma = rest.find(',');
    names.push_back(rest.substr(0, comma));
    // Without the npos test, npos + 1 would wrap to 0 and the last name would be read again
    // endlessly.
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
  }
  if (!m.outputName.empty()) names.push_back(m.outputName);
  return names;
}

// For VQPFXSignData, "PASS" gives 2 and "outputdata" gives 3. Position 0 is a valid answer, so a
// missing name is reported as nullopt.
std::optional<DISPID> FindParameter(const MemberInfo& m, std::u16string_view name) {
  const std::vector<std::string_view> names = ParameterNames(m);
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i].size() != name.size()) continue;
    bool same = true;
    for (std::size_t j = 0; j < name.size() && same; ++j)
      same = Fold(static_cast<char16_t>(names[i][j])) == Fold(name[j]);
    if (same) return static_cast<DISPID>(i);
  }
  return std::nullopt;
}

std::string_view ParamKindName(ParamKind kind) {
  switch (kind) {
    case ParamKind::I2:
      return "I2";
    case ParamKind::Int:
      return "INT";
    case ParamKind::UI4:
      return "UI4";
    case ParamKind::Bstr:
      return "BSTR";
  }
  // Reached only by a value outside the enumerators.
  return "?";
}

}  // namespace vq::control
