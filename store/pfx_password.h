// The PFX password change: VQModifyPFXPass and VQModifyPFXPassByCID.
//
// Arguments are already tested for emptiness and converted by the control object. Texts are local
// code-page text; the passwords arrive both as local text and as UTF-16 where the platform's PFX
// functions take them wide.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/common/secret.h"

namespace vq::store {

// VQModifyPFXPass: the new PFX text, or none with `resultCode` holding the failure code that the
// member writes to LastResultCode (0 on success: the result code is then left as it was).
struct PasswordChange {
  std::optional<std::string> pfxText;
  int resultCode = 0;
};
PasswordChange ModifyPFXPass(std::string_view pfxText, const SecretString& oldLocal,
                             const SecretU16& oldWide, const SecretString& newLocal);

// VQModifyPFXPassByCID: `iSuccess`, and the code its inner password change recorded, if any.
struct PasswordChangeByCID {
  int iSuccess = 0;
  std::optional<int> lastResultCode;
};
PasswordChangeByCID ModifyPFXPassByCID(std::string_view cid, const SecretString& oldLocal,
                                       const SecretU16& oldWide, const SecretString& newLocal,
                                       const SecretU16& newWide);

}  // namespace vq::store
