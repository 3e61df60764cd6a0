// Certificates on Windows: certificate contexts of CryptoAPI (CertCreateCertificateContext,
// CertGetNameStringW, CertNameToStrW) and the key-provider property on them.
#include "platform/crypto/certificate_impl_windows.h"
#include "platform/text/local_text.h"

namespace vq::crypto {
namespace {

constexpr DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;

// FileTimeToSystemTime applies no time zone, so the date stays in UTC; the time of day is dropped.
// A time it cannot convert gives a default CalendarDate.
CalendarDate ToDate(const FILETIME& time) {
  SYSTEMTIME st{};
  if (!FileTimeToSystemTime(&time, &st)) return {};
  return {st.wYear, st.wMonth, st.wDay};
}

// The first half of a UTF-16 surrogate pair, which must not be left behind without its second
// half.
bool IsHighSurrogate(char16_t u) {
  return u >= 0xD800 && u <= 0xDBFF;
}

// Local text of at most `maxBytes` bytes, cut only between characters.
std::string LocalTextWithin(std::u16string_view wide, std::size_t maxBytes) {
  std::string local = text::WideToLocal(wide);
  // Bytes per character depend on the code page, so the text is converted again after each
  // character dropped from the end. With 127 bytes allowed, a hundred "北" in UTF-8 shrink from 300
  // bytes to 42 characters, or 126 bytes.
  while (local.size() > maxBytes && !wide.empty()) {
    std::size_t cut = wide.size() - 1;
    // For 'a' and a surrogate pair (three units), `cut` starts at 2, finds the high half at index
    // 1 and moves to 1, so the pair goes as a whole.
    if (cut > 0 && IsHighSurrogate(wide[cut - 1])) --cut;
    wide = wide.substr(0, cut);
    local = text::WideToLocal(wide);
  }
  // The loop also stops when no text is left, so the limit is checked once more before anything is
  // returned.
  return local.size() > maxBytes ? std::string() : local;
}

}  // namespace

TemporaryKeyContainer::~TemporaryKeyContainer() {
  // The open handle is released before the container is deleted by name. CRYPT_DELETEKEYSET yields
  // no usable handle, so `gone` needs no release.
  CryptReleaseContext(provider_, 0);
  HCRYPTPROV gone = 0;
  CryptAcquireContextW(&gone, name_.c_str(), MS_ENHANCED_PROV_W, PROV_RSA_FULL,
                       CRYPT_DELETEKEYSET | CRYPT_SILENT);
}

std::shared_ptr<Certificate::Impl> AdoptContext(PCCERT_CONTEXT context) {
  // FromDer passes the result of decoding straight in, so this test is what turns a failed decode
  // into nullopt there.
  if (context == nullptr) return nullptr;
  auto impl = std::make_shared<Certificate::Impl>();
  impl->context = context;
  impl->der.assign(context->pbCertEncoded, context->pbCertEncoded + context->cbCertEncoded);
  return impl;
}

std::optional<Certificate> Certificate::FromDer(ByteSpan der) {
  // The size is passed on as a DWORD; without this limit, 0x100000001 bytes would be cut to 1.
  if (der.empty() || der.size() > 0xFFFFFFFFu) return std::nullopt;
  auto impl = AdoptContext(
      CertCreateCertificateContext(kEncoding, der.data(), static_cast<DWORD>(der.size())));
  if (!impl) return std::nullopt;
  // The context may have read less than it was given; the encoding is what it decoded.
  return Certificate(std::move(impl));
}

ByteSpan Certificate::Encoded() const {
  // A view into the shared Impl, valid as long as some copy of this certificate exists.
  return impl_->der;
}

std::string Certificate::SimpleDisplayName(NameOf which, std::size_t room) const {
  // Without this, `room - 1` below would wrap round to the largest size and lift the limit.
  if (room == 0) return {};
  const DWORD flags = which == NameOf::Issuer ? CERT_NAME_ISSUER_FLAG : 0;
  // The first call, without a buffer, gives the length including the terminating zero, so 1 means
  // an empty name.
  const DWORD n =
      CertGetNameStringW(impl_->context, CERT_NAME_SIMPLE_DISPLAY_TYPE, flags, nullptr, nullptr, 0);
  if (n <= 1) return {};
  std::u16string wide(n, u'\0');
  CertGetNameStringW(impl_->context, CERT_NAME_SIMPLE_DISPLAY_TYPE, flags, nullptr,
                     reinterpret_cast<wchar_t*>(wide.data()), n);
  // Cuts off the terminator and whatever follows an earlier zero in the name: "ab\0cd" gives "ab".
  // The buffer starts out zeroed, so a zero is found even if the call writes nothing.
  wide.resize(wide.find(u'\0'));
  return LocalTextWithin(wide, room - 1);
}

std::u16string Certificate::IssuerSimpleNameString() const {
  CERT_NAME_BLOB* issuer = &impl_->context->pCertInfo->Issuer;
  // The same two calls as in SimpleDisplayName, but for the whole issuer name, which is returned
  // as UTF-16 and not cut to a size.
  const DWORD n = CertNameToStrW(X509_ASN_ENCODING, issuer, CERT_SIMPLE_NAME_STR, nullptr, 0);
  if (n <= 1) return {};
  std::u16string wide(n, u'\0');
  CertNameToStrW(X509_ASN_ENCODING, issuer, CERT_SIMPLE_NAME_STR,
                 reinterpret_cast<wchar_t*>(wide.data()), n);
  wide.resize(wide.find(u'\0'));
  return wide;
}

CalendarDate Certificate::ValidFrom() const {
  return ToDate(impl_->context->pCertInfo->NotBefore);
}

CalendarDate Certificate::ValidTo() const {
  return ToDate(impl_->context->pCertInfo->NotAfter);
}

void Certificate::SetKeyProvInfo(KeyProvInfo info) {
  std::lock_guard lock(impl_->lock);
  // The system reaches the key through the property, as CryptSignMessage looks for it.
  CRYPT_KEY_PROV_INFO prop{};
  // A local copy gives the property a writable buffer that lives until the call below is done.
  std::u16string container = info.containerName.value_or(u"");
  // Null and an empty string are kept apart: null says that no container was named.
  prop.pwszContainerName =
      info.containerName ? reinterpret_cast<LPWSTR>(container.data()) : nullptr;
  prop.pwszProvName = reinterpret_cast<LPWSTR>(info.providerName.data());
  prop.dwProvType = info.providerType;
  prop.dwFlags = info.flags;
  prop.dwKeySpec = info.keySpec;
  CertSetCertificateContextProperty(impl_->context, CERT_KEY_PROV_INFO_PROP_ID, 0, &prop);
  // Moved only after the call, because `prop` points into info's provider name until then.
  impl_->keyProvInfo = std::move(info);
}

std::optional<KeyProvInfo> Certificate::GetKeyProvInfo() const {
  std::lock_guard lock(impl_->lock);
  // A copy made under the lock. It comes from Impl alone; the context's own property, which
  // HasKeyLink also consults, is not read here.
  return impl_->keyProvInfo;
}

void Certificate::SetExternalSigner(std::shared_ptr<const ExternalSigner> signer) {
  std::lock_guard lock(impl_->lock);
  impl_->externalSigner = std::move(signer);
}

bool Certificate::HasKeyLink() const {
  std::lock_guard lock(impl_->lock);
  if (impl_->pfxKey || impl_->externalSigner || impl_->keyProvInfo) return true;
  // A certificate of a system store carries its key's place with it.
  DWORD size = 0;
  // A null buffer asks only for the size, so success means that the property exists.
  return CertGetCertificateContextProperty(impl_->context, CERT_KEY_PROV_INFO_PROP_ID, nullptr,
                                           &size) != 0;
}

}  // namespace vq::crypto
