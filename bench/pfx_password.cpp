// The password change and the subject-field lookup beside OpenSSL's own calls in the same run.
//
//   Rebuild:        parse a PFX and build it again under a new password. "ours" goes through the
//                   alglib wrappers (run-time bound entries, owned objects, own library context);
//                   "openssl" makes the same calls directly.
//   PasswordChange: the whole of ModifyPFXPass (Base64, the platform's PFX test and password
//                   check, then Rebuild) against the direct Rebuild.
//   SubjectField:   one "SN" lookup; ours binds and releases the 46-entry X.509 table around
//                   each lookup, as the lookup's contract has it.
#include "store/pfx_password.h"

#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include "alglib/pkcs12.h"
#include "alglib/subject_field.h"
#include "bench/ratio_report.h"
#include "codec/base64.h"
#include "tests/testing/fixtures.h"

namespace {

struct Fixture {
  vq::testing::TempDir dir;
  vq::testing::PfxFixture pfx;
  Fixture() {
    vq::testing::PfxOptions options;
    options.bits = 1024;
    options.subject = "/CN=Bench/SN=machine-serial";
    options.password = "old";
    pfx = vq::testing::MakePfx(dir, "bench", options);
  }
};

const Fixture& Data() {
  static const Fixture fixture;
  return fixture;
}

void Rebuild_ours(benchmark::State& state) {
  const vq::Bytes& pfx = Data().pfx.pfx;
  const vq::SecretString oldPassword("old"), newPassword("new");
  for (auto _ : state) {
    vq::alglib::CertificateObject certificate;
    vq::alglib::PrivateKeyObject key;
    if (!vq::alglib::ParsePKCS12(pfx, oldPassword, certificate, key)) state.SkipWithError("parse");
    vq::alglib::ContainerObject container = vq::alglib::CreatePKCS12(newPassword, key, certificate);
    vq::alglib::LibraryBytes der;
    benchmark::DoNotOptimize(vq::alglib::EncodePKCS12(container, der));
  }
}

void Rebuild_openssl(benchmark::State& state) {
  const vq::Bytes& pfx = Data().pfx.pfx;
  for (auto _ : state) {
    const unsigned char* in = pfx.data();
    PKCS12* p12 = d2i_PKCS12(nullptr, &in, static_cast<long>(pfx.size()));
    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
    if (PKCS12_parse(p12, "old", &key, &certificate, nullptr) != 1) state.SkipWithError("parse");
    PKCS12_free(p12);
    PKCS12* rebuilt = PKCS12_create("new", nullptr, key, certificate, nullptr, 0, 0, 0, 0, 0);
    unsigned char* der = nullptr;
    benchmark::DoNotOptimize(i2d_PKCS12(rebuilt, &der));
    OPENSSL_free(der);
    PKCS12_free(rebuilt);
    X509_free(certificate);
    EVP_PKEY_free(key);
  }
}

void PasswordChange_ours(benchmark::State& state) {
  const std::string text = vq::codec::Base64Encode(Data().pfx.pfx);
  const vq::SecretString oldLocal("old"), newLocal("new");
  const vq::SecretU16 oldWide(u"old");
  for (auto _ : state) {
    auto change = vq::store::ModifyPFXPass(text, oldLocal, oldWide, newLocal);
    if (!change) state.SkipWithError("password change");
    benchmark::DoNotOptimize(change);
  }
}

void SubjectField_ours(benchmark::State& state) {
  const vq::Bytes& der = Data().pfx.certDer;
  for (auto _ : state) {
    char text[100] = {};
    int length = 100;
    if (!vq::alglib::GetSubjectFieldText(der, "SN", text, length)) state.SkipWithError("lookup");
    benchmark::DoNotOptimize(text);
  }
}

void SubjectField_openssl(benchmark::State& state) {
  const vq::Bytes& der = Data().pfx.certDer;
  for (auto _ : state) {
    const unsigned char* in = der.data();
    X509* certificate = d2i_X509(nullptr, &in, static_cast<long>(der.size()));
    char text[100] = {};
    benchmark::DoNotOptimize(X509_NAME_get_text_by_NID(X509_get_subject_name(certificate),
                                                       OBJ_txt2nid("SN"), text, 100));
    X509_free(certificate);
  }
}

}  // namespace

BENCHMARK(Rebuild_ours)->Name("Rebuild/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(Rebuild_openssl)->Name("Rebuild/openssl")->Unit(benchmark::kMillisecond);
BENCHMARK(PasswordChange_ours)->Name("PasswordChange/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(Rebuild_openssl)->Name("PasswordChange/openssl")->Unit(benchmark::kMillisecond);
BENCHMARK(SubjectField_ours)->Name("SubjectField/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(SubjectField_openssl)->Name("SubjectField/openssl")->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  vq::alglib::LoadPKCS12Table();
  const int result = vq::bench::RunWithRatios(argc, argv, "openssl");
  vq::alglib::FreePKCS12Table();
  return result;
}
