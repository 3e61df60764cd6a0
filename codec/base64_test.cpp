#include "codec/base64.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "tests/support/fixtures.h"

namespace vq::codec {
namespace {

std::string Text(const Bytes& b) {
  return std::string(b.begin(), b.end());
}

TEST(Base64, EncodesGroupsAndPadding) {
  struct Case {
    std::string in, out;
  } cases[] = {{"", ""}, {"a", "YQ=="}, {"ab", "YWI="}, {"abc", "YWJj"}, {"abcd", "YWJjZA=="}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    char buf[16];
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(Base64Encode(buf, AsBytes(c.in)), c.out.size());
    EXPECT_EQ(std::string(buf), c.out);  // terminated right after the characters
    EXPECT_EQ(Base64Encode(AsBytes(c.in)), c.out);
  }
  // No line breaks, whatever the length.
  EXPECT_EQ(Base64Encode(Bytes(3000, 0xFF)).find('\n'), std::string::npos);
}

TEST(Base64, DecoderRules) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"YQ==", "a"},
      {"YWI=", "ab"},
      {"YWJj\r\nZA==", "abcd"},
      {"=YWJj", ""},
      {"YW=Jj", "a"},      // "=" right after an alphabet character ends decoding
      {"YW\n=Jj", "abc"},  // "=" after a skipped character is skipped too
      {"\x01\x80\xFF !*", ""},
      {"Y\x80W\xFFJj", "abc"},
      {"Y", ""},
      {"YWJjZ", "abc"},
      {"", ""},
      {std::string("YW\0Jj", 5), "a"},  // the text ends at its first zero byte
      {"YWJjZGVmZ2hp", "abcdefghi"},
      {"YWJjZGVm\nZ2hp", "abcdefghi"},
      {"YWJjZGVm=Z2hp", "abcdef"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(Text(Base64Decode(c.in)), c.out);
    std::vector<std::uint8_t> dest(c.in.size() + 1, 0xAA);
    std::size_t n = Base64Decode(dest.data(), c.in);
    EXPECT_EQ(n, c.out.size());
    EXPECT_EQ(dest[n], 0xAA);  // nothing written past the result
  }
}

TEST(Base64, RoundTripsAndAgreesWithOpenssl) {
  std::mt19937 rng(7);
  vq::testing::TempDir dir;
  for (std::size_t n : {1u, 2u, 3u, 57u, 1000u, 65537u}) {
    Bytes data(n);
    for (auto& b : data) b = static_cast<std::uint8_t>(rng());
    std::string text = Base64Encode(data);
    EXPECT_EQ(Base64Decode(text), data);
    EXPECT_EQ(vq::testing::Base64DecodeWithOpenssl(dir, text), data);
  }
}

}  // namespace
}  // namespace vq::codec
