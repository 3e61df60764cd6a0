// CryptoAPI key blobs of RSA keys: the PUBLICKEYBLOB that CryptExportKey writes and the
// PRIVATEKEYBLOB that CryptImportKey reads. Numbers in a blob are least significant byte first;
// PKCS#11 takes them most significant byte first, so the conversions happen here.
//
// PUBLICKEYBLOB: BLOBHEADER {bType 6, bVersion 2, reserved 0, aiKeyAlg} + RSAPUBKEY {magic
// "RSA1", bitlen, pubexp} (20 bytes), then the modulus, bitlen / 8 bytes.
// PRIVATEKEYBLOB: BLOBHEADER {bType 7, ...} + RSAPUBKEY {magic "RSA2", ...}, then modulus
// (bitlen / 8), prime1, prime2, exponent1, exponent2, coefficient (bitlen / 16 each) and the
// private exponent (bitlen / 8).
#pragma once

#include <cstdint>
#include <optional>

#include "platform/common/bytes.h"
#include "platform/common/secret.h"

namespace vq::provider {

// CALG_RSA_SIGN for AT_SIGNATURE, CALG_RSA_KEYX for AT_KEYEXCHANGE; 0 for any other spec.
std::uint32_t KeyAlgorithmOf(std::uint32_t keySpec);

// The PUBLICKEYBLOB of a key pair from its big-endian modulus and public exponent; nothing when
// the exponent does not fit 32 bits.
std::optional<Bytes> BuildPublicKeyBlob(std::uint32_t keySpec, ByteSpan modulus,
                                        ByteSpan publicExponent);

// An RSA private key as PKCS#11 takes it: big-endian, without leading zero bytes.
struct RsaPrivateKeyParts {
  std::uint32_t keySpec = 0;  // from aiKeyAlg
  std::uint32_t bits = 0;
  Bytes modulus;
  Bytes publicExponent;
  SecretBytes prime1, prime2, exponent1, exponent2, coefficient;
  SecretBytes privateExponent;  // empty when the blob carries it as zeros
};

// Reads a PRIVATEKEYBLOB; nothing when it is not one (wrong type, version, magic, algorithm,
// bit length not a multiple of 16, or a length that does not match the bit length).
std::optional<RsaPrivateKeyParts> ParsePrivateKeyBlob(ByteSpan blob);

}  // namespace vq::provider
