// ReadRSAKeyComponents: the numbers of an RSA private key that ParsePKCS12 handed out, for the
// token's key blob.
#pragma once

#include <optional>

#include "alglib/pkcs12.h"
#include "platform/common/secret.h"

namespace vq::alglib {

// Each number big-endian, without leading zero bytes (the library's BN_bn2bin form).
struct RsaKeyComponents {
  SecretBytes modulus;          // n
  SecretBytes publicExponent;   // e
  SecretBytes privateExponent;  // d
  SecretBytes prime1;           // p
  SecretBytes prime2;           // q
  SecretBytes exponent1;        // d mod (p - 1)
  SecretBytes exponent2;        // d mod (q - 1)
  SecretBytes coefficient;      // q^-1 mod p
};

// Through the library that made the key. None when the key is not an RSA key with all its CRT
// components, or the library lacks the entries (OpenSSL 3's EVP_PKEY_get_bn_param and the BN_*
// functions).
std::optional<RsaKeyComponents> ReadRSAKeyComponents(const PrivateKeyObject& key);

}  // namespace vq::alglib
