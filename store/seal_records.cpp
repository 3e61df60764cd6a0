// The seal records: a seal text kept beside the PFX of a record.
#include "store/seal_records.h"

#include <string>

#include "platform/text/translation.h"
#include "store/store_records.h"

namespace vq::store {
ResultCode ImportSealToReg(std::string_view cid, std::string_view sealText) {
  // The tests and the write of a first seal are one transaction; a seal to replace waits for the
  // question outside it, and the PFX is tested again when the new seal is written.
  NewValueRules rules{.requiredKind = ValueKind::Pfx, .keepExisting = true};
  for (;;) {
    switch (WriteNewRegValue(cid, ValueKind::Seal, sealText, rules)) {
      case registry::WriteOutcome::Ok:
        return ResultCode::Ok;
      case registry::WriteOutcome::MissingRequired:
        return ResultCode::NoPfxForCid;
      case registry::WriteOutcome::Failed:
        return ResultCode::StoreWriteFailed;
      case registry::WriteOutcome::Present:
        break;
    }
    if (!UserConfirmsOverwrite(text::Tr("Your seal is already stored. Replace it?")))
      return ResultCode::Declined;
    rules.keepExisting = false;
  }
}

std::optional<std::string> GetSealByCID(std::string_view cid) {
  return ReadRegValue(cid, ValueKind::Seal);
}

}  // namespace vq::store
