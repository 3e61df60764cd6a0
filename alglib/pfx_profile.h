// The protection CreatePKCS12 gives new containers: setting `alglib.pfx_profile`.
#pragma once

namespace vq::alglib {

enum class PfxProfile {
  // The library's defaults (every algorithm and count argument 0). OpenSSL 3 makes them
  // AES-256-CBC with PBKDF2/HMAC-SHA-256 for the key and the certificates, a SHA-256 MAC, and
  // 2048 iterations for each.
  LibraryDefaults,
  // pbeWithSHAAnd3-KeyTripleDES-CBC for key and certificates and a SHA-1 MAC, 2048 iterations:
  // what readers older than the AES profile (older Windows and Java releases) can open.
  Legacy,
};

// "legacy" selects Legacy; anything else, or no setting, the library's defaults.
PfxProfile CurrentPfxProfile();

}  // namespace vq::alglib
