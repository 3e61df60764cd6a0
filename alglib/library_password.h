// Passwords as the algorithm library reads them.
#pragma once

#include "platform/common/secret.h"

namespace vq::alglib {

// The local code-page password as UTF-8, the form in which OpenSSL 3 turns PKCS#12 passwords
// into the BMPString that the container's MAC and encryption use. The platform's PFX functions
// take the same password as UTF-16, so a non-ASCII password opens the same containers on both
// sides whatever the local code page is.
SecretString LibraryPassword(const SecretString& localPassword);

}  // namespace vq::alglib
