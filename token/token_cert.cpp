#include "platform/provider/context.h"
#include "token/token_primitives.h"

namespace vq::token {

int SetTokenCert(ByteSpan der, std::uint32_t keySpec) {
  auto context = provider::Context::acquire(kTokenProviderName, std::nullopt, 0);
  if (!context) return 1;
  auto key = context->getUserKey(keySpec);
  if (!key) return 1;
  return key->setParam(provider::KP_CERTIFICATE, der, 0) == provider::Status::Ok ? 0 : 1;
}

int ReadTokenCert(std::uint8_t* buffer, std::size_t& length, std::uint32_t keySpec) {
  auto context = provider::Context::acquire(kTokenProviderName, std::nullopt, 0);
  if (!context) return 1;
  auto key = context->getUserKey(keySpec);
  if (!key) return 1;
  return key->getParam(provider::KP_CERTIFICATE, buffer, length, 0) == provider::Status::Ok ? 0 : 1;
}

}  // namespace vq::token
