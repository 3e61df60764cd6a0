// LibraryContext: the OpenSSL library context that every crypto call of the component uses.
// Internal to platform/crypto.
#pragma once

#include <openssl/types.h>

namespace vq::crypto {

// A context of our own, created on first use (thread-safe) with the "legacy" provider (RC2-40 of
// older PFX files) and then the "default" provider loaded into it; loading any provider turns off
// the implicit default one, so it is loaded explicitly. The process's default context is left as
// the host program set it up. If the legacy provider is missing, the context still
// serves everything but the legacy ciphers. Null only when OpenSSL could not allocate it.
OSSL_LIB_CTX* LibraryContext();

}  // namespace vq::crypto
