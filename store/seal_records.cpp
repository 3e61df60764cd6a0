#include "store/credential_store.h"

namespace vq::store {

int ImportSealToReg(std::string_view, std::string_view) { return -30; }
std::optional<std::string> GetSealByCID(std::string_view) { return std::nullopt; }

}  // namespace vq::store
