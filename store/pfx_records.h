// The PFX records of the local credential store: PFX texts kept under a CID.
//
// Arguments are already tested for emptiness (by their byte length, before conversion) and
// converted by the control object; a text that converts to nothing is taken as it is and fails at
// the step that needs it. Texts are local code-page text, PFX passwords arrive as UTF-16 where the
// platform's PFX functions take them wide. Integer results are the iSuccess codes; optional texts
// are absent on every failure.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/common/secret.h"

namespace vq::store {

int ImportPFXToReg(std::string_view pfxText, const SecretU16& password);
std::optional<std::string> GetPFXByCID(std::string_view cid);
std::optional<std::string> GetAllCID();
int DeleteRegKeyByCID(std::string_view cid);

}  // namespace vq::store
