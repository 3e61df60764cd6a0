#include "token/token_seal.h"

#include "platform/provider/context.h"
#include "platform/provider/provider_name.h"
#include "token/seal_record.h"

namespace vq::token {

int WriteTokenSeal(ByteSpan record) {
  if (record.size() > kMaxSealRecord) return 1;
  const auto flags = static_cast<std::uint32_t>(record.size() & 0xFFFF);
  auto context = provider::Context::open(provider::kDefaultProviderName, std::nullopt, 0);
  if (!context) return 1;
  auto key = context->userKey(provider::AT_SIGNATURE);
  if (!key) return 1;
  return key->setParam(provider::KP_TOKEN_SEAL, record, flags) == provider::Status::Ok ? 0 : 1;
}

}  // namespace vq::token
