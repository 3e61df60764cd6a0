#include "platform/crypto/personal_store.h"

#include <locale.h>  // NOLINT(modernize-deprecated-headers): newlocale and locale_t are POSIX's
#include <wctype.h>  // NOLINT(modernize-deprecated-headers): towlower_l is POSIX's

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "platform/common/unique_resource.h"
#include "platform/crypto/nss_library.h"
#include "platform/dialog/dialog.h"
#include "platform/settings/settings.h"
#include "platform/text/code_points.h"
#include "platform/text/translation.h"

namespace vq::crypto {
namespace {

// Recursive: the closers below take it, and a handle may be dropped while it is held.
std::recursive_mutex& NssLock() {
  static std::recursive_mutex lock;
  return lock;
}

using NssGuard = std::lock_guard<std::recursive_mutex>;

void ShutdownContext(NSSInitContext* context) {
  NssGuard guard(NssLock());
  Nss()->NSS_ShutdownContext(context);
}
void CloseUserDb(PK11SlotInfo* slot) {
  NssGuard guard(NssLock());
  Nss()->SECMOD_CloseUserDB(slot);
  Nss()->PK11_FreeSlot(slot);
}
void DestroyCert(CERTCertificate* cert) {
  NssGuard guard(NssLock());
  Nss()->CERT_DestroyCertificate(cert);
}
void DestroyCertList(CERTCertList* list) {
  NssGuard guard(NssLock());
  Nss()->CERT_DestroyCertList(list);
}
void DestroyKey(SECKEYPrivateKey* key) {
  NssGuard guard(NssLock());
  Nss()->SECKEY_DestroyPrivateKey(key);
}
void FreeNssString(char* s) {
  Nss()->PORT_Free(s);
}

using UniqueNssContext = UniqueResource<NSSInitContext*, ShutdownContext, nullptr>;
using UniqueUserDb = UniqueResource<PK11SlotInfo*, CloseUserDb, nullptr>;
using UniqueNssCert = UniqueResource<CERTCertificate*, DestroyCert, nullptr>;
using UniqueCertList = UniqueResource<CERTCertList*, DestroyCertList, nullptr>;
using UniqueNssKey = UniqueResource<SECKEYPrivateKey*, DestroyKey, nullptr>;
using UniqueNssString = UniqueResource<char*, FreeNssString, nullptr>;

// No databases, no module database, no root module: the context exists only to keep NSS
// initialised for as long as the store needs it, whoever else initialised it or shuts it down.
constexpr PRUint32 kContextFlags = NSS_INIT_READONLY | NSS_INIT_NOCERTDB | NSS_INIT_NOMODDB |
                                   NSS_INIT_FORCEOPEN | NSS_INIT_NOROOTINIT |
                                   NSS_INIT_OPTIMIZESPACE;

// CERT_SYSTEM_STORE_LOCATION_MASK: the other flag bits (read-only, open existing) change nothing
// for a store that is always opened read-only and exists only when its database does.
constexpr std::uint32_t kSystemStoreLocationMask = 0x00FF0000;

std::string DefaultDatabase() {
  return "sql:" + (settings::HomeDirectory() / ".pki" / "nssdb").string();
}

// A database named without its "sql:" or "dbm:" kind is NSS's default kind; only the directory
// part says whether there is a database to open at all.
std::filesystem::path DatabaseDirectory(const std::string& nssdb) {
  for (const char* kind : {"sql:", "dbm:", "extern:", "multiaccess:"}) {
    if (nssdb.rfind(kind, 0) == 0) return nssdb.substr(std::char_traits<char>::length(kind));
  }
  return nssdb;
}

}  // namespace

// One read-only opening of the user's database, as an additional NSS token.
struct SystemStore::Database {
  UniqueNssContext context;  // declared first: the database closes before NSS may shut down
  UniqueUserDb slot;
};

namespace {

// The database's private key for one certificate, used through NSS.
class NssSigner final : public ExternalSigner {
 public:
  NssSigner(std::shared_ptr<SystemStore::Database> db, UniqueNssCert cert)
      : db_(std::move(db)), cert_(std::move(cert)) {}

  std::optional<Bytes> SignDigestInfo(ByteSpan digestInfo) const override {
    if (!LoggedIn()) return std::nullopt;
    NssGuard guard(NssLock());
    UniqueNssKey key(Nss()->PK11_FindPrivateKeyFromCert(db_->slot.get(), cert_.get(), nullptr));
    if (!key) return std::nullopt;
    const int length = Nss()->PK11_SignatureLen(key.get());
    if (length <= 0) return std::nullopt;
    Bytes signature(static_cast<std::size_t>(length));
    SECItem out{siBuffer, signature.data(), static_cast<unsigned int>(signature.size())};
    SECItem in{siBuffer, const_cast<unsigned char*>(digestInfo.data()),
               static_cast<unsigned int>(digestInfo.size())};
    if (Nss()->PK11_SignWithMechanism(key.get(), CKM_RSA_PKCS, nullptr, &out, &in) != SECSuccess) {
      return std::nullopt;
    }
    signature.resize(out.len);
    return signature;
  }

 private:
  // A database with a password keeps its keys locked until it is given; the user is asked
  // (outside the lock: the question waits for a person).
  bool LoggedIn() const {
    {
      NssGuard guard(NssLock());
      PK11SlotInfo* slot = db_->slot.get();
      if (!Nss()->PK11_NeedLogin(slot) || Nss()->PK11_IsLoggedIn(slot, nullptr)) return true;
    }
    auto password = dialog::AskPin(
        {.secret = text::Tr("password"), .of = text::Tr("the personal certificate store")});
    if (!password) return false;
    NssGuard guard(NssLock());
    return Nss()->PK11_CheckUserPassword(db_->slot.get(), password->c_str()) == SECSuccess;
  }

  std::shared_ptr<SystemStore::Database> db_;
  UniqueNssCert cert_;
};

locale_t FoldingLocale() {
  static const locale_t locale = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    return l != nullptr ? l : newlocale(LC_CTYPE_MASK, "C", nullptr);
  }();
  return locale;
}

std::u32string Folded(std::u16string_view text) {
  std::u32string out;
  out.reserve(text.size());
  const locale_t locale = FoldingLocale();
  for (const text::CodePoint point : text::CodePoints(text)) {
    char32_t c = point.value;
    if (locale != nullptr) {
      c = static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), locale));
    }
    out.push_back(c);
  }
  return out;
}

}  // namespace

bool ContainsIgnoringCase(std::u16string_view text, std::u16string_view part) {
  const std::u32string t = Folded(text);
  const std::u32string p = Folded(part);
  return std::search(t.begin(), t.end(), p.begin(), p.end()) != t.end();
}

std::optional<SystemStore> SystemStore::Open(std::uint32_t flags, std::u16string_view name) {
  if ((flags & kSystemStoreLocationMask) != CERT_SYSTEM_STORE_CURRENT_USER ||
      Folded(name) != Folded(u"MY")) {
    return std::nullopt;
  }
  const std::string nssdb =
      settings::Current().String("personal_store.nssdb").value_or(DefaultDatabase());
  std::error_code ec;
  if (nssdb.empty() || !std::filesystem::is_directory(DatabaseDirectory(nssdb), ec)) {
    return std::nullopt;
  }

  // NSS is loaded here, on the first opening of a store that exists.
  if (Nss() == nullptr) return std::nullopt;
  auto db = std::make_shared<Database>();
  NssGuard guard(NssLock());
  db->context.reset(Nss()->NSS_InitContext("", "", "", "", nullptr, kContextFlags));
  if (!db->context) return std::nullopt;
  // The directory goes into the module parameters quoted, so no character of it can end the value.
  UniqueNssString quoted(Nss()->NSSUTIL_Quote(nssdb.c_str(), '\''));
  if (!quoted) return std::nullopt;
  const std::string moduleParameters = std::string("configdir=") + quoted.get() +
                                       " tokenDescription='VQ personal store' flags=readOnly";
  db->slot.reset(Nss()->SECMOD_OpenUserDB(moduleParameters.c_str()));
  if (!db->slot || !Nss()->PK11_IsPresent(db->slot.get())) return std::nullopt;
  return SystemStore(std::move(db));
}

std::optional<Certificate> SystemStore::FindCertificate(std::uint32_t encodingType,
                                                        std::uint32_t findType,
                                                        std::u16string_view findPara) const {
  if (findType != CERT_FIND_ISSUER_STR_W || (encodingType & X509_ASN_ENCODING) == 0) {
    return std::nullopt;
  }
  // The listing is copied out under the lock; matching needs no NSS.
  struct Listed {
    Bytes der;
    UniqueNssCert cert;
  };
  std::vector<Listed> listed;
  {
    NssGuard guard(NssLock());
    UniqueCertList list(Nss()->PK11_ListCertsInSlot(db_->slot.get()));
    if (!list) return std::nullopt;
    for (CERTCertListNode* node = CERT_LIST_HEAD(list.get()); !CERT_LIST_END(node, list.get());
         node = CERT_LIST_NEXT(node)) {
      const SECItem& der = node->cert->derCert;
      listed.push_back({Bytes(der.data, der.data + der.len),
                        UniqueNssCert(Nss()->CERT_DupCertificate(node->cert))});
    }
  }
  std::optional<Certificate> found;
  for (auto& entry : listed) {
    auto cert = Certificate::FromDer(entry.der);
    if (!cert || !ContainsIgnoringCase(cert->IssuerSimpleNameString(), findPara)) continue;
    cert->SetExternalSigner(std::make_shared<NssSigner>(db_, std::move(entry.cert)));
    found = std::move(cert);
    break;
  }
  return found;
}

}  // namespace vq::crypto
