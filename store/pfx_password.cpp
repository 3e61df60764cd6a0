#include "store/credential_store.h"

namespace vq::store {

PasswordChange ModifyPFXPass(std::string_view, const SecretString&, const SecretU16&,
                             const SecretString&) {
  return {std::nullopt, -21};
}

PasswordChangeByCID ModifyPFXPassByCID(std::string_view, const SecretString&, const SecretU16&,
                                       const SecretString&, const SecretU16&) {
  return {-29, std::nullopt};
}

}  // namespace vq::store
