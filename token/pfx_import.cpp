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
#include "result_codes/result_codes.h"
#include "token/first_token_container.h"
#include "token/key_blob.h"
#include "token/present_token_pin.h"
#include "token/token_cert.h"

namespace vq::token {
int ImportTokenKeyBlob(ByteSpan blob) {
  std::string first;
  bool found = false;
  if (GetFirstTokenContainer(first, found) != 0) return 1;
  if (found) {
    if (!dialog::ConfirmOverwrite(text::Tr("A certificate is already on the token. Replace it?")))
      return -1;
    if (provider::Context::deleteKeySet(provider::kDefaultProviderName, first,
                                        provider::CRYPT_DELETEKEYSET) != provider::Status::Ok)
      return 1;
  }
  auto context = provider::Context::open(provider::kDefaultProviderName, std::nullopt,
                                         provider::CRYPT_NEWKEYSET);
  if (!context) return 1;
  if (!context->importPrivateKey(blob, 0)) return 1;
  return 0;
}

int ImportPFX(std::string_view pfxText, const SecretU16& passWide, const SecretString& passLocal,
              const SecretString& keyPass) {
  if (!keyPass.empty() && PresentTokenPin(keyPass) != 0) return kPinRejected;

  // The decoded PFX, the certificate's DER, the key's numbers, the records and the blob all
  // live in wiping storage and go as soon as their step is done.
  SecretBytes pfx(pfxText.size(), 0);
  pfx.resize(codec::Base64Decode(pfx.data(), pfxText));
  if (!crypto::PFXIsPFXBlob(pfx)) return kNotPfx;
  if (!crypto::PFXVerifyPassword(pfx, passWide)) return kWrongPfxPassword;

  alglib::CertificateObject certificate;
  alglib::PrivateKeyObject key;
  const bool parsed = alglib::ParsePKCS12(pfx, passLocal, certificate, key);
  pfx.clear();
  pfx.shrink_to_fit();
  if (!parsed) return kPfxCannotOpen;

  alglib::LibraryBytes der;
  if (alglib::EncodeX509(der, certificate) == 0) return kPfxCannotOpen;

  std::optional<RsaKeyRecords> records;
  if (auto numbers = alglib::ReadRSAKeyComponents(key)) records = ExtractRSAKeyParts(*numbers);
  key.reset();
  if (!records) return kPfxCannotOpen;

  std::optional<SecretBytes> blob = BuildPrivateKeyBlob(*records, kKeyTypeSignature);
  records.reset();
  if (!blob) return kOtherFailure;

  const int imported = ImportTokenKeyBlob(*blob);
  blob.reset();
  if (imported == -1) return kDeclined;
  if (imported != 0) return kKeyImportFailed;

  if (SetTokenCert(der.bytes(), provider::AT_SIGNATURE) != 0) return kCertInstallFailed;
  return 0;
}

}  // namespace vq::token
