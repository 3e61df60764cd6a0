/*
 * Checks the size, then goes from context to signature key to parameter write, so a failure on the
 * way stops before setParam.
 */
#include "token/token_seal.h"

#include "platform/provider/context.h"
#include "platform/provider/provider_name.h"
#include "token/seal_record.h"

namespace vq::token {

TokenStep WriteTokenSeal(ByteSpan record) {
  if (record.size() > kMaxSealRecord) return TokenStep::Failed;
  // A 300-byte record gives flags 300; an empty one passes the check above and gives 0.
  const auto flags = static_cast<std::uint32_t>(record.size() & 0xFFFF);
  auto context = provider::Context::open(provider::kDefaultProviderName, std::nullopt, 0);
  if (!context) return TokenStep::Failed;
  auto key = context->userKey(provider::AT_SIGNATURE);
  if (!key) return TokenStep::Failed;
  return key->setParam(provider::KP_TOKEN_SEAL, record, flags) == provider::Status::Ok
             ? TokenStep::Ok
             : TokenStep::Failed;
}

}  // namespace vq::token
