#include "platform/crypto/sign_message.h"

#include <climits>

#include "platform/crypto/certificate_impl.h"
#include "platform/crypto/external_key.h"
#include "platform/crypto/library_context.h"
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

}  // namespace

bool SignMessage(const Certificate& cert, ByteSpan content, std::span<std::uint8_t> dest,
                 std::size_t& count) {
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

  UniqueEvpMd md5(EVP_MD_fetch(ctx, "MD5", nullptr));
  if (!md5) return false;
  // Binary content (no MIME line-end translation), no signed attributes and hence none of the
  // S/MIME capabilities either: the signature covers the MD5 digest of the content itself.
  const int flags = PKCS7_BINARY | PKCS7_NOATTR | PKCS7_NOSMIMECAP | PKCS7_PARTIAL;
  UniquePkcs7 p7(PKCS7_sign_ex(nullptr, nullptr, nullptr, nullptr, flags, ctx, nullptr));
  if (!p7 ||
      PKCS7_sign_add_signer(p7.get(), cert.impl().x509.get(), key, md5.get(), flags) == nullptr) {
    return false;
  }
  static const unsigned char kNothing = 0;
  UniqueBio data(BIO_new_mem_buf(content.empty() ? &kNothing : content.data(),
                                 static_cast<int>(content.size())));
  if (!data || PKCS7_final(p7.get(), data.get(), flags) != 1) return false;

  const int length = i2d_PKCS7(p7.get(), nullptr);
  if (length <= 0 || static_cast<std::size_t>(length) > dest.size()) return false;
  unsigned char* out = dest.data();
  if (i2d_PKCS7(p7.get(), &out) != length) return false;
  count = static_cast<std::size_t>(length);
  return true;
}

}  // namespace vq::crypto
