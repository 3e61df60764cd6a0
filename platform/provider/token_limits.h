// ReadTokenLimits: the limits a token states for itself (PIN length, RSA key sizes, free memory),
// so that a refusal can be explained in words. Read without a PIN.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/common/result.h"
#include "platform/provider/status.h"

namespace vq::provider {

struct TokenLimits {
  std::uint64_t minPinLength = 0;  // bytes
  std::uint64_t maxPinLength = 0;
  // RSA modulus sizes in bits the token generates (CKM_RSA_PKCS_KEY_PAIR_GEN) and signs with
  // (CKM_RSA_PKCS); none when the token does not say.
  std::optional<std::uint64_t> minGenerateBits, maxGenerateBits;
  std::optional<std::uint64_t> minKeyBits, maxKeyBits;
  // Free memory for public and private objects in bytes; none when the token does not say.
  std::optional<std::uint64_t> freePublicMemory, freePrivateMemory;
};

// The limits of the token that the provider name opens.
Result<TokenLimits, Status> ReadTokenLimits(std::string_view providerName);

}  // namespace vq::provider
