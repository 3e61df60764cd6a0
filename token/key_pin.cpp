#include "token/key_pin.h"

#include "platform/provider/context.h"
#include "platform/provider/provider_name.h"
#include "token/present_token_pin.h"

namespace vq::token {

ResultCode ModifyKeyPass(const SecretString& oldPin, const SecretString& newPin) {
  // Emptiness is the member's test, by byte length, made before the text was converted: a text
  // that converts to nothing (its first unit a zero) goes on to the token, which refuses it.
  if (PresentTokenPin(oldPin) != TokenStep::Ok) return ResultCode::PinRejected;
  auto context = provider::Context::open(provider::kDefaultProviderName, std::nullopt, 0);
  if (!context) return ResultCode::NewPinOrPfxFailed;
  if (context->setProvParam(provider::PP_TOKEN_NEWPIN, newPin, 0) != provider::Status::Ok)
    return ResultCode::NewPinOrPfxFailed;
  return ResultCode::Ok;
}

}  // namespace vq::token
