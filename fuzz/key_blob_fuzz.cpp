// Fuzzes the key-blob builders with RSA numbers and records of any length: the records and the
// PRIVATEKEYBLOB are built or refused without writing outside a buffer, and a blob, when built,
// has exactly the size its bit length gives (20 + 2m + 5k bytes).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/common/byte_cursor.h"
#include "token/key_blob.h"

namespace {

// Splits the input into pieces, each led by a length byte.
struct Pieces {
  const std::uint8_t* data;
  std::size_t size;
  vq::SecretBytes Next() {
    if (size == 0) return {};
    std::size_t n = data[0];
    ++data;
    --size;
    if (n > size) n = size;
    vq::SecretBytes out(data, data + n);
    data += n;
    size -= n;
    return out;
  }
};

void CheckBlob(const vq::token::RsaKeyRecords& records, std::uint32_t keyType) {
  auto blob = vq::token::BuildPrivateKeyBlob(records, keyType);
  if (!blob) return;
  if (keyType != 1 && keyType != 2) std::abort();
  if (records.privatePart.size() < 4) std::abort();
  const std::uint32_t bits = static_cast<std::uint32_t>(records.privatePart[0]) |
                             (static_cast<std::uint32_t>(records.privatePart[1]) << 8) |
                             (static_cast<std::uint32_t>(records.privatePart[2]) << 16) |
                             (static_cast<std::uint32_t>(records.privatePart[3]) << 24);
  if (bits != 512 && bits != 1024) std::abort();
  const std::size_t m = bits / 8, k = bits / 16;
  if (blob->size() != 20 + 2 * m + 5 * k) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint32_t keyType = data[0] % 4;
  Pieces pieces{data + 1, size - 1};
  // Raw records, as a caller might hand them over.
  vq::token::RsaKeyRecords raw;
  raw.privatePart = pieces.Next();
  raw.publicPart = pieces.Next();
  CheckBlob(raw, keyType);
  // Records made from RSA numbers of any length.
  vq::alglib::RsaKeyComponents key;
  for (vq::SecretBytes* n : {&key.modulus, &key.publicExponent, &key.privateExponent, &key.prime1,
                             &key.prime2, &key.exponent1, &key.exponent2, &key.coefficient}) {
    *n = pieces.Next();
  }
  if (auto records = vq::token::ExtractRSAKeyParts(key)) CheckBlob(*records, keyType);
  return 0;
}
