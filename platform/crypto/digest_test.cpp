/*
 * Runs Md5 over known texts and compares the results with their published digests as lower-case
 * hex, so that a mismatch is readable. The cases include empty input and 80 bytes, more than one
 * 64-byte MD5 block.
 */
#include "platform/crypto/digest.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace vq::crypto {
namespace {

std::string Hex(const std::array<std::uint8_t, 16>& d) {
  std::string out;
  // Two digits and snprintf's terminating zero; %02x keeps leading zeros, so 0x0c gives "0c".
  char b[3];
  for (auto x : d) {
    std::snprintf(b, sizeof b, "%02x", x);
    out += b;
  }
  return out;
}

TEST(Md5, Rfc1321TestSuite) {
  struct Case {
    const char* text;
    const char* digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Hex(Md5(AsBytes(c.text))), c.digest);
  }
}

}  // namespace
}  // namespace vq::crypto
