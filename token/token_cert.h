// The token's certificates: stored with and read from a key pair of the default container of the
// token provider.
//
// Like every token primitive, each opens its own context on the token provider (PROV_RSA_FULL),
// does one thing, releases the key handle and then the context, and answers TokenStep::Ok for
// success or TokenStep::Failed for any failure. A PIN presented by PresentTokenPin stays in force
// in the provider for the later contexts of the process; the primitives rely on that and present
// none.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/common/bytes.h"
#include "platform/common/result.h"
#include "platform/provider/status.h"
#include "token/token_step.h"

namespace vq::token {

// Stores the DER certificate with the key pair `keySpec` of the default container (KP_CERTIFICATE).
// The provider takes the certificate's length from its DER encoding, so `der` may run on past it.
TokenStep SetTokenCert(ByteSpan der, std::uint32_t keySpec);

// Reads the certificate of key pair `keySpec` of the default container.
Result<Bytes, provider::Status> ReadTokenCertificate(std::uint32_t keySpec);
// The same in the two-call shape its caller's steps name: with a null `buffer` the length only;
// otherwise at most `length` bytes, `length` set to the certificate's.
TokenStep ReadTokenCert(std::uint8_t* buffer, std::size_t& length, std::uint32_t keySpec);

}  // namespace vq::token
