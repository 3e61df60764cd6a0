// ReadTokenLimits on Windows: CryptoAPI providers state no such limits.
#include "platform/provider/token_limits.h"

namespace vq::provider {

Result<TokenLimits, Status> ReadTokenLimits(std::string_view) {
  return Status::BadType;
}

}  // namespace vq::provider
