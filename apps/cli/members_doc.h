// The member reference, generated from the member table and the result-text table so that it
// cannot drift from either: `vq members` prints it, docs/members.md is its Markdown form.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "control/interface/member_table.h"

namespace vq::cli {

// "VQPFXSignData(BSTR InputData, BSTR PFXpath, BSTR pass) -> BSTR".
std::string MemberSignature(const control::MemberInfo& member);

// An example `vq call` line for the member, with placeholder arguments.
std::string ExampleCall(const control::MemberInfo& member);

// The friendly command that fronts the member, or empty.
std::string FriendlyCommand(const control::MemberInfo& member);

// One line a member: dispid, name, kind, signature.
std::string MembersTable();
// One member in full: signature, outcome channel, codes in both languages, example.
std::string MemberDetails(const control::MemberInfo& member);
// The whole reference as Markdown (docs/members.md).
std::string MembersMarkdown();
// The reference as JSON, for scripts.
nlohmann::json MembersJson();

}  // namespace vq::cli
