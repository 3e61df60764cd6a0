#include <array>

#include "platform/provider/context.h"
#include "token/token_primitives.h"

namespace vq::token {

int GetFirstTokenContainer(std::string& name, bool& found) {
  found = false;
  auto context = provider::Context::acquire(kTokenProviderName, std::nullopt, 0);
  if (!context) return 1;
  std::size_t length = 0;
  if (context->getProvParam(provider::PP_ENUMCONTAINERS, nullptr, length, provider::CRYPT_FIRST) !=
      provider::Status::Ok)
    return 1;
  std::array<std::uint8_t, kContainerNameBuffer> buffer{};
  length = buffer.size();
  found = context->getProvParam(provider::PP_ENUMCONTAINERS, buffer.data(), length,
                                provider::CRYPT_FIRST) == provider::Status::Ok;
  if (found) {
    // The provider's name is terminated; the last byte stays zero whatever it wrote.
    buffer.back() = 0;
    name.assign(reinterpret_cast<const char*>(buffer.data()));
  }
  return 0;
}

}  // namespace vq::token
