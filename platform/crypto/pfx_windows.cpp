// PFX functions on Windows: PFXIsPFXBlob, PFXVerifyPassword and PFXImportCertStore of CryptoAPI.
//
// The import's key is moved into a key container of its own, made for this import only, and the
// container the import put it in is deleted at once: the system otherwise lands every import in
// one default container, so a second import would replace the key of the first, and the key would
// stay on the machine. The certificate names the new container with key spec AT_KEYEXCHANGE (the
// spec the system signs messages with for such keys), and the container is deleted when the last
// copy of the certificate goes.
#include "platform/crypto/pfx.h"

#include <cstring>
#include <vector>

#include "platform/common/random.h"
#include "platform/crypto/certificate_impl_windows.h"

namespace vq::crypto {
namespace {

constexpr DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;
constexpr std::size_t kBlobAlgorithmOffset = 4;  // BLOBHEADER.aiKeyAlg

// Imports share the default container until their keys are moved out of it.
std::mutex& ImportLock() {
  static std::mutex lock;
  return lock;
}

CRYPT_DATA_BLOB DataBlob(ByteSpan blob) {
  return {static_cast<DWORD>(blob.size()), const_cast<BYTE*>(blob.data())};
}

std::wstring NewContainerName() {
  std::uint8_t bytes[12] = {};
  std::wstring name = L"VQ_Tovrin PFX ";
  if (!RandomBytes(bytes)) return {};
  static const wchar_t kHex[] = L"0123456789abcdef";
  for (std::uint8_t b : bytes) {
    name += kHex[b >> 4];
    name += kHex[b & 15];
  }
  return name;
}

// The key-provider property of a context, read whole.
std::vector<BYTE> KeyProvProperty(PCCERT_CONTEXT context) {
  DWORD size = 0;
  if (!CertGetCertificateContextProperty(context, CERT_KEY_PROV_INFO_PROP_ID, nullptr, &size))
    return {};
  std::vector<BYTE> prop(size);
  if (!CertGetCertificateContextProperty(context, CERT_KEY_PROV_INFO_PROP_ID, prop.data(), &size))
    return {};
  return prop;
}

void DeleteContainer(const CRYPT_KEY_PROV_INFO& where) {
  HCRYPTPROV gone = 0;
  CryptAcquireContextW(&gone, where.pwszContainerName, where.pwszProvName, where.dwProvType,
                       (where.dwFlags & CRYPT_MACHINE_KEYSET) | CRYPT_DELETEKEYSET | CRYPT_SILENT);
}

// The private key blob of the key that the import attached to `source`; empty when none.
SecretBytes ExportImportedKey(PCCERT_CONTEXT source) {
  HCRYPTPROV provider = 0;
  DWORD keySpec = 0;
  BOOL release = FALSE;
  if (!CryptAcquireCertificatePrivateKey(source, CRYPT_ACQUIRE_SILENT_FLAG, nullptr, &provider,
                                         &keySpec, &release))
    return SecretBytes();
  SecretBytes blob;
  HCRYPTKEY key = 0;
  // The key spec the import recorded is not always one the container answers to (Wine records 3);
  // the key is the container's exchange or signature key pair.
  bool found = CryptGetUserKey(provider, keySpec, &key) ||
               CryptGetUserKey(provider, AT_KEYEXCHANGE, &key) ||
               CryptGetUserKey(provider, AT_SIGNATURE, &key);
  if (found) {
    DWORD size = 0;
    if (CryptExportKey(key, 0, PRIVATEKEYBLOB, 0, nullptr, &size) && size > 0) {
      blob.resize(size);
      if (CryptExportKey(key, 0, PRIVATEKEYBLOB, 0, blob.data(), &size)) blob.resize(size);
      else blob.clear();
    }
    CryptDestroyKey(key);
  }
  if (release) CryptReleaseContext(provider, 0);
  return blob;
}

// The PUBLICKEYBLOB of a key, from its algorithm field on (the key spec in front of it is not part
// of the public key); empty when it cannot be exported.
std::vector<BYTE> PublicPart(HCRYPTKEY key) {
  DWORD size = 0;
  std::vector<BYTE> blob;
  if (CryptExportKey(key, 0, PUBLICKEYBLOB, 0, nullptr, &size) && size > 8) {
    blob.resize(size);
    if (!CryptExportKey(key, 0, PUBLICKEYBLOB, 0, blob.data(), &size)) return {};
    blob.erase(blob.begin() + 4, blob.begin() + 8);
  }
  return blob;
}

// Whether the key pair in `provider` is the one of the certificate `context`.
bool KeyMatchesCertificate(HCRYPTPROV provider, HCRYPTKEY key, PCCERT_CONTEXT context) {
  HCRYPTKEY certKey = 0;
  if (!CryptImportPublicKeyInfo(provider, X509_ASN_ENCODING,
                                &context->pCertInfo->SubjectPublicKeyInfo, &certKey))
    return false;
  const std::vector<BYTE> mine = PublicPart(key), theirs = PublicPart(certKey);
  CryptDestroyKey(certKey);
  return !mine.empty() && mine == theirs;
}

// Moves the imported key of `source` into a container of its own and links `impl` to it. The
// moved key must be the certificate's: a key that is not never signs in its name.
bool MoveKey(PCCERT_CONTEXT source, Certificate::Impl& impl, bool exportable) {
  SecretBytes blob = ExportImportedKey(source);
  std::vector<BYTE> where = KeyProvProperty(source);
  if (!where.empty()) DeleteContainer(*reinterpret_cast<CRYPT_KEY_PROV_INFO*>(where.data()));
  if (blob.size() <= kBlobAlgorithmOffset + 4) return false;
  const std::wstring name = NewContainerName();
  HCRYPTPROV provider = 0;
  if (name.empty() || !CryptAcquireContextW(&provider, name.c_str(), MS_ENHANCED_PROV_W,
                                            PROV_RSA_FULL, CRYPT_NEWKEYSET | CRYPT_SILENT))
    return false;
  auto container = std::make_shared<TemporaryKeyContainer>(provider, name);
  const ALG_ID exchange = CALG_RSA_KEYX;
  std::memcpy(blob.data() + kBlobAlgorithmOffset, &exchange, sizeof exchange);
  HCRYPTKEY key = 0;
  const bool imported = CryptImportKey(provider, blob.data(), static_cast<DWORD>(blob.size()), 0,
                                       exportable ? CRYPT_EXPORTABLE : 0, &key) != 0;
  if (!imported) return false;
  const bool matches = KeyMatchesCertificate(provider, key, impl.context);
  CryptDestroyKey(key);
  if (!matches) return false;
  CRYPT_KEY_PROV_INFO info{};
  info.pwszContainerName = const_cast<LPWSTR>(container->name().c_str());
  info.pwszProvName = const_cast<LPWSTR>(MS_ENHANCED_PROV_W);
  info.dwProvType = PROV_RSA_FULL;
  info.dwKeySpec = AT_KEYEXCHANGE;
  if (!CertSetCertificateContextProperty(impl.context, CERT_KEY_PROV_INFO_PROP_ID, 0, &info))
    return false;
  // The open provider handle serves the signing; it stays ours (no release by the context).
  CERT_KEY_CONTEXT keyContext{sizeof keyContext, {provider}, AT_KEYEXCHANGE};
  CertSetCertificateContextProperty(impl.context, CERT_KEY_CONTEXT_PROP_ID,
                                    CERT_STORE_NO_CRYPT_RELEASE_FLAG, &keyContext);
  impl.pfxKey = std::move(container);
  return true;
}

}  // namespace

bool PFXIsPFXBlob(ByteSpan blob) {
  if (blob.empty() || blob.size() > 0xFFFFFFFFu) return false;
  CRYPT_DATA_BLOB data = DataBlob(blob);
  return ::PFXIsPFXBlob(&data) != 0;
}

bool PFXVerifyPassword(ByteSpan blob, const SecretU16& password) {
  if (!PFXIsPFXBlob(blob)) return false;
  CRYPT_DATA_BLOB data = DataBlob(blob);
  if (::PFXVerifyPassword(&data, reinterpret_cast<LPCWSTR>(password.c_str()), 0)) return true;
  // Some implementations of the system (Wine) answer no to every password here; an import that
  // opens the blob is the same proof. Its key containers are deleted again at once.
  std::lock_guard lock(ImportLock());
  HCERTSTORE store =
      ::PFXImportCertStore(&data, reinterpret_cast<LPCWSTR>(password.c_str()), CRYPT_USER_KEYSET);
  if (store == nullptr) return false;
  for (PCCERT_CONTEXT c = CertEnumCertificatesInStore(store, nullptr); c != nullptr;
       c = CertEnumCertificatesInStore(store, c)) {
    std::vector<BYTE> where = KeyProvProperty(c);
    if (!where.empty()) DeleteContainer(*reinterpret_cast<CRYPT_KEY_PROV_INFO*>(where.data()));
  }
  CertCloseStore(store, 0);
  return true;
}

namespace {

std::optional<CertStore> ImportOnce(ByteSpan blob, const SecretU16& password, bool exportable) {
  CRYPT_DATA_BLOB data = DataBlob(blob);
  std::lock_guard lock(ImportLock());
  // Exportable for us alone: the key is exported once, into its own container.
  HCERTSTORE store = ::PFXImportCertStore(&data, reinterpret_cast<LPCWSTR>(password.c_str()),
                                          CRYPT_EXPORTABLE | CRYPT_USER_KEYSET);
  if (store == nullptr) return std::nullopt;
  CertStore result;
  bool ok = true;
  for (PCCERT_CONTEXT c = CertEnumCertificatesInStore(store, nullptr); c != nullptr;
       c = CertEnumCertificatesInStore(store, c)) {
    auto impl = AdoptContext(CertCreateCertificateContext(kEncoding, c->pbCertEncoded,
                                                          c->cbCertEncoded));
    if (!impl) {
      ok = false;
      continue;
    }
    if (!KeyProvProperty(c).empty() && !MoveKey(c, *impl, exportable)) ok = false;
    result.Add(CertificateAccess::Make(std::move(impl)));
  }
  CertCloseStore(store, 0);
  if (!ok) return std::nullopt;
  return result;
}

}  // namespace

std::optional<CertStore> PFXImportCertStore(ByteSpan blob, const SecretU16& password,
                                            bool exportable) {
  if (!PFXIsPFXBlob(blob)) return std::nullopt;
  // The system's import into its shared default container has been seen to hand back a key that
  // is not the certificate's (Wine, rarely); such an import is refused, and tried once more.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (auto store = ImportOnce(blob, password, exportable)) return store;
  }
  return std::nullopt;
}

// CryptoAPI has no single call for the three: they are made in turn.
Result<CertStore, PfxStatus> PFXOpen(ByteSpan blob, const SecretU16& password, bool exportable) {
  if (!PFXIsPFXBlob(blob)) return PfxStatus::NotPfx;
  if (!PFXVerifyPassword(blob, password)) return PfxStatus::WrongPassword;
  std::optional<CertStore> store = PFXImportCertStore(blob, password, exportable);
  if (!store) return PfxStatus::Unreadable;
  return std::move(*store);
}

}  // namespace vq::crypto
