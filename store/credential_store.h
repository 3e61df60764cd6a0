// The local credential store: PFX and seal records kept under a CID, and the reports on them.
//
// Arguments are already tested for emptiness (by their byte length, before conversion) and
// converted by the control object; a text that converts to nothing is taken as it is and fails at
// the step that needs it (or, for a seal, is stored empty). Texts are local code-page text, PFX
// passwords arrive both as local text and as UTF-16 where the platform's PFX functions take them
// wide. Integer results are the iSuccess codes; optional texts are absent on every failure.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/common/secret.h"

namespace vq::store {

int ImportPFXToReg(std::string_view pfxText, const SecretU16& password);
std::optional<std::string> GetPFXByCID(std::string_view cid);
// GetPFXByCID handing the stored text to `take` while the read holds it, for a caller that
// converts it anyway; false when GetPFXByCID would give none (and `take` was not called).
bool TakePFXByCID(std::string_view cid, const std::function<void(std::string_view)>& take);
std::optional<std::string> GetAllCID();
int DeleteRegKeyByCID(std::string_view cid);

int ImportSealToReg(std::string_view cid, std::string_view sealText);
std::optional<std::string> GetSealByCID(std::string_view cid);

std::optional<std::string> GetCertInfoByCID(std::string_view cid, const SecretU16& password);
std::optional<std::string> GetCertInfoFromKey(std::uint32_t keySpec);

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
