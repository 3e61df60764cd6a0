// The PFX password change: VQModifyPFXPass and VQModifyPFXPassByCID.
#include "store/pfx_password.h"

#include <string>

#include "alglib/pkcs12.h"
#include "codec/base64.h"
#include "platform/crypto/pfx.h"
#include "platform/text/translation.h"
#include "store/pfx_records.h"
#include "store/pfx_replace.h"
#include "store/store_records.h"

namespace vq::store {
namespace {

// What VQImportPFXToReg would make of the new PFX before it writes anything: its CID, or the code
// with which the import would fail.
Result<std::string, ResultCode> CheckImport(std::string_view pfxText, const SecretU16& password) {
  const Bytes blob = codec::Base64Decode(pfxText);
  if (!crypto::PFXIsPFXBlob(blob)) return ResultCode::NotPfx;
  if (!crypto::PFXVerifyPassword(blob, password)) return ResultCode::WrongPfxPassword;
  auto store = crypto::PFXImportCertStore(blob, password, false);
  if (!store) return ResultCode::OtherFailure;
  auto first = store->First();
  if (!first) return ResultCode::OtherFailure;
  std::optional<std::string> cid = GetCIDFromCert(*first);
  if (!cid || !IsUsableCid(*cid)) return ResultCode::OtherFailure;
  return std::move(*cid);
}

}  // namespace

PasswordChange ModifyPFXPass(std::string_view pfxText, const SecretString& oldLocal,
                             const SecretU16& oldWide, const SecretString& newLocal) {
  alglib::CertificateObject certificate;
  alglib::PrivateKeyObject key;
  {
    const Bytes blob = codec::Base64Decode(pfxText);
    if (!crypto::PFXIsPFXBlob(blob)) return ResultCode::NotPfx;
    if (!crypto::PFXVerifyPassword(blob, oldWide)) return ResultCode::WrongPfxPassword;
    // The platform may accept a password that the library refuses, and without the library
    // nothing can be parsed at all: both are the library's failure.
    if (!alglib::ParsePKCS12(blob, oldLocal, certificate, key)) {
      return ResultCode::PfxCannotOpen;
    }
  }
  // Only the key and its own certificate go into the new container: no chain, no friendly name.
  // Its protection is the library's defaults (on OpenSSL 3 AES-256-CBC with PBKDF2 and a SHA-256
  // MAC, 2048 iterations), which the platform's PFX functions read, unless setting
  // alglib.pfx_profile asks for 3DES with a SHA-1 MAC.
  alglib::ContainerObject container = alglib::CreatePKCS12(newLocal, key, certificate);
  if (!container) return ResultCode::NewPinOrPfxFailed;
  alglib::LibraryBytes der;
  if (alglib::EncodePKCS12(container, der) != alglib::EncodeStatus::Ok)
    return ResultCode::NewPinOrPfxFailed;
  alglib::FreePKCS12(std::move(container));
  return codec::Base64Encode(der.bytes());
}

// The stored PFX is replaced in one step once the new one has passed every test the import
// makes: a failure anywhere leaves the record with its old PFX (and its seal) as it was. The
// overwrite question is asked only when the new PFX belongs under another record that already
// holds a PFX (a chain stored under a certificate other than the key's), and before anything
// is written.
PasswordChangeByCID ModifyPFXPassByCID(std::string_view cid, const SecretString& oldLocal,
                                       const SecretU16& oldWide, const SecretString& newLocal,
                                       const SecretU16& newWide) {
  const std::optional<std::string> stored = GetPFXByCID(cid);
  if (!stored) return {ResultCode::StoredPfxUnreadable, std::nullopt};

  const PasswordChange change = ModifyPFXPass(*stored, oldLocal, oldWide, newLocal);
  if (!change) return {ResultCode::NewPinOrPfxFailed, change.status()};

  const auto target = CheckImport(*change, newWide);
  if (!target) return {target.status(), std::nullopt};
  if (!IsSameRecord(cid, *target) && RegValueExists(kStoreRoot, *target, ValueKind::Pfx) &&
      !UserConfirmsOverwrite(text::Tr("Your certificate is already stored. Replace it?"))) {
    return {ResultCode::Declined, std::nullopt};
  }
  switch (ReplaceRegPFX(cid, *target, *stored, *change)) {
    case ReplaceOutcome::Ok:
      return {ResultCode::Ok, std::nullopt};
    case ReplaceOutcome::StoredPfxChanged:
      // Another change of the same PFX came first: the old password no longer opens what is
      // stored.
      return {ResultCode::NewPinOrPfxFailed, ResultCode::WrongPfxPassword};
    case ReplaceOutcome::CannotOpen:
      return {ResultCode::OtherFailure, std::nullopt};
    case ReplaceOutcome::WriteFailed:
      break;
  }
  return {ResultCode::StoreWriteFailed, std::nullopt};
}

}  // namespace vq::store
