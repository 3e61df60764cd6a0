#include "platform/crypto/digest.h"

#include "platform/crypto/library_context.h"
#include "platform/crypto/openssl_handles.h"

namespace vq::crypto {

std::array<std::uint8_t, 16> Md5(ByteSpan data) {
  ErrorMark mark;
  std::array<std::uint8_t, 16> out{};
  UniqueEvpMd md5(EVP_MD_fetch(LibraryContext(), "MD5", nullptr));
  unsigned int length = 0;
  // MD5 is in every default provider; a digest that cannot be had is a broken installation.
  if (!md5 || EVP_Digest(data.data(), data.size(), out.data(), &length, md5.get(), nullptr) != 1 ||
      length != out.size()) {
    out.fill(0);
  }
  return out;
}

}  // namespace vq::crypto
