// VQImportPFX: the private key and certificate of a PFX moved into the token's signature key pair.
#include "token/pfx_import.h"

#include "alglib/pkcs12.h"
#include "alglib/rsa_key.h"
#include "codec/base64.h"
#include "platform/crypto/pfx.h"
#include "platform/dialog/confirm_overwrite.h"
#include "platform/provider/constants.h"
#include "platform/provider/context.h"
#include "platform/provider/provider_name.h"
#include "platform/text/translation.h"
#include "token/first_token_container.h"
#include "token/key_blob.h"
#include "token/present_token_pin.h"
#include "token/token_cert.h"

namespace vq::token {
// The blob is taken ready-made, so nothing about the key can be refused here except by the
// provider.
KeyBlobImport ImportTokenKeyBlob(ByteSpan blob) {
  const auto first = GetFirstTokenContainer();
  if (!first) return KeyBlobImport::Failed;
  // The result has two layers: the outer one says whether the listing worked, the inner one
  // whether a container was found. An empty token skips both the question and the deletion.
  if (*first) {
    if (!dialog::ConfirmOverwrite(text::Tr("A certificate is already on the token. Replace it?")))
      return KeyBlobImport::Declined;
    // This is the first change to the token, so the question has to come before it; the steps
    // after it do not bring the old container back.
    if (provider::Context::deleteKeySet(provider::kDefaultProviderName, **first,
                                        provider::CRYPT_DELETEKEYSET) != provider::Status::Ok)
      return KeyBlobImport::Failed;
  }
  // No name means the default container, which is also the one SetTokenCert opens afterwards.
  auto context = provider::Context::open(provider::kDefaultProviderName, std::nullopt,
                                         provider::CRYPT_NEWKEYSET);
  if (!context) return KeyBlobImport::Failed;
  // The flags are 0, without CRYPT_EXPORTABLE, which is what makes the key not exportable.
  if (!context->importPrivateKey(blob, 0)) return KeyBlobImport::Failed;
  return KeyBlobImport::Ok;
}

ResultCode ImportPFX(std::string_view pfxText, const SecretU16& passWide,
                     const SecretString& passLocal, const SecretString& keyPass) {
  // The PIN goes first because the later contexts present none and rely on the one in force.
  if (!keyPass.empty() && PresentTokenPin(keyPass) != TokenStep::Ok) return ResultCode::PinRejected;

  // The decoded PFX, the certificate's DER, the key's numbers, the records and the blob all
  // live in wiping storage and go as soon as their step is done.
  SecretBytes pfx(pfxText.size(), 0);
  // Base64 text is longer than what it encodes, so a buffer of the text's size suffices: 400
  // characters give at most 300 bytes. The resize cuts it to the decoded count.
  pfx.resize(codec::Base64Decode(pfx.data(), pfxText));
  if (!crypto::PFXIsPFXBlob(pfx)) return ResultCode::NotPfx;
  // Checked apart from the parsing below, so that a wrong password has its own code instead of
  // PfxCannotOpen.
  if (!crypto::PFXVerifyPassword(pfx, passWide)) return ResultCode::WrongPfxPassword;

  alglib::CertificateObject certificate;
  alglib::PrivateKeyObject key;
  const bool parsed = alglib::ParsePKCS12(pfx, passLocal, certificate, key);
  pfx.clear();
  pfx.shrink_to_fit();
  if (!parsed) return ResultCode::PfxCannotOpen;

  alglib::LibraryBytes der;
  if (alglib::EncodeX509(der, certificate) != alglib::EncodeStatus::Ok)
    return ResultCode::PfxCannotOpen;

  std::optional<RsaKeyRecords> records;
  if (auto numbers = alglib::ReadRSAKeyComponents(key)) records = ExtractRSAKeyParts(*numbers);
  key.reset();
  if (!records) return ResultCode::PfxCannotOpen;

  // The blob is complete before the token is touched, so a key that cannot be converted ends the
  // import with no question asked and no container deleted.
  std::optional<SecretBytes> blob = BuildPrivateKeyBlob(*records, kKeyTypeSignature);
  records.reset();
  if (!blob) return ResultCode::OtherFailure;

  const KeyBlobImport imported = ImportTokenKeyBlob(*blob);
  blob.reset();
  if (imported == KeyBlobImport::Declined) return ResultCode::Declined;
  if (imported != KeyBlobImport::Ok) return ResultCode::KeyImportFailed;

  // The key pair must exist by now, since the certificate is stored through its handle;
  // AT_SIGNATURE matches the kKeyTypeSignature put in the blob.
  if (SetTokenCert(der.bytes(), provider::AT_SIGNATURE) != TokenStep::Ok)
    return ResultCode::CertInstallFailed;
  return ResultCode::Ok;
}

}  // namespace vq::token
