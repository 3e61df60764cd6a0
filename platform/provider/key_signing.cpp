#include "platform/provider/key_signing.h"

#include "platform/provider/context.h"
#include "platform/text/local_text.h"

namespace vq::provider {

std::optional<Bytes> SignDigestInfoWithProvider(const std::u16string& providerName,
                                                const std::optional<std::u16string>& containerName,
                                                std::uint32_t keySpec, ByteSpan digestInfo) {
  const std::string provider = text::WideToLocal(providerName);
  std::optional<std::string> container;
  if (containerName) container = text::WideToLocal(*containerName);
  // Flags 0, as the platform's message signing opens the key: the provider may ask for the PIN.
  auto context = Context::open(provider, container, 0);
  if (!context) return std::nullopt;
  auto key = context->userKey(keySpec);
  if (!key) return std::nullopt;
  Bytes signature;
  if (key->signDigestInfo(digestInfo, signature) != Status::Ok) return std::nullopt;
  return signature;
}

}  // namespace vq::provider
