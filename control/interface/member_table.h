// The member table of IVQ_TovrinL, declared once as data.
//
// Each row names a member, its dispatch id, its kind, its parameter names (the inputs, then the
// return value), its help text, and how to call it through the function table. Parameter kinds are
// derived from the member's own declaration, so the table cannot disagree with the interface; the
// vtable-order test checks that each row's function-table slot is the one its dispatch id gives.
// IDispatch, the type information, the `vq` command and the bridge all read this table.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "control/interface/ivq_tovrinl.h"

namespace vq::control {

enum class ParamKind : std::uint8_t { I2, Int, UI4, Bstr };
enum class MemberKind : std::uint8_t { PropertyGet, PropertyPut, Method };

// One argument, already coerced to its parameter kind. Strings are borrowed.
struct Argument {
  LONG integer = 0;  // Int, I2 (in range) and UI4 (as its bit pattern)
  BSTR text = nullptr;
};

// The output parameter of a call; `text` is owned by the receiver after the call.
struct Output {
  SHORT i2 = 0;
  INT i4 = 0;
  BSTR text = nullptr;
};

using Invoker = HRESULT (*)(IVQ_TovrinL* object, const Argument* args, Output& out);

struct MemberInfo {
  DISPID dispid;
  std::string_view name;
  MemberKind kind;
  std::string_view paramNames;  // input parameter names, comma-separated
  std::span<const ParamKind> inputs;
  std::optional<ParamKind> output;  // none for a property write
  Invoker invoke;
  std::size_t (*vtableSlot)();  // the member's index in the function table
  std::string_view outputName;  // the return-value parameter; empty for a property write
  std::string_view help;        // the type library's help text: "method NAME", "property NAME"
};

// The 28 members, in dispatch-id order (row i has dispid i + 1).
std::span<const MemberInfo> Members();

// Looks a member up by name without regard to letter case, or by dispatch id.
const MemberInfo* FindMember(std::u16string_view name);
const MemberInfo* FindMember(std::string_view name);
const MemberInfo* FindMember(DISPID dispid);

// The member's parameter names in order: its inputs, then its return value (when it has one). The
// write-only properties have no parameter name.
std::vector<std::string_view> ParameterNames(const MemberInfo& m);
// The position of the parameter called `name` (any letter case) among ParameterNames: the
// DISPID of a named argument. None for an unknown name.
std::optional<DISPID> FindParameter(const MemberInfo& m, std::u16string_view name);

// The function-table slot of the first member (after IUnknown's 3 and IDispatch's 4).
inline constexpr std::size_t kFirstMemberSlot = 7;

std::string_view ParamKindName(ParamKind kind);  // "I2", "INT", "UI4", "BSTR"

// The type library's own texts (the members' are in their rows).
inline constexpr std::string_view kTypeLibName = "VQ_TOVRINLib";
inline constexpr std::string_view kTypeLibHelp = "VQ_Tovrin 1.0 Type Library";
inline constexpr std::string_view kInterfaceName = "IVQ_TovrinL";
inline constexpr std::string_view kInterfaceHelp = "IVQ_TovrinL Interface";
inline constexpr std::string_view kClassName = "VQ_TovrinL";
inline constexpr std::string_view kClassHelp = "VQ_TovrinL Class";
inline constexpr unsigned kTypeLibMajor = 1, kTypeLibMinor = 0;
inline constexpr std::uint32_t kTypeLibLcid = 0x409;

}  // namespace vq::control
