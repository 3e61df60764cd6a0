// SignOptions: the form of a signed message beyond what every signature has (content attached,
// the signer certificate as the only certificate). The defaults give the classic form that the
// receiving servers of the signing members expect: MD5 and no attributes at all.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace vq::crypto {

enum class DigestAlgorithm { Md5, Sha256, Sha384, Sha512 };

struct SignOptions {
  DigestAlgorithm digest = DigestAlgorithm::Md5;
  // Content type, message digest and signing time as CMS signed attributes, and the ESS
  // signing-certificate-v2 attribute when the digest is SHA-2.
  bool signedAttributes = false;
  // An RFC 3161 time-stamping authority (http:// or https://); empty: no timestamp. With one,
  // the signature fails unless the authority grants a token over the signature's digest.
  std::string timestampUrl;
  std::chrono::seconds timestampTimeout{30};

  bool IsClassicForm() const {
    return digest == DigestAlgorithm::Md5 && !signedAttributes && timestampUrl.empty();
  }
};

// "md5", "sha256", "sha384", "sha512": the setting's words, which are also OpenSSL's names.
std::string_view DigestName(DigestAlgorithm digest);
std::optional<DigestAlgorithm> DigestFromName(std::string_view name);

}  // namespace vq::crypto
