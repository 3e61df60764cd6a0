#include "store/credential_store.h"

namespace vq::store {

std::optional<std::string> GetCertInfoFromKey(std::uint32_t) {
  return std::nullopt;
}

}  // namespace vq::store
