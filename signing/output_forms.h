// The output forms of the signing members: the text that the challenge members sign, the
// signature envelope, and the split of a named area into signer name and signed message.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/common/bytes.h"
#include "signing/signature_area.h"

namespace vq::signing {

// Variant of the envelope, its first byte: the members' Type argument (1 or 2).
enum class EnvelopeVariant : std::uint8_t {
  WithUserName = 1,
  WithoutUserName = 2,
};

// "Rand:" + random text, and for variant 1 also "User:" + user name.
std::string ChallengeText(EnvelopeVariant variant, std::string_view random, std::string_view user);

// variant, "Rand:", random, "Sign:", signature part, and for variant 1 "User:", user name.
Bytes BuildEnvelope(EnvelopeVariant variant, std::string_view random, ByteSpan signaturePart,
                    std::string_view user);

struct NamedParts {
  std::string_view signerName;
  ByteSpan message;
};

// Splits a named area at its first "&", searched as text (the search stops at the first zero
// byte); nothing when there is no "&" before it. The parts point into the area.
std::optional<NamedParts> SplitNamedArea(const SignatureArea& area);

}  // namespace vq::signing
