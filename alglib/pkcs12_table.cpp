#include "alglib/pkcs12_table.h"

#include <mutex>
#include <utility>

#include "alglib/library_file.h"
#include "alglib/pkcs12.h"
#include "alglib/static_instance.h"

namespace vq::alglib {
namespace {

struct TableSlot {
  std::mutex mutex;
  std::shared_ptr<const Pkcs12Table> table;
};

TableSlot& Slot() {
  return StaticInstance<TableSlot>();
}

template <typename Entry>
void Bind(const dynlib::LibraryHandle& library, Entry& entry, const char* exportedName) {
  entry = dynlib::GetProcAddressAs<Entry>(library, exportedName);
}

void BindEntries(Pkcs12Table& t) {
  const dynlib::LibraryHandle& l = t.library;
  Bind(l, t.EVP_CIPHER_CTX_init, "EVP_CIPHER_CTX_reset");
  Bind(l, t.EVP_CipherInit, "EVP_CipherInit");
  Bind(l, t.EVP_CipherUpdate, "EVP_CipherUpdate");
  Bind(l, t.EVP_CipherFinal, "EVP_CipherFinal");
  Bind(l, t.EVP_des_ede3_ecb, "EVP_des_ede3_ecb");
  Bind(l, t.EVP_des_ecb, "EVP_des_ecb");
  Bind(l, t.PKCS12_create, "PKCS12_create");
  Bind(l, t.PKCS12_parse, "PKCS12_parse");
  Bind(l, t.PKCS12_free, "PKCS12_free");
  Bind(l, t.i2d_PKCS12, "i2d_PKCS12");
  Bind(l, t.d2i_PKCS12, "d2i_PKCS12");
  Bind(l, t.OPENSSL_add_all_algorithms_noconf, "OPENSSL_init_crypto");
  Bind(l, t.ERR_load_crypto_strings, "OPENSSL_init_crypto");
  Bind(l, t.i2d_X509, "i2d_X509");

  Bind(l, t.EVP_PKEY_free, "EVP_PKEY_free");
  Bind(l, t.X509_free, "X509_free");
  Bind(l, t.CRYPTO_free, "CRYPTO_free");
  Bind(l, t.ERR_clear_error, "ERR_clear_error");
  Bind(l, t.PKCS12_set_mac, "PKCS12_set_mac");
  Bind(l, t.EVP_sha1, "EVP_sha1");
  Bind(l, t.X509_alias_set1, "X509_alias_set1");
  Bind(l, t.X509_keyid_set1, "X509_keyid_set1");
  Bind(l, t.EVP_PKEY_get_bn_param, "EVP_PKEY_get_bn_param");
  Bind(l, t.BN_num_bits, "BN_num_bits");
  Bind(l, t.BN_bn2bin, "BN_bn2bin");
  Bind(l, t.BN_clear_free, "BN_clear_free");
  Bind(l, t.OPENSSL_init_crypto, "OPENSSL_init_crypto");
  Bind(l, t.OSSL_LIB_CTX_new, "OSSL_LIB_CTX_new");
  Bind(l, t.OSSL_LIB_CTX_free, "OSSL_LIB_CTX_free");
  Bind(l, t.OSSL_LIB_CTX_set0_default, "OSSL_LIB_CTX_set0_default");
  Bind(l, t.OSSL_PROVIDER_load, "OSSL_PROVIDER_load");
  Bind(l, t.OSSL_PROVIDER_unload, "OSSL_PROVIDER_unload");
}

void Replace(std::shared_ptr<const Pkcs12Table> table);

// The module's unload hook runs only after the library's exit-time cleanup when the process exits
// with the module loaded; a context freed then would touch what that cleanup already freed. This
// object, made once the first context exists, releases the table at exit ahead of that cleanup
// (and, when the module is unloaded instead, after the unload hook released it already).
struct ReleaseBeforeLibraryCleanup {
  ~ReleaseBeforeLibraryCleanup() { Replace(nullptr); }
};

void Replace(std::shared_ptr<const Pkcs12Table> table) {
  {
    std::lock_guard lock(Slot().mutex);
    Slot().table.swap(table);
  }
  // `table` now holds the previous one, dropped here, outside the lock.
}

}  // namespace

lib::OSSL_LIB_CTX* Pkcs12Table::Context() const {
  std::call_once(contextOnce_, [this] {
    if (!OSSL_LIB_CTX_new || !OSSL_LIB_CTX_free || !OSSL_LIB_CTX_set0_default ||
        !OSSL_PROVIDER_load || !OSSL_PROVIDER_unload || !OPENSSL_init_crypto) {
      return;
    }
    // Full initialisation registers the library's own cleanup for process exit; the release
    // below is registered after it, so it runs first.
    if (OPENSSL_init_crypto(0, nullptr) != 1) return;
    context_ = OSSL_LIB_CTX_new();
    // With no context of our own the loads below would change the process's default one.
    if (context_ == nullptr) return;
    legacyProvider_ = OSSL_PROVIDER_load(context_, "legacy");
    defaultProvider_ = OSSL_PROVIDER_load(context_, "default");
    [[maybe_unused]] static ReleaseBeforeLibraryCleanup release;
  });
  return context_;
}

Pkcs12Table::~Pkcs12Table() {
  if (context_ == nullptr) return;
  // OPENSSL_init_crypto answers 0 once the library's own exit-time cleanup has run: the context
  // is then left to the ending process rather than freed into what the cleanup tore down.
  if (OPENSSL_init_crypto(0, nullptr) != 1) return;
  if (defaultProvider_ != nullptr) OSSL_PROVIDER_unload(defaultProvider_);
  if (legacyProvider_ != nullptr) OSSL_PROVIDER_unload(legacyProvider_);
  OSSL_LIB_CTX_free(context_);
}

ContextScope::ContextScope(const Pkcs12Table& table) : table_(table) {
  lib::OSSL_LIB_CTX* context = table.Context();
  if (context == nullptr) return;
  previous_ = table.OSSL_LIB_CTX_set0_default(context);
  switched_ = previous_ != nullptr;
}

ContextScope::~ContextScope() {
  if (switched_) table_.OSSL_LIB_CTX_set0_default(previous_);
}

std::shared_ptr<const Pkcs12Table> CurrentPkcs12Table() {
  std::lock_guard lock(Slot().mutex);
  return Slot().table;
}

bool LoadPKCS12Table() {
  auto table = std::make_shared<Pkcs12Table>();
  table->library = dynlib::LoadLibrary(AlgorithmLibraryFile());
  if (!table->library) {
    Replace(nullptr);
    return false;
  }
  BindEntries(*table);
  Replace(std::move(table));
  return true;
}

void FreePKCS12Table() {
  Replace(nullptr);
}

// Objects are only made once their release function is bound (see the wrappers), so the checks
// below never skip a release in practice.
template <>
void LibraryRelease<lib::EVP_PKEY>::operator()(lib::EVP_PKEY* key) const {
  if (table && table->EVP_PKEY_free) table->EVP_PKEY_free(key);
}
template <>
void LibraryRelease<lib::X509>::operator()(lib::X509* certificate) const {
  if (table && table->X509_free) table->X509_free(certificate);
}
template <>
void LibraryRelease<lib::PKCS12>::operator()(lib::PKCS12* container) const {
  if (table && table->PKCS12_free) table->PKCS12_free(container);
}
template <>
void LibraryRelease<unsigned char>::operator()(unsigned char* bytes) const {
  if (table && table->CRYPTO_free) table->CRYPTO_free(bytes, __FILE__, __LINE__);
}

}  // namespace vq::alglib
