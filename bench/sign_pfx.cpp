// Signing with a PFX file: VQPFXSignData called through IDispatch, and the signing path
// SignWithPFXFile called directly, beside the least work OpenSSL needs for the same signed
// message (read the file, PKCS12_parse, PKCS7_sign with MD5 and no attributes). 1024- and
// 2048-bit keys, legacy (RC2-40, SHA-1 MAC) and modern (AES-256/PBKDF2, SHA-256 MAC) files; then
// how the cost grows with the text, up to the longest text whose message fits the 10000-byte
// area.
#include <openssl/pkcs12.h>
#include <openssl/pkcs7.h>
#include <openssl/provider.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/ratio_report.h"
#include "control/class_factory.h"
#include "control/interface/guids.h"
#include "platform/automation/variant.h"
#include "platform/text/bstr.h"
#include "signing/pfx_signing.h"
#include "tests/testing/fixtures.h"

namespace {

using vq::testing::PfxOptions;

struct PfxFile {
  std::string group;
  std::string path;
};

const vq::testing::TempDir& Dir() {
  static vq::testing::TempDir dir;
  return dir;
}

// The control object as a client reaches it: class object, then IDispatch; the member's dispatch
// id looked up by name once, as a script engine caches it.
class Dispatcher {
 public:
  Dispatcher() {
    IClassFactory* factory = nullptr;
    if (vq::control::GetClassObject(vq::control::CLSID_VQ_TovrinL, IID_IClassFactory,
                                    reinterpret_cast<void**>(&factory)) != S_OK)
      return;
    factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&disp_));
    factory->Release();
    if (disp_ == nullptr) return;
    vq::Bstr name(u"VQPFXSignData");
    LPOLESTR names[] = {name.get()};
    if (disp_->GetIDsOfNames(IID_NULL, names, 1, 0, &id_) != S_OK) id_ = -1;
  }
  ~Dispatcher() {
    if (disp_ != nullptr) disp_->Release();
  }
  bool ok() const { return disp_ != nullptr && id_ >= 0; }

  // VQPFXSignData(input, path, pass): true when a signed message came back.
  bool Sign(const std::u16string& input, const std::u16string& path, const std::u16string& pass) {
    VARIANT args[3];  // last argument first
    const std::u16string* texts[3] = {&pass, &path, &input};
    for (int i = 0; i < 3; ++i) {
      vq::automation::VariantInit(&args[i]);
      args[i].vt = VT_BSTR;
      args[i].bstrVal = SysAllocString(texts[i]->c_str());
    }
    DISPPARAMS params{args, nullptr, 3, 0};
    VARIANT result;
    vq::automation::VariantInit(&result);
    HRESULT hr =
        disp_->Invoke(id_, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
    const bool signed_ = hr == S_OK && result.vt == VT_BSTR && SysStringLen(result.bstrVal) > 0;
    vq::automation::VariantClear(&result);
    for (auto& a : args) vq::automation::VariantClear(&a);
    return signed_;
  }

 private:
  IDispatch* disp_ = nullptr;
  DISPID id_ = -1;
};

Dispatcher& Control() {
  static Dispatcher d;
  return d;
}

std::u16string Wide(const std::string& ascii) {
  return std::u16string(ascii.begin(), ascii.end());
}

// The peer: nothing but the OpenSSL calls that make the same message from the same file.
bool OpensslSign(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  PKCS12* p12 = d2i_PKCS12_fp(f, nullptr);
  std::fclose(f);
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  bool ok = p12 != nullptr && PKCS12_parse(p12, "pass", &key, &cert, nullptr) == 1;
  PKCS12_free(p12);
  if (ok) {
    const int flags = PKCS7_BINARY | PKCS7_NOATTR | PKCS7_NOSMIMECAP | PKCS7_PARTIAL;
    BIO* in = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
    PKCS7* p7 = PKCS7_sign(nullptr, nullptr, nullptr, nullptr, flags);
    ok = p7 != nullptr && PKCS7_sign_add_signer(p7, cert, key, EVP_md5(), flags) != nullptr &&
         PKCS7_final(p7, in, flags) == 1;
    unsigned char* der = nullptr;
    ok = ok && i2d_PKCS7(p7, &der) > 0;
    OPENSSL_free(der);
    PKCS7_free(p7);
    BIO_free(in);
  }
  EVP_PKEY_free(key);
  X509_free(cert);
  return ok;
}

void Ours(benchmark::State& state, const std::string& path, const std::string& text) {
  if (!Control().ok()) {
    state.SkipWithError("no control object");
    return;
  }
  const std::u16string input = Wide(text), widePath = Wide(path), pass = u"pass";
  for (auto _ : state) {
    if (!Control().Sign(input, widePath, pass)) {
      state.SkipWithError("VQPFXSignData failed");
      return;
    }
  }
}

void Path(benchmark::State& state, const std::string& path, const std::string& text) {
  const vq::SecretString pass(std::string_view("pass"));
  for (auto _ : state) {
    auto area = std::make_unique<vq::signing::SignatureArea>();
    if (!vq::signing::SignWithPFXFile(text, path, pass, *area)) {
      state.SkipWithError("SignWithPFXFile failed");
      return;
    }
  }
}

void Openssl(benchmark::State& state, const std::string& path, const std::string& text) {
  for (auto _ : state) {
    if (!OpensslSign(path, text)) {
      state.SkipWithError("openssl signing failed");
      return;
    }
  }
}

// The longest text whose named area still fits: the message grows byte for byte with the text.
std::size_t LongestFittingText(const std::string& path) {
  std::size_t lo = 1, hi = vq::signing::kSignatureAreaSize;  // lo fits, hi does not
  const vq::SecretString pass(std::string_view("pass"));
  while (hi - lo > 1) {
    std::size_t mid = (lo + hi) / 2;
    auto area = std::make_unique<vq::signing::SignatureArea>();
    (vq::signing::SignWithPFXFile(std::string(mid, 't'), path, pass, *area) ? lo : hi) = mid;
  }
  return lo;
}

void Register(const std::string& group, const std::string& path, const std::string& text,
              const std::string& arg) {
  const std::string suffix = arg.empty() ? "" : "/" + arg;
  benchmark::RegisterBenchmark((group + "/VQPFXSignData" + suffix).c_str(), Ours, path, text)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark((group + "/SignWithPFXFile" + suffix).c_str(), Path, path, text)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark((group + "/openssl" + suffix).c_str(), Openssl, path, text)
      ->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
  // The peer reads legacy files through the default context, as a program of its own would.
  OSSL_PROVIDER_load(nullptr, "legacy");
  OSSL_PROVIDER_load(nullptr, "default");

  struct Kind {
    const char* group;
    int bits;
    PfxOptions::Protection protection;
  } kinds[] = {{"Rsa1024Legacy", 1024, PfxOptions::Protection::LegacyRc2},
               {"Rsa1024Modern", 1024, PfxOptions::Protection::Modern},
               {"Rsa2048Legacy", 2048, PfxOptions::Protection::LegacyRc2},
               {"Rsa2048Modern", 2048, PfxOptions::Protection::Modern}};
  std::string path2048;
  for (const Kind& k : kinds) {
    PfxOptions options;
    options.bits = k.bits;
    options.protection = k.protection;
    auto f = vq::testing::MakePfx(Dir(), k.group, options);
    Register(k.group, f.pfxFile.string(), "Rand:123", "");
    if (k.bits == 2048 && k.protection == PfxOptions::Protection::Modern)
      path2048 = f.pfxFile.string();
  }
  const std::size_t longest = LongestFittingText(path2048);
  std::printf("longest text that fits the area with the 2048-bit certificate: %zu bytes\n",
              longest);
  for (std::size_t size : {std::size_t{16}, std::size_t{1024}, std::size_t{4096}, longest}) {
    Register("TextSize2048Modern", path2048, std::string(size, 't'), std::to_string(size));
  }
  return vq::bench::RunWithRatios(argc, argv, "openssl", {{"Rsa", "VQPFXSignData", 1.07}});
}
