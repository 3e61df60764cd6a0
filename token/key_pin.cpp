#include "platform/provider/context.h"
#include "token/token_primitives.h"

namespace vq::token {

int ModifyKeyPass(const SecretString& oldPin, const SecretString& newPin) {
  if (oldPin.empty() || newPin.empty()) return -11;
  if (PresentTokenPin(oldPin) != 0) return -13;
  auto context = provider::Context::acquire(kTokenProviderName, std::nullopt, 0);
  if (!context) return -26;
  if (context->setProvParam(provider::PP_TOKEN_NEWPIN, newPin, 0) != provider::Status::Ok)
    return -26;
  return 0;
}

}  // namespace vq::token
