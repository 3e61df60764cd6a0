#include "codec/base64.h"
#include "platform/common/result_codes.h"
#include "platform/provider/context.h"
#include "token/seal_record.h"
#include "token/token_primitives.h"

namespace vq::token {

int WriteSeal(std::string_view sealText, const SecretString& pin) {
  // Emptiness is the member's test, by byte length, made before the text was converted.
  if (PresentTokenPin(pin) != 0) return kPinRejected;
  const Bytes image = codec::Base64Decode(sealText);
  std::optional<Bytes> record = BuildSealRecord(image);
  if (!record) return kSealTooLarge;
  if (WriteTokenSeal(*record) != 0) return kSealWriteFailed;
  return 0;
}

std::optional<std::string> ReadSeal() {
  auto context = provider::Context::acquire(kTokenProviderName, std::nullopt, 0);
  if (!context) return std::nullopt;
  auto key = context->getUserKey(provider::AT_SIGNATURE);
  if (!key) return std::nullopt;
  std::size_t length = 0;
  if (key->getParam(provider::KP_TOKEN_SEAL, nullptr, length, 0) != provider::Status::Ok)
    return std::nullopt;
  Bytes record(length, 0);
  if (key->getParam(provider::KP_TOKEN_SEAL, record.data(), length, 0) != provider::Status::Ok)
    return std::nullopt;
  record.resize(length);
  // A record that does not follow the layout gives nothing, like a provider failure.
  std::optional<Bytes> image = ParseSealRecord(record);
  if (!image) return std::nullopt;
  return codec::Base64Encode(*image);
}

}  // namespace vq::token
