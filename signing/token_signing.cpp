#include "signing/signing_paths.h"

namespace vq::signing {

bool SignWithToken(std::string_view, std::string_view, std::string_view, SignatureArea&) {
  return false;
}

}  // namespace vq::signing
