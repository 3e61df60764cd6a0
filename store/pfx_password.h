// The PFX password change: VQModifyPFXPass and VQModifyPFXPassByCID.
//
// Arguments are already tested for emptiness and converted by the control object. Texts are local
// code-page text; the passwords arrive both as local text and as UTF-16 where the platform's PFX
// functions take them wide.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/common/result.h"
#include "platform/common/secret.h"
#include "result_codes/result_codes.h"

namespace vq::store {

// VQModifyPFXPass: the new PFX text, or the failure code that the member writes to
// LastResultCode (on success the result code is left as it was).
using PasswordChange = Result<std::string, ResultCode>;
PasswordChange ModifyPFXPass(std::string_view pfxText, const SecretString& oldLocal,
                             const SecretU16& oldWide, const SecretString& newLocal);

// VQModifyPFXPassByCID: `iSuccess`, and the code its inner password change recorded, if any.
struct [[nodiscard]] PasswordChangeByCID {
  ResultCode iSuccess = ResultCode::Ok;
  std::optional<ResultCode> lastResultCode;
};
PasswordChangeByCID ModifyPFXPassByCID(std::string_view cid, const SecretString& oldLocal,
                                       const SecretU16& oldWide, const SecretString& newLocal,
                                       const SecretU16& newWide);

}  // namespace vq::store
