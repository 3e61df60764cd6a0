#include "store/credential_store.h"

namespace vq::store {

std::optional<std::string> GetCertInfoByCID(std::string_view, const SecretU16&) {
  return std::nullopt;
}

}  // namespace vq::store
