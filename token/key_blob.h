// The records and the private-key blob through which a PFX's RSA key is handed to the token
// provider: the private-part and public-part records, and a CryptoAPI PRIVATEKEYBLOB for a
// signature key. Every number is least significant byte first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "alglib/rsa_key.h"
#include "platform/common/secret.h"

namespace vq::token {

inline constexpr std::uint32_t kKeyTypeExchange = 1;   // AT_KEYEXCHANGE -> CALG_RSA_KEYX
inline constexpr std::uint32_t kKeyTypeSignature = 2;  // AT_SIGNATURE -> CALG_RSA_SIGN
inline constexpr std::uint32_t kRsaPublicExponent = 65537;

struct RsaKeyRecords {
  SecretBytes privatePart;  // 9 + 5k bytes: bit length, then p, q, dmp1, dmq1, iqmp as (k, bytes)
  SecretBytes publicPart;   // 12 + m bytes: bit length, m, n, 4, 65537
};

// ExtractRSAKeyParts: the two records of a 512- or 1024-bit key. Nothing for any other width,
// and - because the blob states 65537 and k-byte components, and a token key made from anything
// else would sign with another key than the PFX's - for a public exponent other than 65537 or a
// CRT component longer than k bytes.
std::optional<RsaKeyRecords> ExtractRSAKeyParts(const alglib::RsaKeyComponents& key);

// BuildPrivateKeyBlob: the PRIVATEKEYBLOB of the two records for key type 1 or 2
// (20 + 2m + 5k bytes). Nothing unless both records state the same bit length, 512 or 1024, and
// have the sizes that length gives.
std::optional<SecretBytes> BuildPrivateKeyBlob(const RsaKeyRecords& records, std::uint32_t keyType);

}  // namespace vq::token
