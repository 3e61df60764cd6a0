#include "token/first_token_container.h"

#include "platform/provider/context.h"
#include "platform/provider/provider_name.h"

namespace vq::token {

int GetFirstTokenContainer(std::string& name, bool& found) {
  found = false;
  auto context = provider::Context::open(provider::kDefaultProviderName, std::nullopt, 0);
  if (!context) return 1;
  // A read that fails (no container at all among them) is an answer: success, nothing found.
  auto first = context->enumContainers(provider::CRYPT_FIRST);
  if (!first) return 0;
  found = true;
  // The name as the 256-byte buffer of PP_ENUMCONTAINERS holds it, terminator included.
  name = first->substr(0, kContainerNameBuffer - 1);
  return 0;
}

}  // namespace vq::token
