#include "token/key_serial.h"

#include <algorithm>

#include "platform/provider/context.h"
#include "platform/provider/provider_name.h"

namespace vq::token {

std::string SerialText(ByteSpan written) {
  auto end = std::find(written.begin(), written.end(), std::uint8_t{0});
  std::size_t length = std::min<std::size_t>(end - written.begin(), kSerialBuffer - 1);
  return std::string(AsText(written.first(length)));
}

std::optional<std::string> ReadKeySerial() {
  auto context =
      provider::Context::open(provider::kDefaultProviderName, std::nullopt, provider::CRYPT_SILENT);
  if (!context) return std::nullopt;
  auto serial = context->tokenSerial();
  if (!serial) return std::nullopt;
  // Taken as the 128-byte buffer would hold it: up to a zero byte, at most 127 bytes.
  return SerialText(AsBytes(*serial));
}

}  // namespace vq::token
