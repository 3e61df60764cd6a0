// A stand-in for the algorithm library that exports only some of libcrypto's names, each
// forwarding to the real libcrypto (loaded privately, so its names never show through this
// library's handle). Built twice:
//   VQ_FAKE_CALLED_ONLY  exactly the entries the wrappers and the subject-field lookup call,
//                        with the release functions; none of the never-called entries and none of
//                        the optional helpers (error queue, providers, SHA-1 MAC, BN, RSA reader).
//   VQ_FAKE_NO_RELEASE   the decoders and the parse without EVP_PKEY_free, X509_free and
//                        CRYPTO_free, so nothing handed out could be released.
#include <dlfcn.h>

namespace {

void* Real(const char* name) {
  static void* const library = dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL);
  return library != nullptr ? dlsym(library, name) : nullptr;
}

}  // namespace

// Params and Args are parenthesised lists themselves.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define VQ_FORWARD(Ret, Name, Params, Args)                                 \
  extern "C" __attribute__((visibility("default"))) Ret Name Params {       \
    static auto* const real = reinterpret_cast<Ret(*) Params>(Real(#Name)); \
    return real Args;                                                       \
  }
// NOLINTEND(bugprone-macro-parentheses)

using P = void*;
using CP = const void*;

VQ_FORWARD(P, d2i_PKCS12, (P a, const unsigned char** in, long n), (a, in, n))
VQ_FORWARD(int, PKCS12_parse, (P p, const char* pw, P key, P cert, P ca), (p, pw, key, cert, ca))
VQ_FORWARD(void, PKCS12_free, (P p), (p))
VQ_FORWARD(P, d2i_X509, (P a, const unsigned char** in, long n), (a, in, n))
VQ_FORWARD(P, X509_get_subject_name, (CP x), (x))
VQ_FORWARD(int, OBJ_txt2nid, (const char* s), (s))
VQ_FORWARD(int, X509_NAME_get_text_by_NID, (CP name, int nid, char* buf, int len),
           (name, nid, buf, len))

#ifdef VQ_FAKE_CALLED_ONLY
VQ_FORWARD(P, PKCS12_create,
           (const char* pw, const char* fn, P key, P cert, P ca, int nk, int nc, int it, int mi,
            int kt),
           (pw, fn, key, cert, ca, nk, nc, it, mi, kt))
VQ_FORWARD(int, i2d_PKCS12, (P p, unsigned char** out), (p, out))
VQ_FORWARD(int, i2d_X509, (CP x, unsigned char** out), (x, out))
VQ_FORWARD(int, OPENSSL_init_crypto, (unsigned long long opts, CP settings), (opts, settings))
VQ_FORWARD(void, EVP_PKEY_free, (P k), (k))
VQ_FORWARD(void, X509_free, (P x), (x))
VQ_FORWARD(void, CRYPTO_free, (P p, const char* file, int line), (p, file, line))
VQ_FORWARD(int, X509_alias_set1, (P x, const unsigned char* v, int n), (x, v, n))
VQ_FORWARD(int, X509_keyid_set1, (P x, const unsigned char* v, int n), (x, v, n))
#endif
