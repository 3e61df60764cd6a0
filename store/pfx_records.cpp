// The PFX records: import, fetch, list, delete.
#include "store/pfx_records.h"

#include <string>

#include "codec/base64.h"
#include "platform/crypto/pfx.h"
#include "platform/registry/registry.h"
#include "platform/text/translation.h"
#include "store/store_records.h"

namespace vq::store {
ResultCode ImportPFXToReg(std::string_view pfxText, const SecretU16& password) {
  const Bytes blob = codec::Base64Decode(pfxText);
  std::optional<std::string> cid;
  {
    // The blob test, the password check and the import, in one pass over the blob.
    auto store = crypto::PFXOpen(blob, password, false);
    if (store.status() == crypto::PfxStatus::NotPfx) return ResultCode::NotPfx;
    if (store.status() == crypto::PfxStatus::WrongPassword) return ResultCode::WrongPfxPassword;
    if (!store) return ResultCode::OtherFailure;
    auto first = store->First();
    if (!first) return ResultCode::OtherFailure;
    cid = GetCIDFromCert(*first);
  }
  // A name that begins with "&" gives no CID, and one with a backslash would be read as nested
  // keys: either would store the PFX where no member finds it again.
  if (!cid || !IsUsableCid(*cid)) return ResultCode::OtherFailure;

  // A new record is tested and written in one transaction; only an existing one waits for the
  // question, which never runs inside a transaction.
  switch (WriteNewRegValue(*cid, ValueKind::Pfx, pfxText, {.keepExisting = true})) {
    case registry::WriteOutcome::Ok:
      return ResultCode::Ok;
    case registry::WriteOutcome::Present:
      break;
    case registry::WriteOutcome::MissingRequired:
    case registry::WriteOutcome::Failed:
      return ResultCode::StoreWriteFailed;
  }
  if (!UserConfirmsOverwrite(text::Tr("Your certificate is already stored. Replace it?")))
    return ResultCode::Declined;
  // The new text replaces the old one in the same transaction that writes it, so a failed write
  // leaves the old PFX in place.
  return WriteRegValue(*cid, ValueKind::Pfx, pfxText) == StoreWrite::Ok
             ? ResultCode::Ok
             : ResultCode::StoreWriteFailed;
}

std::optional<std::string> GetPFXByCID(std::string_view cid) {
  return ReadRegValue(cid, ValueKind::Pfx);
}

bool TakePFXByCID(std::string_view cid, const std::function<void(std::string_view)>& take) {
  return TakeRegValue(cid, ValueKind::Pfx, take);
}

std::optional<std::string> GetAllCID() {
  auto root = registry::Key::Open(registry::HKEY_LOCAL_MACHINE, kStoreRoot);
  if (!root) return std::nullopt;
  auto names = root->Subkeys();
  if (!names) return std::nullopt;
  std::string joined;
  for (std::size_t i = 0; i < names->size(); ++i) {
    // A name longer than a CID would not fit the enumeration's 128-byte buffer: the whole list
    // fails rather than come back partial.
    if ((*names)[i].size() > kCidMaxBytes) return std::nullopt;
    if (i > 0) joined += '&';
    joined += (*names)[i];
  }
  return joined;
}

ResultCode DeleteRegKeyByCID(std::string_view cid) {
  if (!RegValueExists(kStoreRoot, cid, ValueKind::Pfx) &&
      !RegValueExists(kStoreRoot, cid, ValueKind::Seal))
    return ResultCode::CidHoldsNothing;
  auto root = registry::Key::Open(registry::HKEY_LOCAL_MACHINE, kStoreRoot);
  if (!root) return ResultCode::StoreWriteFailed;
  return root->DeleteSubkey(cid) == registry::Status::Ok ? ResultCode::Ok
                                                         : ResultCode::DeleteFailed;
}

}  // namespace vq::store
