// The algorithm library's own object types and the signatures of the entry points this component
// calls, declared without the library's headers: alglib reaches the library only through the
// addresses it looks up by name at run time, so it must not depend on the headers of whichever
// libcrypto it was built beside. Every type here is opaque; the signatures are those of OpenSSL 3's
// published API (pointers to these structs have the same representation as the library's own).
#pragma once

#include <cstdint>

namespace vq::alglib::lib {

struct EVP_PKEY;
struct X509;
struct X509_NAME;
struct PKCS12;
struct EVP_MD;
struct BIGNUM;
struct OPENSSL_STACK;
struct OPENSSL_INIT_SETTINGS;
struct OSSL_LIB_CTX;
struct OSSL_PROVIDER;

// OPENSSL_init_crypto's option bits (crypto.h); the values are part of the library's ABI.
inline constexpr std::uint64_t kInitLoadCryptoStrings = 0x02;
inline constexpr std::uint64_t kInitAddAllCiphers = 0x04;
inline constexpr std::uint64_t kInitAddAllDigests = 0x08;

// PKCS12_create's algorithm argument for pbeWithSHAAnd3-KeyTripleDES-CBC (NID 146).
inline constexpr int kNidPbeSha1TripleDes = 146;

using OPENSSL_init_crypto_fn = int (*)(std::uint64_t options, const OPENSSL_INIT_SETTINGS*);
using ERR_clear_error_fn = void (*)();
using CRYPTO_free_fn = void (*)(void* ptr, const char* file, int line);

using d2i_PKCS12_fn = PKCS12* (*)(PKCS12** target, const unsigned char** in, long length);
using i2d_PKCS12_fn = int (*)(PKCS12* container, unsigned char** out);
using PKCS12_parse_fn = int (*)(PKCS12* container, const char* password, EVP_PKEY** key,
                                X509** certificate, OPENSSL_STACK** furtherCertificates);
using PKCS12_create_fn = PKCS12* (*)(const char* password, const char* friendlyName, EVP_PKEY* key,
                                     X509* certificate, OPENSSL_STACK* furtherCertificates,
                                     int keyAlgorithm, int certificateAlgorithm, int iterations,
                                     int macIterations, int keyType);
using PKCS12_set_mac_fn = int (*)(PKCS12* container, const char* password, int passwordLength,
                                  unsigned char* salt, int saltLength, int iterations,
                                  const EVP_MD* digest);
using PKCS12_free_fn = void (*)(PKCS12* container);
using EVP_sha1_fn = const EVP_MD* (*)();

using d2i_X509_fn = X509* (*)(X509** target, const unsigned char** in, long length);
using i2d_X509_fn = int (*)(const X509* certificate, unsigned char** out);
using X509_free_fn = void (*)(X509* certificate);
// X509_alias_set1 and X509_keyid_set1: a null value removes the attribute.
using X509_aux_set1_fn = int (*)(X509* certificate, const unsigned char* value, int length);
using X509_get_subject_name_fn = X509_NAME* (*)(const X509* certificate);
using OBJ_txt2nid_fn = int (*)(const char* name);
using X509_NAME_get_text_by_NID_fn = int (*)(const X509_NAME* name, int nid, char* buffer,
                                             int room);

using EVP_PKEY_free_fn = void (*)(EVP_PKEY* key);
using EVP_PKEY_get_bn_param_fn = int (*)(const EVP_PKEY* key, const char* name, BIGNUM** value);
using BN_num_bits_fn = int (*)(const BIGNUM* value);
using BN_bn2bin_fn = int (*)(const BIGNUM* value, unsigned char* out);
using BN_clear_free_fn = void (*)(BIGNUM* value);

using OSSL_LIB_CTX_new_fn = OSSL_LIB_CTX* (*)();
using OSSL_LIB_CTX_free_fn = void (*)(OSSL_LIB_CTX* context);
using OSSL_LIB_CTX_set0_default_fn = OSSL_LIB_CTX* (*)(OSSL_LIB_CTX* context);
using OSSL_PROVIDER_load_fn = OSSL_PROVIDER* (*)(OSSL_LIB_CTX* context, const char* name);
using OSSL_PROVIDER_unload_fn = int (*)(OSSL_PROVIDER* provider);

}  // namespace vq::alglib::lib
