// SignWithStoreCert: personal-store signing, bound to this machine.
#include "signing/store_cert_signing.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "alglib/subject_field.h"
#include "platform/crypto/personal_store.h"
#include "platform/crypto/sign_message.h"
#include "signing/machine_identity.h"
#include "signing/signing_settings.h"

namespace vq::signing {
namespace {

// Only certificates of this issuer are looked at.
constexpr std::u16string_view kIssuerSearchText = u"北京贝摩科技有限公司";
// The subject attribute that carries the machine the certificate is bound to.
constexpr const char* kBindingAttribute = "SN";
constexpr std::size_t kFieldBufferSize = 100;

using FieldBuffer = std::array<char, kFieldBufferSize>;

std::string_view Terminated(const FieldBuffer& buffer) {
  return {buffer.data(), strnlen(buffer.data(), buffer.size())};
}

}  // namespace

bool SignWithStoreCert(std::string_view text, SignatureArea& area) {
  auto store = crypto::SystemStore::Open(crypto::CERT_SYSTEM_STORE_CURRENT_USER, u"MY");
  if (!store) return false;
  // Only the first certificate of the issuer counts; others of the same issuer are never tried.
  auto cert = store->FindCertificate(crypto::X509_ASN_ENCODING | crypto::PKCS_7_ASN_ENCODING,
                                     crypto::CERT_FIND_ISSUER_STR_W, kIssuerSearchText);
  if (!cert) return false;

  FieldBuffer boundTo{};
  int length = static_cast<int>(boundTo.size());
  if (!alglib::GetSubjectFieldText(cert->Encoded(), kBindingAttribute, boundTo.data(), length)) {
    return false;
  }
  FieldBuffer identity{};
  if (!GetMachineIdentity(identity)) return false;
  // Exact: no trimming and no case folding. A certificate without the attribute has the empty
  // text, which never equals an identity.
  if (Terminated(identity) != Terminated(boundTo)) return false;

  const std::size_t room = std::min(area.count, area.bytes.size());
  std::size_t count = room;
  auto options = SigningSettings();
  if (!options || !crypto::SignMessage(*cert, AsBytes(text), std::span(area.bytes).first(room),
                                       count, *options)) {
    return false;
  }
  area.count = count;
  return true;
}

}  // namespace vq::signing
