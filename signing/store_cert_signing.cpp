#include "signing/signing_paths.h"

namespace vq::signing {

bool SignWithStoreCert(std::string_view, SignatureArea&) {
  return false;
}

}  // namespace vq::signing
