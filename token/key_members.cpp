#include "token/key_members.h"

#include "codec/base64.h"
#include "platform/provider/context.h"
#include "platform/provider/provider_name.h"
#include "token/gen_token_key_pair.h"
#include "token/present_token_pin.h"
#include "token/token_cert.h"

namespace vq::token {

std::optional<std::string> GenAndExportKey(std::string_view containerName, const SecretString& pin,
                                           std::uint32_t keySpec) {
  if (containerName.empty() || pin.empty()) return std::nullopt;
  if (PresentTokenPin(pin) != TokenStep::Ok) return std::nullopt;
  if (GenTokenKeyPair(containerName, keySpec) != TokenStep::Ok) return std::nullopt;
  auto context = provider::Context::open(provider::kDefaultProviderName, containerName, 0);
  if (!context) return std::nullopt;
  auto key = context->userKey(keySpec);
  if (!key) return std::nullopt;
  auto blob = key->publicKeyBlob();
  if (!blob || blob->size() < provider::kBlobHeaderSize) return std::nullopt;
  // The modulus as the blob holds it, least significant byte first; header and exponent stay out.
  return codec::Base64Encode(ByteSpan(*blob).subspan(provider::kBlobHeaderSize));
}

ResultCode ImportX509Cert(std::string_view certText, const SecretString& pin,
                          std::uint32_t keySpec) {
  // Emptiness is the member's test, by byte length, made before the text was converted.
  if (PresentTokenPin(pin) != TokenStep::Ok) return ResultCode::PinRejected;
  const Bytes der = codec::Base64Decode(certText);
  if (SetTokenCert(der, keySpec) != TokenStep::Ok) return ResultCode::CertInstallFailed;
  return ResultCode::Ok;
}

}  // namespace vq::token
