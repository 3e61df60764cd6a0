// MakeDemoCredentials: a throw-away certificate authority, a signer certificate it issued and a
// PFX of the signer's key and certificate, made with OpenSSL for `vq demo` on a fresh machine.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/common/bytes.h"
#include "platform/common/result.h"
#include "platform/common/secret.h"

namespace vq::clientcrypto {

struct DemoCredentials {
  Bytes pfx;              // key and signer certificate only, so the signer's is the first one
  std::string caCertPem;  // to check the chain of what the signer signs
  std::string signerCertPem;
};

// RSA 2048 keys; the CA is "<caName>", the signer "<signerName>" issued by it, both valid for a
// year from now. The PFX is protected with `password` (OpenSSL's default PKCS#12 algorithms).
// A failure names the step at which OpenSSL failed and OpenSSL's reason.
Result<DemoCredentials, ErrorText> MakeDemoCredentials(std::string_view caName,
                                                       std::string_view signerName,
                                                       const SecretString& password);

// A random password of `length` letters and digits.
SecretString RandomPassword(std::size_t length);

}  // namespace vq::clientcrypto
