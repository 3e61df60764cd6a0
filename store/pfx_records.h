// The PFX records of the local credential store: PFX texts kept under a CID.
//
// Arguments are already tested for emptiness (by their byte length, before conversion) and
// converted by the control object; a text that converts to nothing is taken as it is and fails at
// the step that needs it. Texts are local code-page text, PFX passwords arrive as UTF-16 where the
// platform's PFX functions take them wide. ResultCode answers are the iSuccess codes; optional
// texts are absent on every failure.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/common/secret.h"
#include "result_codes/result_codes.h"

namespace vq::store {

ResultCode ImportPFXToReg(std::string_view pfxText, const SecretU16& password);
std::optional<std::string> GetPFXByCID(std::string_view cid);
// GetPFXByCID handing the stored text to `take` while the read holds it, for a caller that
// converts it anyway; false when GetPFXByCID would give none (and `take` was not called).
bool TakePFXByCID(std::string_view cid, const std::function<void(std::string_view)>& take);
std::optional<std::string> GetAllCID();
ResultCode DeleteRegKeyByCID(std::string_view cid);

}  // namespace vq::store
