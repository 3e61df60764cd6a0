// Signing on the soft token: VQKEYSignData called through IDispatch (PIN check, certificate read,
// PKCS#7 signed message), and the signing path SignWithToken called directly, beside a bare
// PKCS#11 C_Sign of the same DigestInfo with the same key on the same token, and beside OpenSSL
// signing with an in-memory 1024-bit key: the same PKCS#7 message, and the bare RSA signature.
// The token is a SoftHSM2 token made for the run in a temporary directory.
#include <dlfcn.h>
#include <openssl/evp.h>
#include <openssl/pkcs7.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <p11-kit/pkcs11.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/member_dispatch.h"
#include "bench/ratio_report.h"
#include "codec/base64.h"
#include "platform/provider/provider_name.h"
#include "platform/settings/settings.h"
#include "signing/token_signing.h"
#include "tests/testing/soft_token_fixture.h"
#include "token/key_members.h"

namespace {

using vq::testing::kTestTokenPin;

const std::string kText = "Rand:8417302956User:bench";

// The MD5 DigestInfo that message signing hands the key for kText.
vq::Bytes DigestInfo() {
  vq::Bytes info = {0x30, 0x20, 0x30, 0x0c, 0x06, 0x08, 0x2a, 0x86, 0x48,
                    0x86, 0xf7, 0x0d, 0x02, 0x05, 0x05, 0x00, 0x04, 0x10};
  unsigned char md[16];
  unsigned int n = 0;
  EVP_Digest(kText.data(), kText.size(), md, &n, EVP_md5(), nullptr);
  info.insert(info.end(), md, md + 16);
  return info;
}

// The token of the run: a soft token in a directory of its own, a key generated on it and a
// certificate for that key installed, the PIN presented.
struct Token {
  vq::testing::TempDir dir;
  vq::settings::ScopedOverride settings{vq::testing::SoftTokenToml(dir)};
  vq::Bytes certificate;
  bool ready = false;

  Token() {
    auto modulus = vq::token::GenAndExportKey("bench", vq::SecretString(kTestTokenPin), 2);
    if (!modulus) return;
    certificate = vq::testing::CertificateForModulus(dir, vq::codec::Base64Decode(*modulus),
                                                     "/CN=Bench Holder");
    ready = vq::token::ImportX509Cert(vq::codec::Base64Encode(certificate),
                                      vq::SecretString(kTestTokenPin), 2) == vq::ResultCode::Ok;
  }
};

Token& TheToken() {
  static Token token;
  return token;
}

// The peer on the token: the module the provider loaded, a session of our own, the private key
// found once; each iteration is one C_SignInit and C_Sign.
class BarePkcs11 {
 public:
  BarePkcs11() {
    void* module = dlopen(vq::testing::kSoftHsmModulePath, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (module == nullptr) return;
    auto get = reinterpret_cast<CK_C_GetFunctionList>(dlsym(module, "C_GetFunctionList"));
    if (get == nullptr || get(&f_) != CKR_OK) return;
    CK_ULONG count = 0;
    f_->C_GetSlotList(CK_TRUE, nullptr, &count);
    std::vector<CK_SLOT_ID> slots(count);
    f_->C_GetSlotList(CK_TRUE, slots.data(), &count);
    for (CK_SLOT_ID slot : slots) {
      CK_TOKEN_INFO info{};
      if (f_->C_GetTokenInfo(slot, &info) != CKR_OK || !(info.flags & CKF_TOKEN_INITIALIZED))
        continue;
      if (f_->C_OpenSession(slot, CKF_SERIAL_SESSION, nullptr, nullptr, &session_) == CKR_OK) break;
    }
    CK_OBJECT_CLASS cls = CKO_PRIVATE_KEY;
    std::string id = std::string("\x02") + "bench";
    CK_ATTRIBUTE match[] = {{CKA_CLASS, &cls, sizeof cls}, {CKA_ID, id.data(), id.size()}};
    CK_ULONG found = 0;
    if (f_->C_FindObjectsInit(session_, match, 2) == CKR_OK) {
      f_->C_FindObjects(session_, &key_, 1, &found);
      f_->C_FindObjectsFinal(session_);
    }
    if (found != 1) key_ = CK_INVALID_HANDLE;
  }
  ~BarePkcs11() {
    if (session_ != CK_INVALID_HANDLE) f_->C_CloseSession(session_);
  }
  bool ok() const { return key_ != CK_INVALID_HANDLE; }
  bool Sign(vq::Bytes& data, vq::Bytes& signature) {
    CK_MECHANISM mechanism{CKM_RSA_PKCS, nullptr, 0};
    CK_ULONG length = signature.size();
    return f_->C_SignInit(session_, &mechanism, key_) == CKR_OK &&
           f_->C_Sign(session_, data.data(), data.size(), signature.data(), &length) == CKR_OK;
  }

 private:
  CK_FUNCTION_LIST* f_ = nullptr;
  CK_SESSION_HANDLE session_ = CK_INVALID_HANDLE;
  CK_OBJECT_HANDLE key_ = CK_INVALID_HANDLE;
};

// The in-memory peer: a 1024-bit key and a certificate for it.
struct MemoryKey {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{EVP_RSA_gen(1024), EVP_PKEY_free};
  std::unique_ptr<X509, decltype(&X509_free)> cert{X509_new(), X509_free};
  MemoryKey() {
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Bench Holder"), -1, -1, 0);
    X509_set_issuer_name(cert.get(), name);
    X509_set_pubkey(cert.get(), key.get());
    X509_sign(cert.get(), key.get(), EVP_sha256());
  }
};

MemoryKey& TheMemoryKey() {
  static MemoryKey key;
  return key;
}

void Member(benchmark::State& state) {
  if (!TheToken().ready) return state.SkipWithError("no token");
  vq::bench::MemberDispatcher control(u"VQKEYSignData");
  if (!control.ok()) return state.SkipWithError("no control object");
  const std::u16string input(kText.begin(), kText.end());
  const std::u16string pin(kTestTokenPin,
                           kTestTokenPin + std::char_traits<char>::length(kTestTokenPin));
  for (auto _ : state)
    if (!control.CallForText({input, pin})) return state.SkipWithError("VQKEYSignData failed");
}

void Path(benchmark::State& state) {
  if (!TheToken().ready) return state.SkipWithError("no token");
  for (auto _ : state) {
    auto area = std::make_unique<vq::signing::SignatureArea>();
    if (!vq::signing::SignWithToken(kText, "", vq::provider::kDefaultProviderName, *area))
      return state.SkipWithError("SignWithToken failed");
  }
}

void Pkcs11(benchmark::State& state) {
  if (!TheToken().ready) return state.SkipWithError("no token");
  BarePkcs11 token;
  if (!token.ok()) return state.SkipWithError("no key on the token");
  vq::Bytes data = DigestInfo(), signature(128);
  for (auto _ : state)
    if (!token.Sign(data, signature)) return state.SkipWithError("C_Sign failed");
}

void OpensslMessage(benchmark::State& state) {
  MemoryKey& k = TheMemoryKey();
  const int flags = PKCS7_BINARY | PKCS7_NOATTR | PKCS7_NOSMIMECAP | PKCS7_PARTIAL;
  for (auto _ : state) {
    BIO* in = BIO_new_mem_buf(kText.data(), static_cast<int>(kText.size()));
    PKCS7* p7 = PKCS7_sign(nullptr, nullptr, nullptr, nullptr, flags);
    bool ok = p7 != nullptr &&
              PKCS7_sign_add_signer(p7, k.cert.get(), k.key.get(), EVP_md5(), flags) != nullptr &&
              PKCS7_final(p7, in, flags) == 1;
    unsigned char* der = nullptr;
    ok = ok && i2d_PKCS7(p7, &der) > 0;
    OPENSSL_free(der);
    PKCS7_free(p7);
    BIO_free(in);
    if (!ok) return state.SkipWithError("openssl signing failed");
  }
}

void OpensslRsa(benchmark::State& state) {
  MemoryKey& k = TheMemoryKey();
  const vq::Bytes data = DigestInfo();
  vq::Bytes signature(128);
  for (auto _ : state) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(k.key.get(), nullptr);
    std::size_t length = signature.size();
    bool ok = ctx != nullptr && EVP_PKEY_sign_init(ctx) == 1 &&
              EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1 &&
              EVP_PKEY_sign(ctx, signature.data(), &length, data.data(), data.size()) == 1;
    EVP_PKEY_CTX_free(ctx);
    if (!ok) return state.SkipWithError("openssl RSA signing failed");
  }
}

}  // namespace

BENCHMARK(Member)->Name("TokenSign/member_idispatch")->Unit(benchmark::kMicrosecond);
BENCHMARK(Path)->Name("TokenSign/SignWithToken")->Unit(benchmark::kMicrosecond);
BENCHMARK(Pkcs11)->Name("TokenSign/pkcs11_C_Sign")->Unit(benchmark::kMicrosecond);
BENCHMARK(OpensslMessage)->Name("TokenSign/openssl")->Unit(benchmark::kMicrosecond);
BENCHMARK(OpensslRsa)->Name("TokenSign/openssl_rsa_only")->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  // The member against the token's own C_SignInit + C_Sign first, then against OpenSSL with the
  // key in memory.
  return vq::bench::RunWithRatios(argc, argv, std::vector<std::string>{"pkcs11_C_Sign", "openssl"});
}
