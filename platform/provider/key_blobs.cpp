/*
 * Converts RSA keys between the little-endian CryptoAPI blobs and big-endian byte strings without
 * leading zeros. Building trims and checks the numbers before writing the header and the reversed
 * modulus. Parsing checks the fixed header and the exact total length first, then cuts the rest
 * into fields in blob order. Both give nothing rather than a partial result when a check fails.
 */
#include "platform/provider/key_blobs.h"

#include <algorithm>

#include "platform/common/byte_cursor.h"
#include "platform/provider/constants.h"

namespace vq::provider {
namespace {

template <typename Out>
Out BigEndianTrimmed(ByteSpan littleEndian) {
  // Reversing 03 02 01 00 gives 00 01 02 03, which is trimmed to 01 02 03; an all-zero field comes
  // out empty. Out is the caller's choice so that private values are built directly in
  // SecretBytes.
  Out out(littleEndian.rbegin(), littleEndian.rend());
  auto firstNonZero = std::find_if(out.begin(), out.end(), [](std::uint8_t b) { return b != 0; });
  out.erase(out.begin(), firstNonZero);
  return out;
}

}  // namespace

std::uint32_t KeyAlgorithmOf(std::uint32_t keySpec) {
  if (keySpec == AT_SIGNATURE) return CALG_RSA_SIGN;
  if (keySpec == AT_KEYEXCHANGE) return CALG_RSA_KEYX;
  return 0;
}

std::optional<Bytes> BuildPublicKeyBlob(std::uint32_t keySpec, ByteSpan modulus,
                                        ByteSpan publicExponent) {
  while (!modulus.empty() && modulus.front() == 0) modulus = modulus.subspan(1);
  // Trimming comes before the size check, so 00 00 01 00 01 counts as three bytes and passes.
  while (!publicExponent.empty() && publicExponent.front() == 0)
    publicExponent = publicExponent.subspan(1);
  if (publicExponent.size() > 4 || modulus.empty() || KeyAlgorithmOf(keySpec) == 0)
    return std::nullopt;
  std::uint32_t exponent = 0;
  for (std::uint8_t b : publicExponent) exponent = (exponent << 8) | b;
  ByteWriter blob;
  blob.U8(PUBLICKEYBLOB).U8(CUR_BLOB_VERSION).U16LE(0).U32LE(KeyAlgorithmOf(keySpec));
  // The bit length comes from the trimmed modulus, in whole bytes: 256 bytes give 2048.
  blob.U32LE(kRsaPublicMagic).U32LE(static_cast<std::uint32_t>(modulus.size() * 8)).U32LE(exponent);
  Bytes reversed(modulus.rbegin(), modulus.rend());
  blob.Append(reversed);
  return blob.Finish();
}

std::optional<RsaPrivateKeyParts> ParsePrivateKeyBlob(ByteSpan blob) {
  ByteReader r(blob);
  auto type = r.U8();
  auto version = r.U8();
  auto reserved = r.U16LE();
  auto algorithm = r.U32LE();
  auto magic = r.U32LE();
  auto bits = r.U32LE();
  auto exponent = r.U32LE();
  // The exponent is read last, so a blob that is too short shows up there before the other fields
  // are used. A multiple of 16 keeps both divisions below exact.
  if (!exponent || *type != PRIVATEKEYBLOB || *version != CUR_BLOB_VERSION || *reserved != 0 ||
      *magic != kRsaPrivateMagic || *bits == 0 || *bits % 16 != 0 || *exponent == 0)
    return std::nullopt;
  RsaPrivateKeyParts parts;
  if (*algorithm == CALG_RSA_SIGN) {
    parts.keySpec = AT_SIGNATURE;
  } else if (*algorithm == CALG_RSA_KEYX) {
    parts.keySpec = AT_KEYEXCHANGE;
  } else {
    return std::nullopt;
  }
  parts.bits = *bits;
  const std::size_t m = *bits / 8;
  const std::size_t k = *bits / 16;
  // For 2048 bits m is 256 and k is 128, so exactly 1152 bytes must remain. This is what lets each
  // Take below be used unchecked.
  if (r.remaining() != 2 * m + 5 * k) return std::nullopt;
  parts.modulus = BigEndianTrimmed<Bytes>(*r.Take(m));
  parts.prime1 = BigEndianTrimmed<SecretBytes>(*r.Take(k));
  parts.prime2 = BigEndianTrimmed<SecretBytes>(*r.Take(k));
  parts.exponent1 = BigEndianTrimmed<SecretBytes>(*r.Take(k));
  parts.exponent2 = BigEndianTrimmed<SecretBytes>(*r.Take(k));
  parts.coefficient = BigEndianTrimmed<SecretBytes>(*r.Take(k));
  parts.privateExponent = BigEndianTrimmed<SecretBytes>(*r.Take(m));
  // Each round puts the next higher byte in front: 65537 becomes 01 00 01.
  for (std::uint32_t e = *exponent; e != 0; e >>= 8)
    parts.publicExponent.insert(parts.publicExponent.begin(), static_cast<std::uint8_t>(e));
  if (parts.modulus.empty() || parts.prime1.empty() || parts.prime2.empty()) return std::nullopt;
  return parts;
}

}  // namespace vq::provider
