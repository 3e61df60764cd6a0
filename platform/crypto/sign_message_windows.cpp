// Message signing on Windows: CryptSignMessage itself. The key is the one the certificate's
// properties name (a PFX import's own container, a token provider's container, a system store's
// key); a key held only by an external signer object has no place in the system's signing.
#include "platform/crypto/sign_message.h"

#include <vector>

#include "platform/crypto/certificate_impl_windows.h"

namespace vq::crypto {

bool SignMessage(const Certificate& cert, ByteSpan content, std::span<std::uint8_t> dest,
                 std::size_t& count) {
  if (content.size() > 0xFFFFFFFFu) return false;
  PCCERT_CONTEXT context = cert.impl().context;
  CRYPT_SIGN_MESSAGE_PARA para{};
  para.cbSize = sizeof para;
  para.dwMsgEncodingType = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;
  para.pSigningCert = context;
  para.HashAlgorithm.pszObjId = const_cast<LPSTR>(szOID_RSA_MD5);
  para.cMsgCert = 1;
  para.rgpMsgCert = &context;
  static const BYTE kNothing = 0;
  const BYTE* parts[] = {content.empty() ? &kNothing : content.data()};
  DWORD sizes[] = {static_cast<DWORD>(content.size())};
  DWORD needed = 0;
  if (!CryptSignMessage(&para, FALSE, 1, parts, sizes, nullptr, &needed) || needed == 0)
    return false;
  // The first answer is an upper bound; the message is made in a buffer of that size and only
  // then measured against the destination.
  std::vector<BYTE> message(needed);
  if (!CryptSignMessage(&para, FALSE, 1, parts, sizes, message.data(), &needed)) return false;
  if (needed > dest.size()) return false;
  std::copy(message.begin(), message.begin() + needed, dest.begin());
  count = needed;
  return true;
}

}  // namespace vq::crypto
