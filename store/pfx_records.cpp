#include "store/credential_store.h"

namespace vq::store {

int ImportPFXToReg(std::string_view, const SecretU16&) { return -30; }
std::optional<std::string> GetPFXByCID(std::string_view) { return std::nullopt; }
std::optional<std::string> GetAllCID() { return std::nullopt; }
int DeleteRegKeyByCID(std::string_view) { return -30; }

}  // namespace vq::store
