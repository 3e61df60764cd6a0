#include "codec/base64.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "codec/base64_blocks.h"
#include "tests/testing/fixtures.h"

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

// Every fast path of the decoder against the rules symbol by symbol, on texts made to hit their
// edges: clean text of every length around the block sizes, text wrapped at the usual widths
// (LF and CRLF), padding in and out of place, bytes outside the alphabet (high bytes, zero
// bytes ending the text) at random places, and random bytes drawn mostly from the alphabet.
TEST(Base64, EveryFastPathDecodesAsTheRulesSay) {
  struct Path {
    const char* name;
    vq::codec::BlockDecoder blocks;
  };
  std::vector<Path> paths = {{"groups only", nullptr}};
  if (auto sse2 = vq::codec::Sse2BlockDecoder()) paths.push_back({"SSE2", sse2});
  if (auto avx2 = vq::codec::Avx2BlockDecoder()) paths.push_back({"AVX2", avx2});

  std::mt19937 rng(20240611);
  auto randomBytes = [&](std::size_t n) {
    Bytes b(n);
    for (auto& x : b) x = static_cast<std::uint8_t>(rng());
    return b;
  };
  std::vector<std::string> texts;
  for (std::size_t n = 0; n < 200; ++n) texts.push_back(Base64Encode(randomBytes(n)));
  for (std::size_t width : {64u, 76u, 1u, 3u, 5u, 31u, 33u}) {
    for (const char* eol : {"\n", "\r\n", " "}) {
      const std::string clean = Base64Encode(randomBytes(1000 + width));
      std::string wrapped;
      for (std::size_t i = 0; i < clean.size(); i += width) {
        wrapped += clean.substr(i, width);
        wrapped += eol;
      }
      texts.push_back(wrapped);
    }
  }
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::string others = "=\n\r \t-_.\x80\xff\x01\x7f=";
  for (int round = 0; round < 3000; ++round) {
    const std::size_t n = rng() % 300;
    std::string t;
    const unsigned noise = rng() % 4;  // none, rare, some, many characters outside the alphabet
    for (std::size_t i = 0; i < n; ++i) {
      const unsigned roll = rng() % 100;
      const bool other = noise == 1   ? roll < 1
                         : noise == 2 ? roll < 8
                         : noise == 3 ? roll < 40
                                      : false;
      t += other ? others[rng() % others.size()] : alphabet[rng() % 64];
    }
    if (round % 50 == 0 && !t.empty()) t[rng() % t.size()] = '\0';  // a zero ends the text
    if (round % 7 == 0) t.insert(0, rng() % 5, '=');
    texts.push_back(t);
  }
  for (int round = 0; round < 200; ++round) {
    const Bytes raw = randomBytes(rng() % 200);
    texts.emplace_back(raw.begin(), raw.end());
  }

  for (const std::string& text : texts) {
    Bytes expected(text.size() + 1);
    expected.resize(vq::codec::Base64DecodeReference(expected.data(), text));
    for (const Path& path : paths) {
      // Exactly the bytes decoded are written: a guard byte right behind them stays.
      Bytes out(expected.size() + 1, 0xA5);
      const std::size_t n = vq::codec::Base64DecodeWithBlocks(path.blocks, out.data(), text);
      ASSERT_EQ(n, expected.size()) << path.name << " on \"" << text << "\"";
      EXPECT_EQ(out[n], 0xA5) << path.name;
      out.resize(n);
      ASSERT_EQ(out, expected) << path.name << " on \"" << text << "\"";
    }
    EXPECT_EQ(Base64Decode(text), expected);
  }
}

}  // namespace
}  // namespace vq::codec
