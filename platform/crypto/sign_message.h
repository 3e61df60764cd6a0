// Message signing: PKCS#7 SignedData as the platform's CryptSignMessage builds it for us.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/common/bytes.h"
#include "platform/crypto/certificate.h"

namespace vq::crypto {

// CryptSignMessage with content attached, digest MD5 (1.2.840.113549.2.5, empty parameters), the
// signer certificate as the only certificate, no CRLs, no authenticated or unauthenticated
// attributes. The private key is reached through the certificate (see certificate.h).
// Writes the DER message into `dest` and sets `count` to its length; false for every failure,
// including a message that does not fit into `dest` (nothing is written outside it).
bool SignMessage(const Certificate& cert, ByteSpan content, std::span<std::uint8_t> dest,
                 std::size_t& count);

}  // namespace vq::crypto
