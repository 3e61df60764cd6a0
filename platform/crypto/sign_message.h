// Message signing: PKCS#7 SignedData as the platform's CryptSignMessage builds it for us.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/common/bytes.h"
#include "platform/crypto/certificate.h"
#include "platform/crypto/sign_options.h"

namespace vq::crypto {

// CryptSignMessage with content attached, the signer certificate as the only certificate, no
// CRLs. With the default options: digest MD5 (1.2.840.113549.2.5, empty parameters) and no
// authenticated or unauthenticated attributes; other options choose a SHA-2 digest, signed
// attributes and an RFC 3161 timestamp (sign_options.h). The private key is reached through the
// certificate (see certificate.h). Writes the DER message into `dest` and sets `count` to its
// length; false for every failure, including a message that does not fit into `dest` (nothing is
// written outside it) and a timestamp that was asked for and not granted.
bool SignMessage(const Certificate& cert, ByteSpan content, std::span<std::uint8_t> dest,
                 std::size_t& count, const SignOptions& options = {});

}  // namespace vq::crypto
