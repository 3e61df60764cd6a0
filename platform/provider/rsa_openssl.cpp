/*
 * Works on RSA keys and X.509 certificates through OpenSSL, taking and returning plain big-endian
 * or DER bytes. One path turns the parts of a private key into BIGNUMs, derives or loads d, tests
 * the parts against each other and only then writes d back. The other decodes one certificate and
 * copies its fields out. OpenSSL objects sit in owning pointers, so an early return frees them;
 * the exceptions are the two numbers read from a certificate's key.
 */
#include "platform/provider/rsa_openssl.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <climits>
#include <memory>

namespace vq::provider::detail {
namespace {

struct BnFree {
  void operator()(BIGNUM* b) const { BN_clear_free(b); }
};
struct BnCtxFree {
  void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
using UniqueBn = std::unique_ptr<BIGNUM, BnFree>;

UniqueBn Bn(ByteSpan bigEndian) {
  return UniqueBn(BN_bin2bn(bigEndian.data(), static_cast<int>(bigEndian.size()), nullptr));
}
// A null result is not tested here; CompleteRsaPrivateKey tests all its numbers together before
// using them.
UniqueBn NewBn() {
  return UniqueBn(BN_secure_new());
}

// The length is the shortest that holds the number, so leading zero bytes are lost: 65537 gives
// the three bytes 01 00 01, and zero gives an empty result.
template <typename Out>
Out ToBytes(const BIGNUM* b) {
  Out out(static_cast<std::size_t>(BN_num_bytes(b)));
  BN_bn2bin(b, out.data());
  return out;
}

// The i2d functions run twice: with a null target they only report the length, then they write and
// move the pointer they are given. That is why p is a separate variable. Failure gives empty
// bytes.
template <typename Encode, typename T>
Bytes Der(Encode encode, T* object) {
  int length = encode(object, nullptr);
  if (length <= 0) return {};
  Bytes out(static_cast<std::size_t>(length));
  unsigned char* p = out.data();
  encode(object, &p);
  return out;
}

}  // namespace

bool CompleteRsaPrivateKey(RsaPrivateKeyParts& parts) {
  std::unique_ptr<BN_CTX, BnCtxFree> ctx(BN_CTX_secure_new());
  UniqueBn n = Bn(parts.modulus), e = Bn(parts.publicExponent), p = Bn(parts.prime1),
           q = Bn(parts.prime2), dp = Bn(parts.exponent1), dq = Bn(parts.exponent2),
           qinv = Bn(parts.coefficient);
  UniqueBn pq = NewBn(), p1 = NewBn(), q1 = NewBn(), g = NewBn(), lambda = NewBn(), d = NewBn(),
           check = NewBn();
  if (!ctx || !n || !e || !p || !q || !dp || !dq || !qinv || !pq || !p1 || !q1 || !g || !lambda ||
      !d || !check)
    return false;
  if (!BN_mul(pq.get(), p.get(), q.get(), ctx.get()) || BN_cmp(pq.get(), n.get()) != 0)
    return false;
  // Builds lcm(p-1, q-1) as the product divided by the gcd. With p = 11 and q = 17 that is 10 * 16
  // / 2 = 80; e = 3 then gives d = 27, since 81 mod 80 is 1.
  if (!BN_sub(p1.get(), p.get(), BN_value_one()) || !BN_sub(q1.get(), q.get(), BN_value_one()) ||
      !BN_gcd(g.get(), p1.get(), q1.get(), ctx.get()) ||
      !BN_mul(lambda.get(), p1.get(), q1.get(), ctx.get()) ||
      !BN_div(lambda.get(), nullptr, lambda.get(), g.get(), ctx.get()))
    return false;
  // An empty exponent asks for d to be computed. The inverse does not exist when e shares a factor
  // with lambda, and the key is then refused.
  if (parts.privateExponent.empty()) {
    if (!BN_mod_inverse(d.get(), e.get(), lambda.get(), ctx.get())) return false;
  } else {
    if (!BN_bin2bn(parts.privateExponent.data(), static_cast<int>(parts.privateExponent.size()),
                   d.get()))
      return false;
  }
  // The CRT parts must be those of d, or the token would sign with a different key than the
  // modulus says.
  if (!BN_mod(check.get(), d.get(), p1.get(), ctx.get()) || BN_cmp(check.get(), dp.get()) != 0)
    return false;
  if (!BN_mod(check.get(), d.get(), q1.get(), ctx.get()) || BN_cmp(check.get(), dq.get()) != 0)
    return false;
  // The coefficient must be the inverse of q modulo p: for p = 11 and q = 17 it is 2, as 34 mod 11
  // is 1.
  if (!BN_mod_mul(check.get(), qinv.get(), q.get(), p.get(), ctx.get()) || !BN_is_one(check.get()))
    return false;
  // Reached only after the checks above, so a refused key leaves the caller's parts unchanged.
  parts.privateExponent = ToBytes<SecretBytes>(d.get());
  return true;
}

std::optional<CertificateFacts> ReadCertificate(ByteSpan data) {
  if (data.empty() || data.size() > static_cast<std::size_t>(LONG_MAX)) return std::nullopt;
  const unsigned char* p = data.data();
  std::unique_ptr<X509, X509Free> cert(d2i_X509(nullptr, &p, static_cast<long>(data.size())));
  if (!cert) return std::nullopt;
  CertificateFacts facts;
  // d2i_X509 moved p just past the certificate it decoded, so the distance from the start is the
  // encoded length, without trailing bytes.
  facts.encodedLength = static_cast<std::size_t>(p - data.data());
  facts.subject = Der(i2d_X509_NAME, X509_get_subject_name(cert.get()));
  facts.issuer = Der(i2d_X509_NAME, X509_get_issuer_name(cert.get()));
  facts.serialNumber = Der(i2d_ASN1_INTEGER, X509_get0_serialNumber(cert.get()));
  // The key is borrowed from the certificate and must not be freed here.
  if (EVP_PKEY* key = X509_get0_pubkey(cert.get()); key != nullptr && EVP_PKEY_is_a(key, "RSA")) {
    // Starting from null makes OpenSSL allocate both numbers, so they are freed below whether or
    // not both reads succeed; BN_free accepts null.
    BIGNUM* n = nullptr;
    BIGNUM* e = nullptr;
    if (EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &n) &&
        EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_E, &e)) {
      facts.modulus = ToBytes<Bytes>(n);
      facts.publicExponent = ToBytes<Bytes>(e);
    }
    BN_free(n);
    BN_free(e);
  }
  return facts;
}

}  // namespace vq::provider::detail
