#include "token/token_cert.h"

#include <algorithm>

#include "platform/provider/context.h"
#include "platform/provider/provider_name.h"

namespace vq::token {

int SetTokenCert(ByteSpan der, std::uint32_t keySpec) {
  auto context = provider::Context::open(provider::kDefaultProviderName, std::nullopt, 0);
  if (!context) return 1;
  auto key = context->userKey(keySpec);
  if (!key) return 1;
  return key->setParam(provider::KP_CERTIFICATE, der, 0) == provider::Status::Ok ? 0 : 1;
}

Result<Bytes, provider::Status> ReadTokenCertificate(std::uint32_t keySpec) {
  auto context = provider::Context::open(provider::kDefaultProviderName, std::nullopt, 0);
  if (!context) return context.status();
  auto key = context->userKey(keySpec);
  if (!key) return key.status();
  return key->certificate();
}

int ReadTokenCert(std::uint8_t* buffer, std::size_t& length, std::uint32_t keySpec) {
  auto der = ReadTokenCertificate(keySpec);
  if (!der) return 1;
  if (buffer != nullptr) {
    if (length < der->size()) return 1;
    std::copy(der->begin(), der->end(), buffer);
  }
  length = der->size();
  return 0;
}

}  // namespace vq::token
