// The seal records: a seal text kept beside the PFX of a record.
#include <string>

#include "platform/common/result_codes.h"
#include "platform/text/translation.h"
#include "store/credential_store.h"
#include "store/store_records.h"

namespace vq::store {
int ImportSealToReg(std::string_view cid, std::string_view sealText) {
  if (!RegValueExists(kStoreRoot, cid, kPfxValue)) return kNoPfxForCid;
  if (RegValueExists(kStoreRoot, cid, kSealValue)) {
    if (!UserConfirmsOverwrite(text::Tr("Your seal is already stored. Replace it?")))
      return kDeclined;
  }
  return WriteRegValue(cid, kSealValue, sealText) == 0 ? 0 : kStoreWriteFailed;
}

std::optional<std::string> GetSealByCID(std::string_view cid) {
  return ReadRegValue(cid, kSealValue);
}

}  // namespace vq::store
