// The seal records: a seal text kept beside the PFX of a record.
#include <string>

#include "store/credential_store.h"
#include "store/store_records.h"

namespace vq::store {
namespace {

constexpr int kDeclined = 1;
constexpr int kArgumentEmpty = -11;
constexpr int kStoreFailed = -30;
constexpr int kNoPfx = -31;

}  // namespace

int ImportSealToReg(std::string_view cid, std::string_view sealText) {
  if (cid.empty() || sealText.empty()) return kArgumentEmpty;
  if (!RegValueExists(kStoreRoot, cid, kPfxValue)) return kNoPfx;
  if (RegValueExists(kStoreRoot, cid, kSealValue)) {
    if (!UserConfirmsOverwrite("您的印章已经存在，是否覆盖？")) return kDeclined;
  }
  return WriteRegValue(cid, kSealValue, sealText) == 0 ? 0 : kStoreFailed;
}

std::optional<std::string> GetSealByCID(std::string_view cid) {
  return ReadRegValue(cid, kSealValue);
}

}  // namespace vq::store
