// The provider's uses of OpenSSL: completing an imported RSA key and reading a certificate the
// provider is asked to store. Only platform/provider includes this.
#pragma once

#include <cstddef>
#include <optional>

#include "platform/common/bytes.h"
#include "platform/provider/key_blobs.h"

namespace vq::provider::detail {

// Computes the private exponent when the blob carried zeros in its place (d = e^-1 mod
// lcm(p-1, q-1)) and checks that the parts make one key: n = pq, the CRT exponents and the
// coefficient belong to p and q. False when they do not.
bool CompleteRsaPrivateKey(RsaPrivateKeyParts& parts);

// What the token needs of a certificate: the length its DER encoding gives (the bytes handed over
// may go on past it), subject, issuer and serial number as DER, and its RSA public key
// (big-endian, empty when the key is not RSA).
struct CertificateFacts {
  std::size_t encodedLength = 0;
  Bytes subject;
  Bytes issuer;
  Bytes serialNumber;
  Bytes modulus;
  Bytes publicExponent;
};
std::optional<CertificateFacts> ReadCertificate(ByteSpan data);

}  // namespace vq::provider::detail
