// MemberPurpose: what a member is about to do, in words, for the questions it may ask while it
// runs (a PIN entry says "… asks for the PIN of the token “Main” to sign the text “…”").
#pragma once

#include <string>

#include "control/interface/member_table.h"

namespace vq::control {

// `args` are the call's coerced inputs, in parameter order. For the signing members the words
// carry the start of the text to be signed (InputData, or RandomData of a challenge). UTF-8.
std::string MemberPurpose(const MemberInfo& member, const Argument* args);

}  // namespace vq::control
