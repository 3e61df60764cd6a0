#include "signing/signing_paths.h"

namespace vq::signing {

bool SignWithPFXFile(std::string_view, std::string_view, const SecretString&, SignatureArea&) {
  return false;
}

bool SignWithPFXBlob(std::string_view, ByteSpan, const SecretString&, SignatureArea&) {
  return false;
}

}  // namespace vq::signing
