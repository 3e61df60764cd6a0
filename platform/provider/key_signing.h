// Signing through a key-provider link: what message signing does with a certificate whose key is
// named by a KeyProvInfo (provider name, container, key spec) instead of being held in memory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/common/bytes.h"

namespace vq::provider {

// Opens the named provider's container (none: its default container) and signs the DigestInfo
// with the key pair of `keySpec` (RSA PKCS#1 v1.5). Nothing when the provider, container or key
// cannot be had or refuses to sign (for example because no PIN is in force).
std::optional<Bytes> SignDigestInfoWithProvider(const std::u16string& providerName,
                                                const std::optional<std::u16string>& containerName,
                                                std::uint32_t keySpec, ByteSpan digestInfo);

}  // namespace vq::provider
