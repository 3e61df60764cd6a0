/*
 * Computes the MD5 of a PIN text into a holder that wipes itself, wipes the intermediate array as
 * well, and turns a standard exception on the way into an empty result.
 */
#include "device/pin_digest.h"

#include <algorithm>
#include <cstring>

#include "platform/crypto/digest.h"

namespace vq::device {

std::optional<PinDigest> Md5OfText(const SecretString& text) {
  try {
    std::array<std::uint8_t, 16> md5 = crypto::Md5(
        ByteSpan(reinterpret_cast<const std::uint8_t*>(text.c_str()), std::strlen(text.c_str())));
    PinDigest digest(md5);
    WipeMemory(md5.data(), md5.size());
    return digest;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace vq::device
