#include "token/gen_token_key_pair.h"

#include "platform/provider/context.h"
#include "platform/provider/provider_name.h"

namespace vq::token {

TokenStep GenTokenKeyPair(std::string_view containerName, std::uint32_t keySpec) {
  auto context = provider::Context::open(provider::kDefaultProviderName, containerName,
                                         provider::CRYPT_NEWKEYSET);
  if (!context) return TokenStep::Failed;
  // 1024 bits in the upper 16 bits of the flags and no other flag: never CRYPT_EXPORTABLE.
  constexpr std::uint32_t kFlags = 1024u << provider::kKeyLengthShift;
  return context->generateKey(keySpec, kFlags) ? TokenStep::Ok : TokenStep::Failed;
}

}  // namespace vq::token
