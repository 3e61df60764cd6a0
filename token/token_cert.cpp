/*
 * Stores and reads the certificate of a key pair in the default container. Each call opens a
 * context, takes the key handle from it and works through that handle, so a missing key pair fails
 * before any certificate is touched. ReadTokenCert adapts ReadTokenCertificate to a caller-owned
 * buffer.
 */
#include "token/token_cert.h"

#include <algorithm>

#include "platform/provider/context.h"
#include "platform/provider/provider_name.h"

namespace vq::token {

TokenStep SetTokenCert(ByteSpan der, std::uint32_t keySpec) {
  auto context = provider::Context::open(provider::kDefaultProviderName, std::nullopt, 0);
  if (!context) return TokenStep::Failed;
  auto key = context->userKey(keySpec);
  if (!key) return TokenStep::Failed;
  return key->setParam(provider::KP_CERTIFICATE, der, 0) == provider::Status::Ok
             ? TokenStep::Ok
             : TokenStep::Failed;
}

Result<Bytes, provider::Status> ReadTokenCertificate(std::uint32_t keySpec) {
  auto context = provider::Context::open(provider::kDefaultProviderName, std::nullopt, 0);
  if (!context) return context.status();
  auto key = context->userKey(keySpec);
  if (!key) return key.status();
  return key->certificate();
}

TokenStep ReadTokenCert(std::uint8_t* buffer, std::size_t& length, std::uint32_t keySpec) {
  auto der = ReadTokenCertificate(keySpec);
  if (!der) return TokenStep::Failed;
  if (buffer != nullptr) {
    // A short buffer fails with nothing copied and `length` unchanged, so the needed size has to
    // come from a call with a null buffer.
    if (length < der->size()) return TokenStep::Failed;
    std::copy(der->begin(), der->end(), buffer);
  }
  length = der->size();
  return TokenStep::Ok;
}

}  // namespace vq::token
