// Message signing on Windows: CryptSignMessage itself. The key is the one the certificate's
// properties name (a PFX import's own container, a token provider's container, a system store's
// key); a key held only by an external signer object has no place in the system's signing.
//
// Of the modern forms the digest and the signed attributes are served (the system adds content
// type and message digest, we add the signing time); the ESS signing-certificate attribute and
// timestamps are not, so a signature that asks for a timestamp fails here.
#include "platform/crypto/sign_message.h"

#include <vector>

#include "platform/crypto/certificate_impl_windows.h"

namespace vq::crypto {

namespace {

LPSTR DigestOid(DigestAlgorithm digest) {
  switch (digest) {
    case DigestAlgorithm::Md5:
      return const_cast<LPSTR>(szOID_RSA_MD5);
    case DigestAlgorithm::Sha256:
      return const_cast<LPSTR>(szOID_NIST_sha256);
    case DigestAlgorithm::Sha384:
      return const_cast<LPSTR>(szOID_NIST_sha384);
    case DigestAlgorithm::Sha512:
      return const_cast<LPSTR>(szOID_NIST_sha512);
  }
  return nullptr;
}

// Whether `message` verifies with the signer's own certificate. Wine's provider has been seen,
// under load, to sign with a key that is not the certificate's; such a message is never handed
// out.
bool VerifiesWithSigner(PCCERT_CONTEXT signer, std::vector<BYTE>& message, DWORD length) {
  CRYPT_VERIFY_MESSAGE_PARA verify{};
  verify.cbSize = sizeof verify;
  verify.dwMsgAndCertEncodingType = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;
  PCCERT_CONTEXT used = nullptr;
  const BOOL ok = CryptVerifyMessageSignature(&verify, 0, message.data(), length, nullptr,
                                              nullptr, &used);
  const bool same = ok && used != nullptr && CertCompareCertificate(
                                                 X509_ASN_ENCODING, used->pCertInfo,
                                                 signer->pCertInfo);
  if (used != nullptr) CertFreeCertificateContext(used);
  return same;
}

}  // namespace

bool SignMessage(const Certificate& cert, ByteSpan content, std::span<std::uint8_t> dest,
                 std::size_t& count, const SignOptions& options) {
  if (content.size() > 0xFFFFFFFFu || !options.timestampUrl.empty()) return false;
  PCCERT_CONTEXT context = cert.impl().context;
  CRYPT_SIGN_MESSAGE_PARA para{};
  para.cbSize = sizeof para;
  para.dwMsgEncodingType = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;
  para.pSigningCert = context;
  para.HashAlgorithm.pszObjId = DigestOid(options.digest);
  para.cMsgCert = 1;
  para.rgpMsgCert = &context;
  // The signing time, encoded as the system encodes it; with it the system adds the content type
  // and the message digest as signed attributes.
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  std::vector<BYTE> timeValue;
  CRYPT_ATTR_BLOB timeBlob{};
  CRYPT_ATTRIBUTE signingTime{const_cast<LPSTR>(szOID_RSA_signingTime), 1, &timeBlob};
  if (options.signedAttributes) {
    DWORD size = 0;
    if (!CryptEncodeObject(X509_ASN_ENCODING, szOID_RSA_signingTime, &now, nullptr, &size))
      return false;
    timeValue.resize(size);
    if (!CryptEncodeObject(X509_ASN_ENCODING, szOID_RSA_signingTime, &now, timeValue.data(), &size))
      return false;
    timeBlob = {size, timeValue.data()};
    para.cAuthAttr = 1;
    para.rgAuthAttr = &signingTime;
  }
  static const BYTE kNothing = 0;
  const BYTE* parts[] = {content.empty() ? &kNothing : content.data()};
  DWORD sizes[] = {static_cast<DWORD>(content.size())};
  DWORD needed = 0;
  if (!CryptSignMessage(&para, FALSE, 1, parts, sizes, nullptr, &needed) || needed == 0)
    return false;
  // The first answer is an upper bound; the message is made in a buffer of that size and only
  // then measured against the destination.
  std::vector<BYTE> message(needed);
  const DWORD room = needed;
  bool signedWell = false;
  for (int attempt = 0; attempt < 2 && !signedWell; ++attempt) {
    needed = room;
    if (!CryptSignMessage(&para, FALSE, 1, parts, sizes, message.data(), &needed)) return false;
    signedWell = VerifiesWithSigner(context, message, needed);
  }
  if (!signedWell || needed > dest.size()) return false;
  std::copy(message.begin(), message.begin() + needed, dest.begin());
  count = needed;
  return true;
}

}  // namespace vq::crypto
