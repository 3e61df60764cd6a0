// The PKCS#12 entry-point table: one handle on the algorithm library and the address of every
// entry the PKCS#12 wrappers use, bound when the module is loaded and released when it unloads.
//
// The table is process-wide and its entries never change once bound. Readers take a shared
// reference to it, and every library object the wrappers hand out keeps one too (its release goes
// through the same library), so releasing the table while a call is running or an object is alive
// only drops the process's own reference: the library stays until the last user is done.
#pragma once

#include <memory>
#include <mutex>

#include "alglib/library_types.h"
#include "platform/dynlib/dynlib.h"

namespace vq::alglib {

struct Pkcs12Table {
  Pkcs12Table() = default;
  Pkcs12Table(const Pkcs12Table&) = delete;
  Pkcs12Table& operator=(const Pkcs12Table&) = delete;
  ~Pkcs12Table();  // releases the library context, then the library

  dynlib::LibraryHandle library;

  // The table's fourteen entries, in their binding order. Where OpenSSL 1.1 turned a name into a
  // macro, the entry is bound to the function the macro now stands for, which keeps the contract
  // callers rely on.
  void* EVP_CIPHER_CTX_init = nullptr;  // never called; a macro for EVP_CIPHER_CTX_reset
  void* EVP_CipherInit = nullptr;       // never called
  void* EVP_CipherUpdate = nullptr;     // never called
  void* EVP_CipherFinal = nullptr;      // never called
  void* EVP_des_ede3_ecb = nullptr;     // never called
  void* EVP_des_ecb = nullptr;          // never called
  lib::PKCS12_create_fn PKCS12_create = nullptr;
  lib::PKCS12_parse_fn PKCS12_parse = nullptr;
  lib::PKCS12_free_fn PKCS12_free = nullptr;
  lib::i2d_PKCS12_fn i2d_PKCS12 = nullptr;
  lib::d2i_PKCS12_fn d2i_PKCS12 = nullptr;
  // A macro for OPENSSL_init_crypto(ADD_ALL_CIPHERS | ADD_ALL_DIGESTS, NULL).
  lib::OPENSSL_init_crypto_fn OPENSSL_add_all_algorithms_noconf = nullptr;
  // A macro for OPENSSL_init_crypto(LOAD_CRYPTO_STRINGS, NULL).
  lib::OPENSSL_init_crypto_fn ERR_load_crypto_strings = nullptr;
  lib::i2d_X509_fn i2d_X509 = nullptr;

  // Bound beyond the fourteen: the library's own release functions for what the wrappers hand
  // out (keys, certificates, DER bytes: OPENSSL_free is a macro for CRYPTO_free), what strips the
  // bag attributes a parse attaches to a certificate, the pieces the 3DES/SHA-1 profile and the RSA
  // key reader need, and OpenSSL 3's library contexts and providers (see Context()).
  lib::EVP_PKEY_free_fn EVP_PKEY_free = nullptr;
  lib::X509_free_fn X509_free = nullptr;
  lib::CRYPTO_free_fn CRYPTO_free = nullptr;
  lib::ERR_clear_error_fn ERR_clear_error = nullptr;
  lib::PKCS12_set_mac_fn PKCS12_set_mac = nullptr;
  lib::EVP_sha1_fn EVP_sha1 = nullptr;
  lib::X509_aux_set1_fn X509_alias_set1 = nullptr;
  lib::X509_aux_set1_fn X509_keyid_set1 = nullptr;
  lib::EVP_PKEY_get_bn_param_fn EVP_PKEY_get_bn_param = nullptr;
  lib::BN_num_bits_fn BN_num_bits = nullptr;
  lib::BN_bn2bin_fn BN_bn2bin = nullptr;
  lib::BN_clear_free_fn BN_clear_free = nullptr;
  lib::OPENSSL_init_crypto_fn OPENSSL_init_crypto = nullptr;
  lib::OSSL_LIB_CTX_new_fn OSSL_LIB_CTX_new = nullptr;
  lib::OSSL_LIB_CTX_free_fn OSSL_LIB_CTX_free = nullptr;
  lib::OSSL_LIB_CTX_set0_default_fn OSSL_LIB_CTX_set0_default = nullptr;
  lib::OSSL_PROVIDER_load_fn OSSL_PROVIDER_load = nullptr;
  lib::OSSL_PROVIDER_unload_fn OSSL_PROVIDER_unload = nullptr;

  // The library context the wrappers work in, made on first use: OpenSSL 3 keeps the older
  // ciphers in its "legacy" provider, and RC2-40 (which most exported PFX files still use for
  // their certificates) is among "all algorithms" only where that provider is loaded. A context
  // of the table's own, with the legacy and default providers, serves that without changing the
  // process's default context, which the host and the platform's own OpenSSL work share. Null when
  // the library has no contexts (before OpenSSL 3): its default then serves.
  lib::OSSL_LIB_CTX* Context() const;

 private:
  mutable std::once_flag contextOnce_;
  mutable lib::OSSL_LIB_CTX* context_ = nullptr;
  mutable lib::OSSL_PROVIDER* legacyProvider_ = nullptr;
  mutable lib::OSSL_PROVIDER* defaultProvider_ = nullptr;
};

// Makes the table's context this thread's default for the life of the object, so that the
// library calls that take no context (d2i_PKCS12, PKCS12_parse, PKCS12_create) work in it.
class ContextScope {
 public:
  explicit ContextScope(const Pkcs12Table& table);
  ~ContextScope();
  ContextScope(const ContextScope&) = delete;
  ContextScope& operator=(const ContextScope&) = delete;

 private:
  const Pkcs12Table& table_;
  lib::OSSL_LIB_CTX* previous_ = nullptr;
  bool switched_ = false;
};

// The bound table, or null while it is not bound (never bound, released, or the library file
// could not be loaded).
std::shared_ptr<const Pkcs12Table> CurrentPkcs12Table();

}  // namespace vq::alglib
