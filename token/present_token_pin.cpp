#include "token/present_token_pin.h"

#include "platform/provider/context.h"
#include "platform/provider/provider_name.h"

namespace vq::token {

TokenStep PresentTokenPin(const SecretString& pin) {
  // Silent: a PIN that the token refuses is an answer, not a reason to ask the user for another.
  auto context =
      provider::Context::open(provider::kDefaultProviderName, std::nullopt, provider::CRYPT_SILENT);
  if (!context) return TokenStep::Failed;
  return context->setProvParam(provider::PP_SIGNATURE_PIN, pin, 0) == provider::Status::Ok
             ? TokenStep::Ok
             : TokenStep::Failed;
}

}  // namespace vq::token
