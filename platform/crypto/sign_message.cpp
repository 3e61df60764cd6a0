#include "platform/crypto/sign_message.h"

#include <openssl/cms.h>

#include <climits>

#include "platform/crypto/certificate_impl.h"
#include "platform/crypto/external_key.h"
#include "platform/crypto/library_context.h"
#include "platform/crypto/timestamp.h"
#include "platform/provider/key_signing.h"

namespace vq::crypto {
namespace {

// A key named by a key-provider link: each signature asks the provider, which opens the
// container for that one operation.
class ProviderKeySigner final : public ExternalSigner {
 public:
  explicit ProviderKeySigner(KeyProvInfo info) : info_(std::move(info)) {}
  std::optional<Bytes> SignDigestInfo(ByteSpan digestInfo) const override {
    return provider::SignDigestInfoWithProvider(info_.providerName, info_.containerName,
                                                info_.keySpec, digestInfo);
  }

 private:
  KeyProvInfo info_;
};

// As the platform's message signing does: the key context first, then a key kept elsewhere.
std::shared_ptr<const ExternalSigner> ExternalSignerOf(const Certificate& cert) {
  if (auto signer = CertificateAccess::Signer(cert)) return signer;
  if (auto info = cert.GetKeyProvInfo()) return std::make_shared<ProviderKeySigner>(*info);
  return nullptr;
}

// The DER of `value` as an ASN1_TYPE SEQUENCE, which is how attribute values are handed over.
using UniqueAsn1String = std::unique_ptr<ASN1_STRING, OpensslDeleter<ASN1_STRING_free>>;
UniqueAsn1String SequenceOf(ByteSpan der) {
  UniqueAsn1String value(ASN1_STRING_type_new(V_ASN1_SEQUENCE));
  if (!value || ASN1_STRING_set(value.get(), der.data(), static_cast<int>(der.size())) != 1) {
    return nullptr;
  }
  return value;
}

bool WriteDer(int length, std::span<std::uint8_t> dest, std::size_t& count,
              const auto& encode) {
  if (length <= 0 || static_cast<std::size_t>(length) > dest.size()) return false;
  unsigned char* out = dest.data();
  if (encode(&out) != length) return false;
  count = static_cast<std::size_t>(length);
  return true;
}

// The classic PKCS#7 form: no signed attributes, so the signature covers the content's digest
// itself. With the default options this is the form the receiving servers expect, byte for byte.
bool SignWithoutAttributes(X509* x509, EVP_PKEY* key, const EVP_MD* md, BIO* data,
                           const SignOptions& options, std::span<std::uint8_t> dest,
                           std::size_t& count) {
  OSSL_LIB_CTX* ctx = LibraryContext();
  // Binary content (no MIME line-end translation), no signed attributes and hence none of the
  // S/MIME capabilities either.
  const int flags = PKCS7_BINARY | PKCS7_NOATTR | PKCS7_NOSMIMECAP | PKCS7_PARTIAL;
  UniquePkcs7 p7(PKCS7_sign_ex(nullptr, nullptr, nullptr, nullptr, flags, ctx, nullptr));
  PKCS7_SIGNER_INFO* signer = nullptr;
  if (!p7 || (signer = PKCS7_sign_add_signer(p7.get(), x509, key, md, flags)) == nullptr ||
      PKCS7_final(p7.get(), data, flags) != 1) {
    return false;
  }
  if (!options.timestampUrl.empty()) {
    const ASN1_OCTET_STRING* signature = signer->enc_digest;
    auto token = RequestTimestamp(
        options.timestampUrl, options.digest,
        ByteSpan(signature->data, static_cast<std::size_t>(signature->length)),
        options.timestampTimeout);
    if (!token) return false;
    UniqueAsn1String value = SequenceOf(*token);
    if (!value ||
        PKCS7_add_attribute(signer, NID_id_smime_aa_timeStampToken, V_ASN1_SEQUENCE,
                            value.get()) != 1) {
      return false;
    }
    (void)value.release();  // the attribute owns it now
  }
  return WriteDer(i2d_PKCS7(p7.get(), nullptr), dest, count,
                  [&](unsigned char** out) { return i2d_PKCS7(p7.get(), out); });
}

// The CMS form with signed attributes (RFC 5652): content type, message digest, signing time,
// and for a SHA-2 digest the ESS signing-certificate-v2 attribute (RFC 5035) that binds the
// signer's certificate into the signature.
bool SignWithAttributes(X509* x509, EVP_PKEY* key, const EVP_MD* md, BIO* data,
                        const SignOptions& options, std::span<std::uint8_t> dest,
                        std::size_t& count) {
  using UniqueCms = std::unique_ptr<CMS_ContentInfo, OpensslDeleter<CMS_ContentInfo_free>>;
  OSSL_LIB_CTX* ctx = LibraryContext();
  int flags = CMS_BINARY | CMS_PARTIAL | CMS_NOSMIMECAP;
  if (options.digest != DigestAlgorithm::Md5) flags |= CMS_CADES;
  UniqueCms cms(CMS_sign_ex(nullptr, nullptr, nullptr, nullptr, flags, ctx, nullptr));
  CMS_SignerInfo* signer = nullptr;
  if (!cms || (signer = CMS_add1_signer(cms.get(), x509, key, md, flags)) == nullptr ||
      CMS_final(cms.get(), data, nullptr, flags) != 1) {
    return false;
  }
  if (!options.timestampUrl.empty()) {
    const ASN1_OCTET_STRING* signature = CMS_SignerInfo_get0_signature(signer);
    auto token = RequestTimestamp(
        options.timestampUrl, options.digest,
        ByteSpan(signature->data, static_cast<std::size_t>(signature->length)),
        options.timestampTimeout);
    if (!token || token->size() > static_cast<std::size_t>(INT_MAX) ||
        CMS_unsigned_add1_attr_by_NID(signer, NID_id_smime_aa_timeStampToken, V_ASN1_SEQUENCE,
                                      token->data(), static_cast<int>(token->size())) != 1) {
      return false;
    }
  }
  return WriteDer(i2d_CMS_ContentInfo(cms.get(), nullptr), dest, count,
                  [&](unsigned char** out) { return i2d_CMS_ContentInfo(cms.get(), out); });
}

}  // namespace

bool SignMessage(const Certificate& cert, ByteSpan content, std::span<std::uint8_t> dest,
                 std::size_t& count, const SignOptions& options) {
  ErrorMark mark;
  OSSL_LIB_CTX* ctx = LibraryContext();
  if (ctx == nullptr || content.size() > static_cast<std::size_t>(INT_MAX)) return false;

  std::shared_ptr<EVP_PKEY> memoryKey = CertificateAccess::PrivateKey(cert);
  ExternalKeyBinding binding;
  UniqueEvpPkey externalKey;
  if (!memoryKey) {
    binding.signer = ExternalSignerOf(cert);
    if (!binding.signer) return false;
    externalKey = MakeExternalKey(cert.impl().x509.get(), binding);
    if (!externalKey) return false;
  }
  EVP_PKEY* key = memoryKey ? memoryKey.get() : externalKey.get();

  UniqueEvpMd md(EVP_MD_fetch(ctx, std::string(DigestName(options.digest)).c_str(), nullptr));
  if (!md) return false;
  static const unsigned char kNothing = 0;
  UniqueBio data(BIO_new_mem_buf(content.empty() ? &kNothing : content.data(),
                                 static_cast<int>(content.size())));
  if (!data) return false;
  X509* x509 = cert.impl().x509.get();
  return options.signedAttributes
             ? SignWithAttributes(x509, key, md.get(), data.get(), options, dest, count)
             : SignWithoutAttributes(x509, key, md.get(), data.get(), options, dest, count);
}

}  // namespace vq::crypto
