#include <algorithm>
#include <ctime>
#include <mutex>
#include <vector>

#include "platform/crypto/certificate_impl.h"
#include "platform/crypto/library_context.h"

namespace vq::crypto {
namespace {

CalendarDate ToDate(const ASN1_TIME* time) {
  std::tm tm{};
  if (time == nullptr || ASN1_TIME_to_tm(time, &tm) != 1) return {};
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

// The certificates decoded last, by their exact encoding. Decoding a certificate costs OpenSSL 3 a
// round through its decoders for the public key, more than a token's signature; a token signs with
// the same certificate call after call. Decoded X509 objects are not changed after decoding, so
// one is shared (up-referenced) by every Certificate made from the same bytes.
class DecodedCertificates {
 public:
  X509* Find(ByteSpan der) {
    std::lock_guard lock(mutex_);
    for (const Entry& e : entries_) {
      if (std::equal(e.der.begin(), e.der.end(), der.begin(), der.end())) {
        X509_up_ref(e.x509.get());
        return e.x509.get();
      }
    }
    return nullptr;
  }
  void Keep(ByteSpan der, X509* x509) {
    std::lock_guard lock(mutex_);
    X509_up_ref(x509);
    if (entries_.size() == kEntries) entries_.erase(entries_.begin());
    entries_.push_back(Entry{Bytes(der.begin(), der.end()), UniqueX509(x509)});
  }

 private:
  static constexpr std::size_t kEntries = 4;
  struct Entry {
    Bytes der;
    UniqueX509 x509;
  };
  std::mutex mutex_;
  std::vector<Entry> entries_;
};

DecodedCertificates& Decoded() {
  static DecodedCertificates decoded;
  return decoded;
}

}  // namespace

std::optional<Certificate> Certificate::FromDer(ByteSpan der) {
  ErrorMark mark;
  OSSL_LIB_CTX* ctx = LibraryContext();
  if (ctx == nullptr || der.empty()) return std::nullopt;
  auto impl = std::make_shared<Impl>();
  if (X509* known = Decoded().Find(der)) {
    impl->x509.reset(known);
    impl->der.assign(der.begin(), der.end());
    return Certificate(std::move(impl));
  }
  // Decoding into an object made in our context makes its key and checks use our providers.
  impl->x509.reset(X509_new_ex(ctx, nullptr));
  if (!impl->x509) return std::nullopt;
  X509* target = impl->x509.get();
  const unsigned char* p = der.data();
  const long length = static_cast<long>(der.size());
  if (d2i_X509(&target, &p, length) == nullptr) {
    static_cast<void>(impl->x509.release());  // d2i_X509 frees a reused object when it fails
    return std::nullopt;
  }
  // Bytes after the certificate (a zero-padded buffer, for instance) are not part of it.
  impl->der.assign(der.data(), p);
  Decoded().Keep(impl->der, target);
  return Certificate(std::move(impl));
}

ByteSpan Certificate::Encoded() const {
  return impl_->der;
}

CalendarDate Certificate::ValidFrom() const {
  return ToDate(X509_get0_notBefore(impl_->x509.get()));
}

CalendarDate Certificate::ValidTo() const {
  return ToDate(X509_get0_notAfter(impl_->x509.get()));
}

void Certificate::SetKeyProvInfo(KeyProvInfo info) {
  std::lock_guard guard(impl_->lock);
  impl_->keyProvInfo = std::move(info);
}

std::optional<KeyProvInfo> Certificate::GetKeyProvInfo() const {
  std::lock_guard guard(impl_->lock);
  return impl_->keyProvInfo;
}

void Certificate::SetExternalSigner(std::shared_ptr<const ExternalSigner> signer) {
  std::lock_guard guard(impl_->lock);
  impl_->externalSigner = std::move(signer);
}

bool Certificate::HasKeyLink() const {
  std::lock_guard guard(impl_->lock);
  return impl_->privateKey || impl_->externalSigner || impl_->keyProvInfo;
}

void CertificateAccess::SetPrivateKey(Certificate& cert, std::shared_ptr<EVP_PKEY> key) {
  std::lock_guard guard(cert.impl().lock);
  cert.impl().privateKey = std::move(key);
}

std::shared_ptr<EVP_PKEY> CertificateAccess::PrivateKey(const Certificate& cert) {
  std::lock_guard guard(cert.impl().lock);
  return cert.impl().privateKey;
}

std::shared_ptr<const ExternalSigner> CertificateAccess::Signer(const Certificate& cert) {
  std::lock_guard guard(cert.impl().lock);
  return cert.impl().externalSigner;
}

}  // namespace vq::crypto
