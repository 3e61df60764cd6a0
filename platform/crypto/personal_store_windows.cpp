// The personal store "MY" on Windows: the system store itself (CertOpenStore with
// CERT_STORE_PROV_SYSTEM_W, CertFindCertificateInStore), opened read-only.
#include "platform/crypto/personal_store.h"

#include "platform/crypto/certificate_impl_windows.h"

namespace vq::crypto {
namespace {

// The mapping runs in place, which LCMAP_UPPERCASE permits, and the length stays the same. The
// invariant locale keeps the result independent of the user's language.
std::u16string Upper(std::u16string_view text) {
  std::u16string u(text);
  // LCMapStringEx refuses a source length of zero, so empty text skips the call.
  if (!u.empty()) {
    auto* w = reinterpret_cast<wchar_t*>(u.data());
    LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, w, static_cast<int>(u.size()), w,
                  static_cast<int>(u.size()), nullptr, nullptr, 0);
  }
  return u;
}

}  // namespace

// Owns the handle and closes it once; a copy would close it a second time. SystemStore holds it by
// shared_ptr, so it closes with the last holder.
struct SystemStore::Database {
  explicit Database(HCERTSTORE s) : store(s) {}
  ~Database() { CertCloseStore(store, 0); }
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  HCERTSTORE store;
};

std::optional<SystemStore> SystemStore::Open(std::uint32_t flags, std::u16string_view name) {
  if (flags != CERT_SYSTEM_STORE_CURRENT_USER || Upper(name) != u"MY") return std::nullopt;
  // With the open-existing flag, a missing store makes the call fail instead of being created.
  HCERTSTORE store =
      CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0,
                    CERT_SYSTEM_STORE_CURRENT_USER | CERT_STORE_READONLY_FLAG |
                        CERT_STORE_OPEN_EXISTING_FLAG,
                    L"MY");
  if (store == nullptr) return std::nullopt;
  return SystemStore(std::make_shared<Database>(store));
}

std::optional<Certificate> SystemStore::FindCertificate(std::uint32_t encodingType,
                                                        std::uint32_t findType,
                                                        std::u16string_view findPara) const {
  if (findType != CERT_FIND_ISSUER_STR_W) return std::nullopt;
  // The search needs a null-terminated string, which a view does not promise.
  const std::u16string para(findPara);
  // A found context keeps its store open for as long as it lives.
  PCCERT_CONTEXT found = CertFindCertificateInStore(db_->store, encodingType, 0, findType,
                                                    para.c_str(), nullptr);
  auto impl = AdoptContext(found);
  if (!impl) return std::nullopt;
  return CertificateAccess::Make(std::move(impl));
}

// Both sides are folded, then searched: "Test CA" and "t ca" become "TEST CA" and "T CA", found at
// index 3. An empty part is found in every text.
bool ContainsIgnoringCase(std::u16string_view text, std::u16string_view part) {
  return Upper(text).find(Upper(part)) != std::u16string::npos;
}

}  // namespace vq::crypto
