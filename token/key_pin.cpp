#include "token/key_pin.h"

#include "platform/provider/context.h"
#include "platform/provider/provider_name.h"
#include "result_codes/result_codes.h"
#include "token/present_token_pin.h"

namespace vq::token {

int ModifyKeyPass(const SecretString& oldPin, const SecretString& newPin) {
  // Emptiness is the member's test, by byte length, made before the text was converted: a text
  // that converts to nothing (its first unit a zero) goes on to the token, which refuses it.
  if (PresentTokenPin(oldPin) != TokenStep::Ok) return kPinRejected;
  auto context = provider::Context::open(provider::kDefaultProviderName, std::nullopt, 0);
  if (!context) return kNewPinOrPfxFailed;
  if (context->setProvParam(provider::PP_TOKEN_NEWPIN, newPin, 0) != provider::Status::Ok)
    return kNewPinOrPfxFailed;
  return 0;
}

}  // namespace vq::token
