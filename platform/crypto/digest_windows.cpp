// MD5 on Windows: a hash object of the system's base provider.
#include "platform/crypto/digest.h"

// The system's headers after ours: their macros carry names that our headers declare.
#include <windows.h>
#include <wincrypt.h>

namespace vq::crypto {

std::array<std::uint8_t, 16> Md5(ByteSpan data) {
  std::array<std::uint8_t, 16> digest{};
  HCRYPTPROV provider = 0;
  if (!CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_FULL,
                            CRYPT_VERIFYCONTEXT | CRYPT_SILENT))
    return digest;
  HCRYPTHASH hash = 0;
  if (CryptCreateHash(provider, CALG_MD5, 0, 0, &hash)) {
    bool ok = true;
    for (std::size_t done = 0; ok && done < data.size();) {
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size() - done, 1u << 30));
      ok = CryptHashData(hash, data.data() + done, chunk, 0) != 0;
      done += chunk;
    }
    DWORD size = static_cast<DWORD>(digest.size());
    if (ok) CryptGetHashParam(hash, HP_HASHVAL, digest.data(), &size, 0);
    CryptDestroyHash(hash);
  }
  CryptReleaseContext(provider, 0);
  return digest;
}

}  // namespace vq::crypto
