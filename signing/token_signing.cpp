// SignWithToken: the certificate that the token keeps with its signature key pair, signed with
// through the key-provider link that the platform's message signing follows.
#include "signing/token_signing.h"

#include <optional>

#include "platform/crypto/certificate.h"
#include "platform/provider/context.h"
#include "platform/provider/provider_name.h"
#include "signing/signed_message.h"

namespace vq::signing {
namespace {

// The link always names the default container of the token provider, whatever provider and
// container the certificate was read from.
crypto::KeyProvInfo TokenKeyLink() {
  return crypto::KeyProvInfo{.containerName = std::nullopt,
                             .providerName = std::u16string(provider::kDefaultProviderNameWide),
                             .providerType = provider::PROV_RSA_FULL,
                             .flags = 0,
                             .keySpec = provider::AT_SIGNATURE};
}

// The key context of the certificate (the platform's CERT_KEY_CONTEXT_PROP_ID): message signing
// uses the key already open instead of opening the linked provider once more.
class OpenKeySigner final : public crypto::ExternalSigner {
 public:
  explicit OpenKeySigner(provider::Key key) : key_(std::move(key)) {}
  std::optional<Bytes> SignDigestInfo(ByteSpan digestInfo) const override {
    auto signature = key_.sign(digestInfo);
    if (!signature) return std::nullopt;
    return std::move(signature).value();
  }

 private:
  provider::Key key_;
};

// Whether the key that the link reaches is the certificate's. The process names may make the
// certificate come from another provider or container than that key; signing would then hand
// back a message that does not verify with the certificate it carries.
bool LinkedKeyMatches(ByteSpan certificate) {
  auto linked =
      provider::Context::open(provider::kDefaultProviderName, std::nullopt, provider::CRYPT_SILENT);
  if (!linked) return false;
  auto key = linked->userKey(provider::AT_SIGNATURE);
  return key && key->matchesCertificate(certificate);
}

}  // namespace

bool SignWithToken(std::string_view text, std::string_view containerName,
                   std::string_view providerName, SignatureArea& area) {
  std::optional<std::string_view> container;
  if (!containerName.empty()) container = containerName;
  // Flags 0: the provider may ask for a PIN of its own.
  auto context = provider::Context::open(providerName, container, 0);
  if (!context) return false;
  auto key = context->userKey(provider::AT_SIGNATURE);
  if (!key) return false;
  auto der = key->certificate();
  if (!der) return false;
  std::optional<crypto::Certificate> cert = crypto::Certificate::FromDer(*der);
  if (!cert) return false;
  cert->SetKeyProvInfo(TokenKeyLink());
  // Read from the default container of the token provider: the key at hand is the linked one.
  const bool sameKey = containerName.empty() && providerName == provider::kDefaultProviderName;
  if (sameKey) {
    if (!key->matchesCertificate(*der)) return false;
    cert->SetExternalSigner(std::make_shared<OpenKeySigner>(std::move(*key)));
  } else if (!LinkedKeyMatches(*der)) {
    return false;
  }
  return FillNamedArea(*cert, text, area);
}

}  // namespace vq::signing
