// The CryptoAPI numbers that callers of the token provider pass: provider type, acquire flags,
// key specs, provider and key parameters (the standard ones and the token vendor's own), blob
// types and key algorithm identifiers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vq::provider {

inline constexpr std::uint32_t PROV_RSA_FULL = 1;

// CryptAcquireContextA flags.
inline constexpr std::uint32_t CRYPT_NEWKEYSET = 0x8;
inline constexpr std::uint32_t CRYPT_DELETEKEYSET = 0x10;
inline constexpr std::uint32_t CRYPT_SILENT = 0x40;

// Key specs: the two key pairs a container holds.
inline constexpr std::uint32_t AT_KEYEXCHANGE = 1;
inline constexpr std::uint32_t AT_SIGNATURE = 2;

// CryptGenKey flags: the modulus length in the upper 16 bits, CRYPT_EXPORTABLE refused.
inline constexpr std::uint32_t CRYPT_EXPORTABLE = 0x1;
inline constexpr std::uint32_t kKeyLengthShift = 16;

// Provider parameters.
inline constexpr std::uint32_t PP_ENUMCONTAINERS = 2;
inline constexpr std::uint32_t PP_SIGNATURE_PIN = 33;
inline constexpr std::uint32_t PP_TOKEN_SERIAL = 0x100040;  // the token vendor's
inline constexpr std::uint32_t PP_TOKEN_NEWPIN = 0x100041;  // the token vendor's
inline constexpr std::uint32_t CRYPT_FIRST = 1;
inline constexpr std::uint32_t CRYPT_NEXT = 2;

// Key parameters.
inline constexpr std::uint32_t KP_CERTIFICATE = 26;
inline constexpr std::uint32_t KP_TOKEN_SEAL = 0x565153;  // the token vendor's

// Key blobs (CryptExportKey / CryptImportKey).
inline constexpr std::uint8_t PUBLICKEYBLOB = 6;
inline constexpr std::uint8_t PRIVATEKEYBLOB = 7;
inline constexpr std::uint8_t CUR_BLOB_VERSION = 2;
inline constexpr std::uint32_t CALG_RSA_SIGN = 0x2400;
inline constexpr std::uint32_t CALG_RSA_KEYX = 0xA400;
inline constexpr std::uint32_t kRsaPublicMagic = 0x31415352;   // "RSA1"
inline constexpr std::uint32_t kRsaPrivateMagic = 0x32415352;  // "RSA2"
inline constexpr std::size_t kBlobHeaderSize = 20;             // BLOBHEADER (8) + RSAPUBKEY (12)

// Container names are at most 255 bytes: PP_ENUMCONTAINERS answers into 256-byte buffers.
inline constexpr std::size_t kMaxContainerNameBytes = 255;

}  // namespace vq::provider
