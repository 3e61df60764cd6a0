#include "token/seal_members.h"

#include "codec/base64.h"
#include "platform/provider/context.h"
#include "platform/provider/provider_name.h"
#include "token/present_token_pin.h"
#include "token/seal_record.h"
#include "token/token_seal.h"

namespace vq::token {

ResultCode WriteSeal(std::string_view sealText, const SecretString& pin) {
  // Emptiness is the member's test, by byte length, made before the text was converted.
  if (PresentTokenPin(pin) != TokenStep::Ok) return ResultCode::PinRejected;
  const Bytes image = codec::Base64Decode(sealText);
  std::optional<Bytes> record = BuildSealRecord(image);
  if (!record) return ResultCode::SealTooLarge;
  if (WriteTokenSeal(*record) != TokenStep::Ok) return ResultCode::SealWriteFailed;
  return ResultCode::Ok;
}

std::optional<std::string> ReadSeal() {
  auto context = provider::Context::open(provider::kDefaultProviderName, std::nullopt, 0);
  if (!context) return std::nullopt;
  auto key = context->userKey(provider::AT_SIGNATURE);
  if (!key) return std::nullopt;
  auto record = key->seal();
  if (!record) return std::nullopt;
  // A record that does not follow the layout gives nothing, like a provider failure.
  std::optional<Bytes> image = ParseSealRecord(*record);
  if (!image) return std::nullopt;
  return codec::Base64Encode(*image);
}

}  // namespace vq::token
