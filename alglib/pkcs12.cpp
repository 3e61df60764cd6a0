#include "alglib/pkcs12.h"

#include <climits>
#include <utility>

#include "alglib/library_password.h"
#include "alglib/pfx_profile.h"
#include "alglib/pkcs12_table.h"

namespace vq::alglib {

struct LibraryBytesAccess {
  static void Take(LibraryBytes& out, unsigned char* data, int length,
                   std::shared_ptr<const Pkcs12Table> table) {
    out.data_ = LibraryObject<unsigned char>(data, std::move(table));
    out.size_ = length > 0 && data != nullptr ? static_cast<std::size_t>(length) : 0;
  }
};

namespace {

using TablePtr = std::shared_ptr<const Pkcs12Table>;

// The legacy profile's MAC iterations: the library's own default count (PKCS12_DEFAULT_ITER).
constexpr int kLegacyMacIterations = 2048;

// A failed library call leaves its reasons on this thread's error queue; they are of no use
// here, and the platform's own OpenSSL work on the same thread must not find them.
void ClearErrors(const Pkcs12Table& table) {
  if (table.ERR_clear_error) table.ERR_clear_error();
}

// The library's initialisation, on every parse as the table's contract has it: both entries are
// OpenSSL 3's OPENSSL_init_crypto, a no-op once done.
void RegisterAlgorithms(const Pkcs12Table& table) {
  if (table.OPENSSL_add_all_algorithms_noconf) {
    table.OPENSSL_add_all_algorithms_noconf(lib::kInitAddAllCiphers | lib::kInitAddAllDigests,
                                            nullptr);
  }
  if (table.ERR_load_crypto_strings) {
    table.ERR_load_crypto_strings(lib::kInitLoadCryptoStrings, nullptr);
  }
}

// The library that made both objects, or none when they come from different ones.
TablePtr TableOf(const PrivateKeyObject& key, const CertificateObject& certificate) {
  const TablePtr& keyTable = key.table();
  const TablePtr& certificateTable = certificate.table();
  if (key && certificate) {
    if (!keyTable || !certificateTable ||
        keyTable->library.get() != certificateTable->library.get()) {
      return nullptr;
    }
    return keyTable;
  }
  return key ? keyTable : certificate ? certificateTable : nullptr;
}

}  // namespace

bool ParsePKCS12(ByteSpan der, const SecretString& password, CertificateObject& certificate,
                 PrivateKeyObject& key) {
  certificate.reset();
  key.reset();
  const TablePtr table = CurrentPkcs12Table();
  if (!table || !table->d2i_PKCS12 || !table->PKCS12_parse || !table->PKCS12_free ||
      !table->EVP_PKEY_free || !table->X509_free || !table->X509_alias_set1 ||
      !table->X509_keyid_set1) {
    return false;
  }
  if (der.size() > static_cast<std::size_t>(LONG_MAX)) return false;
  RegisterAlgorithms(*table);
  ContextScope scope(*table);

  const unsigned char* in = der.data();
  ContainerObject container(table->d2i_PKCS12(nullptr, &in, static_cast<long>(der.size())),
                            {table});
  if (!container) {
    ClearErrors(*table);
    return false;
  }
  const SecretString libraryPassword = LibraryPassword(password);
  lib::EVP_PKEY* parsedKey = nullptr;
  lib::X509* parsedCertificate = nullptr;
  // No list for further certificates: the library then discards them itself.
  const int parsed = table->PKCS12_parse(container.get(), libraryPassword.c_str(), &parsedKey,
                                         &parsedCertificate, nullptr);
  PrivateKeyObject keyOut(parsedKey, {table});
  CertificateObject certificateOut(parsedCertificate, {table});
  FreePKCS12(std::move(container));
  if (parsed != 1 || !keyOut || !certificateOut) {
    ClearErrors(*table);
    return false;
  }
  // The parse attaches the bag's friendly name and local key id to the certificate, and
  // PKCS12_create copies whatever a certificate carries into the bags it makes: a container built
  // from this certificate would keep the old alias. The certificate comes out bare.
  if (table->X509_alias_set1(certificateOut.get(), nullptr, 0) != 1 ||
      table->X509_keyid_set1(certificateOut.get(), nullptr, 0) != 1) {
    ClearErrors(*table);
    return false;
  }
  key = std::move(keyOut);
  certificate = std::move(certificateOut);
  return true;
}

ContainerObject CreatePKCS12(const SecretString& password, const PrivateKeyObject& key,
                             const CertificateObject& certificate) {
  const TablePtr table = TableOf(key, certificate);
  if (!table || !table->PKCS12_create || !table->PKCS12_free) return {};
  const SecretString libraryPassword = LibraryPassword(password);
  ContextScope scope(*table);

  if (CurrentPfxProfile() == PfxProfile::Legacy) {
    if (!table->PKCS12_set_mac || !table->EVP_sha1) return {};
    // PKCS12_create has no say over the MAC digest: make the container without a MAC (-1) and
    // add the SHA-1 one after.
    ContainerObject container(
        table->PKCS12_create(libraryPassword.c_str(), nullptr, key.get(), certificate.get(),
                             nullptr, lib::kNidPbeSha1TripleDes, lib::kNidPbeSha1TripleDes, 0, -1,
                             0),
        {table});
    if (!container || table->PKCS12_set_mac(container.get(), libraryPassword.c_str(), -1, nullptr,
                                            0, kLegacyMacIterations, table->EVP_sha1()) != 1) {
      ClearErrors(*table);
      return {};
    }
    return container;
  }

  ContainerObject container(table->PKCS12_create(libraryPassword.c_str(), nullptr, key.get(),
                                                 certificate.get(), nullptr, 0, 0, 0, 0, 0),
                            {table});
  if (!container) ClearErrors(*table);
  return container;
}

EncodeStatus EncodePKCS12(const ContainerObject& container, LibraryBytes& out) {
  out.reset();
  if (!container) return EncodeStatus::Failed;
  const TablePtr& table = container.table();
  if (!table || !table->i2d_PKCS12 || !table->CRYPTO_free) return EncodeStatus::Failed;
  unsigned char* der = nullptr;
  const int length = table->i2d_PKCS12(container.get(), &der);
  LibraryBytesAccess::Take(out, der, length, table);
  if (length <= 0 || der == nullptr) {
    out.reset();
    ClearErrors(*table);
    return EncodeStatus::Failed;
  }
  return EncodeStatus::Ok;
}

void FreePKCS12(ContainerObject container) {
  container.reset();
}

EncodeStatus EncodeX509(LibraryBytes& out, const CertificateObject& certificate) {
  out.reset();
  if (!certificate) return EncodeStatus::Failed;
  const TablePtr& table = certificate.table();
  if (!table || !table->i2d_X509 || !table->CRYPTO_free) return EncodeStatus::Failed;
  unsigned char* der = nullptr;
  const int length = table->i2d_X509(certificate.get(), &der);
  LibraryBytesAccess::Take(out, der, length, table);
  // The library answers a failure with a negative length.
  if (length <= 0 || der == nullptr) {
    out.reset();
    ClearErrors(*table);
    return EncodeStatus::Failed;
  }
  return EncodeStatus::Ok;
}

}  // namespace vq::alglib
