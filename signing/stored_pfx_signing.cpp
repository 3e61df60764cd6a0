// Signing with the PFX kept in the local credential store under a CID.
#include "signing/stored_pfx_signing.h"

#include <vector>

#include "codec/base64.h"
#include "signing/pfx_signing.h"
#include "store/store_records.h"

namespace vq::signing {

bool SignWithStoredPFX(std::string_view text, std::string_view cid, const SecretString& password,
                       SignatureArea& area) {
  std::size_t size = 0;
  if (!store::ReadRegPFX(cid, std::nullopt, size)) return false;
  // One byte more than the value, so the text is terminated whether or not one was stored.
  std::vector<char> stored(size + 1, '\0');
  std::size_t count = stored.size();
  if (!store::ReadRegPFX(cid, std::span<char>(stored), count)) return false;
  const Bytes blob = codec::Base64Decode(std::string_view(stored.data(), count));
  return SignWithPFXBlob(text, blob, password, area);
}

}  // namespace vq::signing
