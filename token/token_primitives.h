// The token provider primitives: each opens its own context on the token provider
// "BELMOR VELNARD CSP1.0.0" (PROV_RSA_FULL), does one thing, releases the key handle and then
// the context, and answers TokenStep::Ok (0) for success or TokenStep::Failed (1) for any
// failure. PresentTokenPin is declared in token_members.h beside the members that call it.
//
// The PIN presented by PresentTokenPin stays in force in the provider for the later contexts of
// the process; the other primitives rely on that and present none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/common/bytes.h"
#include "platform/common/result.h"
#include "platform/provider/status.h"
#include "token/token_members.h"

namespace vq::token {

inline constexpr const char* kTokenProviderName = "BELMOR VELNARD CSP1.0.0";
// PP_ENUMCONTAINERS answers into a buffer of this size, terminator included.
inline constexpr std::size_t kContainerNameBuffer = 256;

// The name of the first container the provider enumerates; no name (and no failure) when there is
// none; Failed when the provider cannot be opened or refuses the size query.
Result<std::optional<std::string>, TokenStep> GetFirstTokenContainer();

// Stores the DER certificate with the key pair `keySpec` of the default container (KP_CERTIFICATE).
// The provider takes the certificate's length from its DER encoding, so `der` may run on past it.
TokenStep SetTokenCert(ByteSpan der, std::uint32_t keySpec);

// Creates the container (CRYPT_NEWKEYSET: fails when it exists) and has the token generate a
// 1024-bit RSA key pair of `keySpec` in it, not exportable.
TokenStep GenTokenKeyPair(std::string_view containerName, std::uint32_t keySpec);

// Reads the certificate of key pair `keySpec` of the default container.
Result<Bytes, provider::Status> ReadTokenCertificate(std::uint32_t keySpec);
// The same in the two-call shape its caller's steps name: with a null `buffer` the length only;
// otherwise at most `length` bytes, `length` set to the certificate's.
TokenStep ReadTokenCert(std::uint8_t* buffer, std::size_t& length, std::uint32_t keySpec);

// Stores the seal record with the signature key pair of the default container, in place of any
// earlier one; the record's length goes to the provider as the flags value. A record longer than
// 0xFFFF bytes is refused (its length would not fit those 16 bits).
TokenStep WriteTokenSeal(ByteSpan record);

}  // namespace vq::token
