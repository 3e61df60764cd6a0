// The RSA_METHOD interface is deprecated in OpenSSL 3, but it is the one way to put a key that
// signs elsewhere under PKCS7_sign without writing a whole provider; OpenSSL 3 keeps it working
// for exactly this kind of "foreign" key.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "platform/crypto/external_key.h"

#include <openssl/core_names.h>
#include <openssl/rsa.h>

#include <cstring>

namespace vq::crypto {
namespace {

int PrivateEncrypt(int length, const unsigned char* from, unsigned char* to, RSA* rsa,
                   int padding) noexcept {
  // The DigestInfo arrives unpadded; the signer applies PKCS#1 v1.5 type 1 padding itself.
  if (padding != RSA_PKCS1_PADDING || length <= 0) return -1;
  auto* binding = static_cast<ExternalKeyBinding*>(RSA_get_app_data(rsa));
  if (binding == nullptr || !binding->signer) return -1;
  try {
    std::optional<Bytes> signature =
        binding->signer->SignDigestInfo(ByteSpan(from, static_cast<std::size_t>(length)));
    const auto modulusBytes = static_cast<std::size_t>(RSA_size(rsa));
    if (!signature || signature->empty() || signature->size() > modulusBytes) return -1;
    // A signer may leave out leading zero bytes; the signature is as long as the modulus.
    const std::size_t pad = modulusBytes - signature->size();
    std::memset(to, 0, pad);
    std::memcpy(to + pad, signature->data(), signature->size());
    return static_cast<int>(modulusBytes);
  } catch (...) {
    return -1;  // nothing may unwind through OpenSSL
  }
}

class ExternalMethod {
 public:
  ExternalMethod() : method_(RSA_meth_dup(RSA_PKCS1_OpenSSL())) {
    if (method_ != nullptr) {
      RSA_meth_set1_name(method_, "vq external signer");
      RSA_meth_set_priv_enc(method_, PrivateEncrypt);
    }
  }
  ~ExternalMethod() { RSA_meth_free(method_); }
  ExternalMethod(const ExternalMethod&) = delete;
  ExternalMethod& operator=(const ExternalMethod&) = delete;
  const RSA_METHOD* get() const { return method_; }

 private:
  RSA_METHOD* method_;
};

const RSA_METHOD* Method() {
  static ExternalMethod method;
  return method.get();
}

}  // namespace

UniqueEvpPkey MakeExternalKey(const X509* cert, ExternalKeyBinding& binding) {
  const RSA_METHOD* method = Method();
  const EVP_PKEY* pub = X509_get0_pubkey(cert);
  if (method == nullptr || pub == nullptr || EVP_PKEY_get_base_id(pub) != EVP_PKEY_RSA) {
    return nullptr;
  }
  // The legacy copy of the certificate's key is made once per decoded certificate and kept with
  // it; asking the key for its numbers as parameters would export them afresh on every signature.
  const RSA* certificateRsa = EVP_PKEY_get0_RSA(pub);
  if (certificateRsa == nullptr) return nullptr;
  const BIGNUM* n = nullptr;
  const BIGNUM* e = nullptr;
  RSA_get0_key(certificateRsa, &n, &e, nullptr);
  UniqueBignum modulus(n != nullptr ? BN_dup(n) : nullptr);
  UniqueBignum exponent(e != nullptr ? BN_dup(e) : nullptr);
  if (!modulus || !exponent) return nullptr;

  RSA* rsa = RSA_new();
  if (rsa == nullptr) return nullptr;
  if (RSA_set_method(rsa, method) != 1 ||
      RSA_set0_key(rsa, modulus.get(), exponent.get(), nullptr) != 1) {
    RSA_free(rsa);
    return nullptr;
  }
  static_cast<void>(modulus.release());  // owned by rsa now
  static_cast<void>(exponent.release());
  RSA_set_app_data(rsa, &binding);

  UniqueEvpPkey key(EVP_PKEY_new());
  if (!key || EVP_PKEY_assign_RSA(key.get(), rsa) != 1) {
    RSA_free(rsa);
    return nullptr;
  }
  return key;
}

}  // namespace vq::crypto
