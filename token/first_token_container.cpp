#include "token/first_token_container.h"

#include "platform/provider/context.h"
#include "platform/provider/provider_name.h"

namespace vq::token {

Result<std::optional<std::string>, TokenStep> GetFirstTokenContainer() {
  auto context = provider::Context::open(provider::kDefaultProviderName, std::nullopt, 0);
  if (!context) return TokenStep::Failed;
  // A read that fails (no container at all among them) is an answer: success, nothing found.
  auto first = context->enumContainers(provider::CRYPT_FIRST);
  if (!first) return std::optional<std::string>();
  // The name as the 256-byte buffer of PP_ENUMCONTAINERS holds it, terminator included.
  return std::optional<std::string>(first->substr(0, kContainerNameBuffer - 1));
}

}  // namespace vq::token
