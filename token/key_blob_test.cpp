/*
 * Checks the records and the blob byte for byte against RSA keys made by the openssl command,
 * which must be available. OpensslKeyNumbers generates a key and parses its printed numbers, and
 * Components turns them into the input of the code under test. Le and Put32 build the expected
 * bytes separately, so a mistake in the code's own byte order would show. The tests cover the full
 * layout, the filling of short numbers and the refusals.
 */
#include "token/key_blob.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "tests/testing/fixtures.h"

namespace vq::token {
namespace {

using vq::testing::Run;
using vq::testing::ShellQuote;
using vq::testing::TempDir;

// The key's numbers as `openssl rsa -text` prints them (big-endian), read independently of the
// code under test.
std::map<std::string, Bytes> OpensslKeyNumbers(const TempDir& dir, int bits, int exponent = 65537) {
  // Both parameters are in the name, so two 1024-bit keys with different exponents can share a
  // directory.
  const auto key = dir / ("k" + std::to_string(bits) + "-" + std::to_string(exponent) + ".pem");
  auto gen = Run("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:" + std::to_string(bits) +
                 " -pkeyopt rsa_keygen_pubexp:" + std::to_string(exponent) + " -out " +
                 ShellQuote(key.string()));
  // An ASSERT_ macro needs a function returning void, so a failed generation is only recorded here
  // and parsing goes on.
  EXPECT_EQ(gen.exitCode, 0) << gen.output;
  auto text = Run("openssl rsa -text -noout -in " + ShellQuote(key.string()));
  std::map<std::string, Bytes> numbers;
  std::istringstream in(text.output);
  std::string line, current;
  while (std::getline(in, line)) {
    // A line starting in the first column names a number; the indented lines after it hold its
    // bytes in hex.
    if (!line.empty() && line[0] != ' ') {
      current = line.substr(0, line.find(':'));
      if (current == "publicExponent") {
        numbers[current] = {};
        // Starts past the colon and the space; stoul stops at the first character that is not a
        // digit.
        unsigned long e = std::stoul(line.substr(line.find(':') + 2));
        // Skips only the leading zero bytes: 65537 gives 01 00 01, because the middle shift leaves
        // 256, which is not zero although its low byte is.
        for (int shift = 24; shift >= 0; shift -= 8)
          if ((e >> shift) != 0) numbers[current].push_back(static_cast<std::uint8_t>(e >> shift));
        current.clear();
      }
      continue;
    }
    if (current.empty()) continue;
    std::istringstream hex(line);
    std::string byte;
    while (std::getline(hex, byte, ':')) {
      // Removes the indentation, which would otherwise make the first byte of a line longer than
      // two characters.
      byte.erase(0, byte.find_first_not_of(' '));
      if (byte.size() == 2)
        numbers[current].push_back(static_cast<std::uint8_t>(std::stoul(byte, nullptr, 16)));
    }
  }
  return numbers;
}

SecretBytes S(const Bytes& b) {
  return SecretBytes(b.begin(), b.end());
}

// The map is not const because operator[] adds an empty entry for a missing name; such a number
// reaches the key as an empty component.
alglib::RsaKeyComponents Components(std::map<std::string, Bytes>& n) {
  alglib::RsaKeyComponents c;
  c.modulus = S(n["modulus"]);
  c.publicExponent = S(n["publicExponent"]);
  c.privateExponent = S(n["privateExponent"]);
  c.prime1 = S(n["prime1"]);
  c.prime2 = S(n["prime2"]);
  c.exponent1 = S(n["exponent1"]);
  c.exponent2 = S(n["exponent2"]);
  c.coefficient = S(n["coefficient"]);
  return c;
}

// Least significant byte first, in exactly `width` bytes.
Bytes Le(Bytes bigEndian, std::size_t width) {
  while (!bigEndian.empty() && bigEndian.front() == 0) bigEndian.erase(bigEndian.begin());
  Bytes out(bigEndian.rbegin(), bigEndian.rend());
  // This would also cut off the top bytes of a number longer than the width, so the width must
  // hold it.
  out.resize(width, 0);
  return out;
}
void Put32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

TEST(KeyBlob, LayoutsFor512And1024BitKeys) {
  TempDir dir;
  for (int bits : {512, 1024}) {
    SCOPED_TRACE(bits);
    auto n = OpensslKeyNumbers(dir, bits);
    const std::size_t m = bits / 8, k = m / 2;
    auto records = ExtractRSAKeyParts(Components(n));
    ASSERT_TRUE(records);
    // 9 + 5 * 32 = 169 and 9 + 5 * 64 = 329; the public part is 12 + 64 = 76 or 12 + 128 = 140.
    EXPECT_EQ(records->privatePart.size(), bits == 512 ? 169u : 329u);
    EXPECT_EQ(records->publicPart.size(), bits == 512 ? 76u : 140u);
    auto blob = BuildPrivateKeyBlob(*records, kKeyTypeSignature);
    ASSERT_TRUE(blob);
    ASSERT_EQ(blob->size(), bits == 512 ? 308u : 596u);

    // Bytes 4 to 7 are the signature algorithm 0x2400, least significant byte first.
    Bytes want = {7, 2, 0, 0, 0x00, 0x24, 0, 0, 'R', 'S', 'A', '2'};
    Put32(want, static_cast<std::uint32_t>(bits));
    Put32(want, 65537);
    for (const char* part : {"modulus"}) {
      Bytes le = Le(n[part], m);
      want.insert(want.end(), le.begin(), le.end());
    }
    for (const char* part : {"prime1", "prime2", "exponent1", "exponent2", "coefficient"}) {
      Bytes le = Le(n[part], k);
      want.insert(want.end(), le.begin(), le.end());
    }
    want.insert(want.end(), m, 0);
    EXPECT_EQ(Bytes(blob->begin(), blob->end()), want);

    auto exchange = BuildPrivateKeyBlob(*records, kKeyTypeExchange);
    ASSERT_TRUE(exchange);
    // Byte 5 is where the two key types differ: 0xA4 for exchange, 0x24 for signature.
    EXPECT_EQ((*exchange)[5], 0xA4);
  }
}

TEST(KeyBlob, ShortComponentsAreCompletedAtTheirMostSignificantEnd) {
  TempDir dir;
  auto n = OpensslKeyNumbers(dir, 512);
  auto c = Components(n);
  c.coefficient = SecretBytes{0x00, 0x01, 0x02};  // leading zero and few significant bytes
  auto records = ExtractRSAKeyParts(c);
  ASSERT_TRUE(records);
  ASSERT_EQ(records->privatePart.size(), 169u);
  // Four bytes of bit length, five length bytes and four earlier parts of 32 bytes put the
  // coefficient at 137.
  const std::size_t coefficientAt = 9 + 4 * 32;
  EXPECT_EQ(records->privatePart[coefficientAt - 1], 32);
  // The leading zero is dropped and 01 02 is reversed, so 30 zeros must follow.
  EXPECT_EQ(records->privatePart[coefficientAt], 0x02);
  EXPECT_EQ(records->privatePart[coefficientAt + 1], 0x01);
  for (std::size_t i = 2; i < 32; ++i) EXPECT_EQ(records->privatePart[coefficientAt + i], 0);
}

TEST(KeyBlob, KeysTheBlobCannotStateAreRefused) {
  TempDir dir;
  auto n2048 = OpensslKeyNumbers(dir, 2048);
  EXPECT_FALSE(ExtractRSAKeyParts(Components(n2048)));
  auto n3 = OpensslKeyNumbers(dir, 1024, 3);
  EXPECT_FALSE(ExtractRSAKeyParts(Components(n3)));  // the blob always states 65537
  auto n = OpensslKeyNumbers(dir, 1024);
  auto c = Components(n);
  // A nonzero byte in front makes the prime longer than k = 64; a zero there would be stripped and
  // the key accepted.
  c.prime1.insert(c.prime1.begin(), 0x01);  // a prime longer than k bytes
  EXPECT_FALSE(ExtractRSAKeyParts(c));

  auto records = ExtractRSAKeyParts(Components(n));
  ASSERT_TRUE(records);
  EXPECT_FALSE(BuildPrivateKeyBlob(*records, 3));
  RsaKeyRecords mixed{records->privatePart, records->publicPart};
  // The bit length 1024 is stored as 00 04 00 00, so this byte turns it into 512. That width is
  // valid by itself, so the refusal comes from comparing the two records.
  mixed.publicPart[1] = 0x02;  // 512 + 1024: no longer equal
  EXPECT_FALSE(BuildPrivateKeyBlob(mixed, kKeyTypeSignature));
}

}  // namespace
}  // namespace vq::token
