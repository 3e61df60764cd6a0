/*
 * Turns the big-endian numbers of an RSA key into two little-endian records, then joins the
 * records into one CryptoAPI private-key blob. ExtractRSAKeyParts checks the key's width and
 * exponent and writes each number at a fixed width. BuildPrivateKeyBlob checks both records again
 * and copies the numbers out by fixed offsets, so the two functions must agree on the layout. They
 * share no state beyond the records passed between them.
 */
#include "token/key_blob.h"

#include <algorithm>

#include "platform/common/byte_cursor.h"

namespace vq::token {
namespace {

constexpr std::uint8_t kPrivateKeyBlob = 7;
constexpr std::uint8_t kBlobVersion = 2;
constexpr std::uint32_t kCalgRsaSign = 0x2400;
constexpr std::uint32_t kCalgRsaKeyx = 0xA400;
// Written least significant byte first, this gives the characters R, S, A, 2.
constexpr std::uint32_t kMagicRsa2 = 0x32415352;

// The bytes of a big-endian number without its leading zeros.
ByteSpan Significant(const SecretBytes& bigEndian) {
  std::size_t i = 0;
  while (i < bigEndian.size() && bigEndian[i] == 0) ++i;
  return ByteSpan(bigEndian).subspan(i);
}

// Appends a big-endian number least significant byte first, completed with zeros at its most
// significant end to `width` bytes. False when it does not fit.
bool AppendLittleEndian(SecretBytes& out, const SecretBytes& bigEndian, std::size_t width) {
  ByteSpan n = Significant(bigEndian);
  // Leading zeros are gone by now, so a 33-byte prime whose first byte is zero still fits a width
  // of 32.
  if (n.size() > width) return false;
  for (std::size_t i = 0; i < n.size(); ++i) out.push_back(n[n.size() - 1 - i]);
  out.insert(out.end(), width - n.size(), 0);
  return true;
}

void AppendU32(SecretBytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void AppendU16(SecretBytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// Reads the bit length from a record's first four bytes; a record too short to hold them gives
// nothing.
std::optional<std::uint32_t> BitLength(const SecretBytes& record) {
  ByteReader r(record);
  auto bits = r.U32LE();
  if (!bits || (*bits != 512 && *bits != 1024)) return std::nullopt;
  return bits;
}

}  // namespace

std::optional<RsaKeyRecords> ExtractRSAKeyParts(const alglib::RsaKeyComponents& key) {
  // The width is the modulus in whole 32-bit words: 16 or 32 of them.
  const std::size_t words = (Significant(key.modulus).size() + 3) / 4;
  // Rounding up to words lets a slightly short modulus pass: 125 to 128 significant bytes all give
  // 32 words, and AppendLittleEndian fills the gap.
  if (words != 16 && words != 32) return std::nullopt;
  const auto bits = static_cast<std::uint32_t>(words * 32);
  const std::size_t m = bits / 8;
  const std::size_t k = m / 2;
  ByteSpan e = Significant(key.publicExponent);
  if (!(e.size() == 3 && e[0] == 0x01 && e[1] == 0x00 && e[2] == 0x01)) return std::nullopt;

  RsaKeyRecords records;
  SecretBytes& priv = records.privatePart;
  // Four bytes of bit length, then five parts of one length byte and k bytes: 329 for k = 64.
  priv.reserve(9 + 5 * k);
  AppendU32(priv, bits);
  for (const SecretBytes* part :
       {&key.prime1, &key.prime2, &key.exponent1, &key.exponent2, &key.coefficient}) {
    priv.push_back(static_cast<std::uint8_t>(k));
    if (!AppendLittleEndian(priv, *part, k)) return std::nullopt;
  }

  SecretBytes& pub = records.publicPart;
  pub.reserve(12 + m);
  AppendU32(pub, bits);
  AppendU16(pub, static_cast<std::uint16_t>(m));
  if (!AppendLittleEndian(pub, key.modulus, m)) return std::nullopt;
  AppendU16(pub, 4);
  AppendU32(pub, kRsaPublicExponent);
  return records;
}

std::optional<SecretBytes> BuildPrivateKeyBlob(const RsaKeyRecords& records,
                                               std::uint32_t keyType) {
  if (keyType != kKeyTypeExchange && keyType != kKeyTypeSignature) return std::nullopt;
  auto privBits = BitLength(records.privatePart);
  auto pubBits = BitLength(records.publicPart);
  if (!privBits || !pubBits || *privBits != *pubBits) return std::nullopt;
  const std::size_t m = *privBits / 8;
  const std::size_t k = m / 2;
  // The copies below use raw pointers at computed offsets, so both sizes must be exact before any
  // is formed.
  if (records.privatePart.size() != 9 + 5 * k || records.publicPart.size() != 12 + m)
    return std::nullopt;

  SecretBytes blob;
  // The header takes 20 bytes, so a 1024-bit key gives 20 + 256 + 320 = 596.
  blob.reserve(20 + 2 * m + 5 * k);
  blob.push_back(kPrivateKeyBlob);
  blob.push_back(kBlobVersion);
  AppendU16(blob, 0);
  AppendU32(blob, keyType == kKeyTypeSignature ? kCalgRsaSign : kCalgRsaKeyx);
  AppendU32(blob, kMagicRsa2);
  AppendU32(blob, *privBits);
  AppendU32(blob, kRsaPublicExponent);
  // Skips the four-byte bit length and the two-byte modulus length.
  const auto* modulus = records.publicPart.data() + 6;
  blob.insert(blob.end(), modulus, modulus + m);
  // The five components follow their one-byte length fields in the private-part record.
  for (std::size_t i = 0; i < 5; ++i) {
    // With k = 32 the first part starts at 5 and the second at 38, one length byte after the first
    // ends.
    const auto* part = records.privatePart.data() + 4 + i * (k + 1) + 1;
    blob.insert(blob.end(), part, part + k);
  }
  blob.insert(blob.end(), m, 0);  // the private exponent is not carried
  return blob;
}

}  // namespace vq::token
