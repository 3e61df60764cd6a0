// The signature area: the fixed buffer in which every signing path returns its result.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace vq::signing {

inline constexpr std::size_t kSignatureAreaSize = 10000;

// A zero-filled 10000-byte area and the count of bytes used. The named layout is
// signer name, "&", signed message; the bare layout is the signed message alone.
struct SignatureArea {
  std::array<std::uint8_t, kSignatureAreaSize> bytes{};
  std::size_t count = kSignatureAreaSize;

  std::span<const std::uint8_t> used() const {
    return {bytes.data(), count <= bytes.size() ? count : bytes.size()};
  }
};

}  // namespace vq::signing
