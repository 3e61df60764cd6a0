// SignWithToken: the certificate that the token keeps with its signature key pair, signed with
// through the key-provider link that the platform's message signing follows.
#include <algorithm>
#include <optional>

#include "platform/crypto/certificate.h"
#include "platform/provider/context.h"
#include "signing/signed_message.h"
#include "signing/signing_paths.h"
#include "token/token_primitives.h"

namespace vq::signing {
namespace {

// The link always names the default container of the token provider, whatever provider and
// container the certificate was read from.
crypto::KeyProvInfo TokenKeyLink() {
  return crypto::KeyProvInfo{.containerName = std::nullopt,
                             .providerName = u"BELMOR VELNARD CSP1.0.0",
                             .providerType = provider::PROV_RSA_FULL,
                             .flags = 0,
                             .keySpec = provider::AT_SIGNATURE};
}

// Whether the key that the link reaches is the certificate's. The process names may make the
// certificate come from another provider or container than that key; signing would then hand
// back a message that does not verify with the certificate it carries.
bool LinkedKeyMatches(ByteSpan certificate, const provider::Key& certificateKey,
                      std::string_view containerName, std::string_view providerName) {
  // Read from the default container of the token provider: the key at hand is the linked one.
  if (containerName.empty() && providerName == token::kTokenProviderName)
    return certificateKey.matchesCertificate(certificate);
  auto linked =
      provider::Context::acquire(token::kTokenProviderName, std::nullopt, provider::CRYPT_SILENT);
  if (!linked) return false;
  auto key = linked->getUserKey(provider::AT_SIGNATURE);
  return key && key->matchesCertificate(certificate);
}

}  // namespace

bool SignWithToken(std::string_view text, std::string_view containerName,
                   std::string_view providerName, SignatureArea& area) {
  std::optional<std::string_view> container;
  if (!containerName.empty()) container = containerName;
  // Flags 0: the provider may ask for a PIN of its own.
  std::optional<provider::Context> context = provider::Context::acquire(providerName, container, 0);
  if (!context) return false;
  std::optional<provider::Key> key = context->getUserKey(provider::AT_SIGNATURE);
  if (!key) return false;
  std::size_t length = 0;
  if (key->getParam(provider::KP_CERTIFICATE, nullptr, length, 0) != provider::Status::Ok)
    return false;
  Bytes der(length + 1, 0);
  if (key->getParam(provider::KP_CERTIFICATE, der.data(), length, 0) != provider::Status::Ok)
    return false;
  const ByteSpan encoded = ByteSpan(der).first(std::min(length, der.size()));
  std::optional<crypto::Certificate> cert = crypto::Certificate::FromDer(encoded);
  if (!cert) return false;
  cert->SetKeyProvInfo(TokenKeyLink());
  crypto::CertStore store;
  store.Add(*cert);
  if (!LinkedKeyMatches(encoded, *key, containerName, providerName)) return false;
  return FillNamedArea(*cert, text, area);
}

}  // namespace vq::signing
