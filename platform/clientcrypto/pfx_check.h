// InspectPfx: what a PFX file is, told by OpenSSL on the client's side, so that a friendly
// command can name the cause when a member answers with a code that covers several: not a PFX,
// the wrong password, or a key of a size the token refuses.
#pragma once

#include <optional>
#include <string>

#include "platform/common/bytes.h"
#include "platform/common/secret.h"

namespace vq::clientcrypto {

struct PfxFacts {
  bool isPfx = false;          // the bytes are a PKCS#12 structure
  bool passwordOk = false;     // the password opens it (its integrity check holds)
  std::optional<int> keyBits;  // the key's size, when the PFX could be opened
  bool hasCertificate = false;
};

// Never fails: what cannot be found out stays false or empty.
PfxFacts InspectPfx(ByteSpan pfx, const SecretString& password);

}  // namespace vq::clientcrypto
