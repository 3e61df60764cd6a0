/*
 * Checks the PIN digest against the openssl command and checks where the text ends. The first test
 * therefore needs openssl on the path, while the second compares two results of the same function.
 */
#include "device/pin_digest.h"

#include <gtest/gtest.h>

#include "platform/disk/hex_text.h"
#include "tests/testing/fixtures.h"

namespace vq::device {
namespace {

// The digest as the openssl command computes it, an independent MD5.
std::string OpensslMd5(const vq::testing::TempDir& dir, const std::string& text) {
  vq::testing::WriteFileBytes(dir / "pin.txt", AsBytes(text));
  auto r = vq::testing::Run("openssl dgst -md5 -r " +
                            vq::testing::ShellQuote((dir / "pin.txt").string()));
  EXPECT_EQ(r.exitCode, 0) << r.output;
  // With -r the digest comes first on the line, and 16 bytes make 32 hexadecimal characters.
  return r.output.substr(0, 32);
}

TEST(PinDigestTest, Md5OfTheTextBytesAgreesWithOpenssl) {
  vq::testing::TempDir dir;
  // The last text ends in a two-byte UTF-8 character, which shows that bytes are hashed, not
  // characters.
  for (const std::string text : {"", "735290", "402613", "a PIN of some length: \xC3\xA9"}) {
    SCOPED_TRACE(text);
    std::optional<PinDigest> d = Md5OfText(SecretString(text));
    ASSERT_TRUE(d);
    EXPECT_EQ(disk::LowerHex(d->bytes()), OpensslMd5(dir, text));
  }
}

TEST(PinDigestTest, TheTextEndsAtItsFirstZeroByte) {
  // The explicit length of 7, 4 + 1 + 2, keeps the zero and the "90" after it in the string;
  // without it the text would already end at the zero here.
  const std::string withZero(
      "7352\0"
      "90",
      7);
  EXPECT_EQ(disk::LowerHex(Md5OfText(SecretString(withZero))->bytes()),
            disk::LowerHex(Md5OfText(SecretString("7352"))->bytes()));
}

}  // namespace
}  // namespace vq::device
