#include "signing/signing_paths.h"

namespace vq::signing {

bool SignWithStoredPFX(std::string_view, std::string_view, const SecretString&, SignatureArea&) {
  return false;
}

}  // namespace vq::signing
