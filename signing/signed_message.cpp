#include "signing/signed_message.h"

#include <algorithm>
#include <span>

#include "platform/crypto/sign_message.h"
#include "signing/signing_settings.h"

namespace vq::signing {

std::optional<std::string> GetSignerName(const crypto::Certificate& cert) {
  std::string name = cert.SimpleDisplayName(crypto::NameOf::Subject, kSignerNameBufferSize);
  if (name.empty()) return std::nullopt;
  // "&" separates the name from what follows it in every output, so the name stops before it.
  name.resize(std::min(name.find('&'), name.size()));
  return name;
}

bool FillNamedArea(const crypto::Certificate& cert, std::string_view text, SignatureArea& area) {
  std::optional<std::string> name = GetSignerName(cert);
  if (!name) return false;
  const std::size_t n = name->size();  // below kSignerNameBufferSize, far below the area
  std::copy(name->begin(), name->end(), area.bytes.begin());
  area.bytes[n] = '&';
  std::span<std::uint8_t> rest(area.bytes.data() + n + 1, area.bytes.size() - n - 1);
  auto options = SigningSettings();
  if (!options) return false;
  std::size_t messageLength = 0;
  if (!crypto::SignMessage(cert, AsBytes(text), rest, messageLength, *options)) return false;
  area.count = n + 1 + messageLength;
  return true;
}

}  // namespace vq::signing
