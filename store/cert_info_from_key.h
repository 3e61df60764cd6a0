// VQGetCertInfoFromKey: the certificate-information text of a certificate the token keeps.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vq::store {

// The text of the certificate of key pair `keySpec` (1 or 2) of the token's default container;
// absent on every failure.
std::optional<std::string> GetCertInfoFromKey(std::uint32_t keySpec);

}  // namespace vq::store
