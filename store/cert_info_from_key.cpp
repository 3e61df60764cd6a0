#include "store/cert_info_from_key.h"

#include "platform/crypto/certificate.h"
#include "store/cert_info.h"
#include "token/token_cert.h"

namespace vq::store {

std::optional<std::string> GetCertInfoFromKey(std::uint32_t keySpec) {
  // Only the two key pairs a container has; anything else fails before the token is touched.
  if (keySpec != 1 && keySpec != 2) return std::nullopt;
  std::size_t length = 0;
  if (token::ReadTokenCert(nullptr, length, keySpec) != token::TokenStep::Ok) return std::nullopt;
  Bytes buffer(length + 1, 0);
  if (token::ReadTokenCert(buffer.data(), length, keySpec) != token::TokenStep::Ok)
    return std::nullopt;
  std::optional<crypto::Certificate> cert =
      crypto::Certificate::FromDer(ByteSpan(buffer).first(std::min(length, buffer.size())));
  if (!cert) return std::nullopt;
  return FormatCertInfo(*cert);
}

}  // namespace vq::store
