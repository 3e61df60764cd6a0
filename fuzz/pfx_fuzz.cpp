// Fuzzes the PFX paths with any bytes as a PFX blob: the platform's PKCS#12 test, password test
// and import (with the certificate's display name, as the CID rule reads it) and the algorithm
// library's parse, re-encryption and encoding, as signing, the store and the password change take
// them. Nothing may crash or leak; a blob the library parses re-encrypts to one that parses again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "alglib/pkcs12.h"
#include "platform/crypto/pfx.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool bound = vq::alglib::LoadPKCS12Table();
  (void)bound;
  const vq::ByteSpan blob(data, size);
  const vq::SecretU16 wide(std::u16string_view(u"pass"));
  const vq::SecretString local(std::string_view("pass"));
  if (vq::crypto::PFXIsPFXBlob(blob) && vq::crypto::PFXVerifyPassword(blob, wide)) {
    if (auto store = vq::crypto::PFXImportCertStore(blob, wide, false)) {
      if (auto first = store->First()) {
        const std::string name = first->SimpleDisplayName(vq::crypto::NameOf::Subject, 128);
        if (name.size() > 127) std::abort();
      }
    }
  }
  vq::alglib::CertificateObject certificate;
  vq::alglib::PrivateKeyObject key;
  if (vq::alglib::ParsePKCS12(blob, local, certificate, key)) {
    vq::alglib::ContainerObject container = vq::alglib::CreatePKCS12(local, key, certificate);
    if (container) {
      vq::alglib::LibraryBytes der;
      if (vq::alglib::EncodePKCS12(container, der) == vq::alglib::EncodeStatus::Ok) {
        vq::alglib::CertificateObject again;
        vq::alglib::PrivateKeyObject againKey;
        if (!vq::alglib::ParsePKCS12(der.bytes(), local, again, againKey)) std::abort();
      }
      vq::alglib::FreePKCS12(std::move(container));
    }
  }
  return 0;
}
