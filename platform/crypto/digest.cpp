#include "platform/crypto/digest.h"

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

namespace vq::crypto {
namespace {

struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct MdFree {
  void operator()(EVP_MD* m) const { EVP_MD_free(m); }
};

}  // namespace

std::array<std::uint8_t, 16> Md5(ByteSpan data) {
  // Fetched from the default provider explicitly, so a configuration that loads only the
  // legacy provider (for old PFX files) still has MD5.
  std::unique_ptr<EVP_MD, MdFree> md(EVP_MD_fetch(nullptr, "MD5", "provider=default"));
  if (!md) md.reset(EVP_MD_fetch(nullptr, "MD5", nullptr));
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  std::array<std::uint8_t, 16> out{};
  unsigned int length = 0;
  if (!md || !ctx || EVP_DigestInit_ex(ctx.get(), md.get(), nullptr) != 1 ||
      EVP_DigestUpdate(ctx.get(), data.data(), data.size()) != 1 ||
      EVP_DigestFinal_ex(ctx.get(), out.data(), &length) != 1 || length != out.size()) {
    // MD5 is part of every OpenSSL 3 default provider; without it the library is broken.
    throw std::runtime_error("MD5 is not available from OpenSSL");
  }
  return out;
}

}  // namespace vq::crypto
