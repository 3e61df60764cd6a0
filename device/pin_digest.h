// Md5OfText: the digest by which a PIN text reaches the token (never the text itself).
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "platform/common/bytes.h"
#include "platform/common/secret.h"

namespace vq::device {

// Sixteen digest bytes, wiped when they die: the digest of a PIN opens the token as the PIN does.
class PinDigest {
 public:
  explicit PinDigest(const std::array<std::uint8_t, 16>& bytes) : bytes_(bytes) {}
  PinDigest(const PinDigest&) = default;
  PinDigest& operator=(const PinDigest&) = delete;
  ~PinDigest() { WipeMemory(bytes_.data(), bytes_.size()); }
  ByteSpan bytes() const { return bytes_; }

 private:
  std::array<std::uint8_t, 16> bytes_;
};

// MD5 (RFC 1321) of the bytes of the text up to its first zero byte, without that zero. Nothing
// only when the cryptographic library offers no MD5.
std::optional<PinDigest> Md5OfText(const SecretString& text);

}  // namespace vq::device
