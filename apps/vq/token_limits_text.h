// The token's own limits in words, for the token commands to say which one a refusal hit. The
// member's code stays what it is; these texts only come beside it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "platform/provider/token_limits.h"

namespace vq::app {

struct LimitText {
  std::string en;
  std::string zh;
};

// A PIN of `length` bytes against the token's PIN length limits; nothing when it is within them.
std::optional<LimitText> PinLengthLimit(const provider::TokenLimits& limits, std::size_t length,
                                        bool newPin);

// A key of `bits` against the sizes the token generates (`generate`) or holds; nothing when
// within them or when the token does not say.
std::optional<LimitText> KeySizeLimit(const provider::TokenLimits& limits, std::size_t bits,
                                      bool generate);

// An object of `bytes` against the token's free memory (private or public); nothing when it fits
// or the token does not say.
std::optional<LimitText> ObjectSizeLimit(const provider::TokenLimits& limits, std::size_t bytes,
                                         bool privateObject);

// The seal record's own limit (65535 bytes, 65510 of image).
LimitText SealRecordLimit(std::size_t imageBytes);

// The key a PFX import can carry: an RSA key of 512 or 1024 bits with public exponent 65537.
LimitText ImportableKeyLimit();

}  // namespace vq::app
