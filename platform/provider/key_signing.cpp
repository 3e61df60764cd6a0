#include "platform/provider/key_signing.h"

namespace vq::provider {

std::optional<Bytes> SignDigestInfoWithProvider(const std::u16string&,
                                                const std::optional<std::u16string>&,
                                                std::uint32_t, ByteSpan) {
  return std::nullopt;
}

}  // namespace vq::provider
