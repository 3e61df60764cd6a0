#include <algorithm>

#include "platform/provider/context.h"
#include "token/serial_text.h"
#include "token/token_primitives.h"

namespace vq::token {

std::string SerialText(ByteSpan written) {
  auto end = std::find(written.begin(), written.end(), std::uint8_t{0});
  std::size_t length = std::min<std::size_t>(end - written.begin(), kSerialBuffer - 1);
  return std::string(AsText(written.first(length)));
}

std::optional<std::string> ReadKeySerial() {
  auto context =
      provider::Context::acquire(kTokenProviderName, std::nullopt, provider::CRYPT_SILENT);
  if (!context) return std::nullopt;
  std::size_t length = 0;
  if (context->getProvParam(provider::PP_TOKEN_SERIAL, nullptr, length, 0) != provider::Status::Ok)
    return std::nullopt;
  // A serial longer than the 128-byte buffer is read whole and then cut, never written past it.
  Bytes buffer(std::max(length, kSerialBuffer), 0);
  if (context->getProvParam(provider::PP_TOKEN_SERIAL, buffer.data(), length, 0) !=
      provider::Status::Ok)
    return std::nullopt;
  return SerialText(ByteSpan(buffer).first(std::min(length, buffer.size())));
}

}  // namespace vq::token
