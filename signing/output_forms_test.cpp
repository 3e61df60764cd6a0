/*
 * Compares the challenge texts and envelopes with layouts written out by hand, and splits
 * signature areas filled by hand, so no certificate or key is needed.
 */
#include "signing/output_forms.h"

#include <gtest/gtest.h>

#include <cstring>

namespace vq::signing {
namespace {

TEST(OutputForms, EnvelopeLayoutsByteForByte) {
  // The zero byte inside the signature part shows that it is appended by its length; handled as
  // text it would end after two bytes.
  const Bytes sig = {0x30, 0x82, 0x00, 0x26};
  Bytes v2 = BuildEnvelope(EnvelopeVariant::WithoutUserName, "123", sig, "ignored");
  Bytes want2 = {2,   'R', 'a', 'n', 'd', ':',  '1',  '2',  '3',
                 'S', 'i', 'g', 'n', ':', 0x30, 0x82, 0x00, 0x26};
  EXPECT_EQ(v2, want2);
  // 11 is the variant byte plus "Rand:" and "Sign:", five each; variant 1 adds five more for
  // "User:", hence the 16 below.
  EXPECT_EQ(v2.size(), 11u + 3 + sig.size());

  Bytes v1 = BuildEnvelope(EnvelopeVariant::WithUserName, "123", sig, "abc");
  Bytes want1 = want2;
  want1[0] = 1;
  for (char c : std::string("User:abc")) want1.push_back(static_cast<std::uint8_t>(c));
  EXPECT_EQ(v1, want1);
  EXPECT_EQ(v1.size(), 16u + 3 + sig.size() + 3);

  // Two-byte characters are carried whole.
  Bytes gbk = BuildEnvelope(EnvelopeVariant::WithoutUserName, "\xB1\xB1", {}, "");
  EXPECT_EQ(gbk, (Bytes{2, 'R', 'a', 'n', 'd', ':', 0xB1, 0xB1, 'S', 'i', 'g', 'n', ':'}));
}

TEST(OutputForms, ChallengeTexts) {
  EXPECT_EQ(ChallengeText(EnvelopeVariant::WithUserName, "123", "abc"), "Rand:123User:abc");
  EXPECT_EQ(ChallengeText(EnvelopeVariant::WithoutUserName, "123", "abc"), "Rand:123");
}

TEST(OutputForms, SplitAtFirstAmpersandBeforeAnyZero) {
  SignatureArea area;
  const char named[] = "Alice&\x30\x00&x";
  std::memcpy(area.bytes.data(), named, sizeof named - 1);
  // The literal's own terminator is left out, so 10 bytes are used: "Alice&" takes 6 and the
  // message the other 4.
  area.count = sizeof named - 1;
  auto parts = SplitNamedArea(area);
  ASSERT_TRUE(parts);
  EXPECT_EQ(parts->signerName, "Alice");
  EXPECT_EQ(parts->message.size(), 4u);  // the message keeps its zero bytes and later "&"

  SignatureArea empty_name;
  empty_name.bytes[0] = '&';
  empty_name.bytes[1] = 0x30;
  empty_name.count = 2;
  parts = SplitNamedArea(empty_name);
  ASSERT_TRUE(parts);
  EXPECT_EQ(parts->signerName, "");

  SignatureArea zero_first;
  // The "&" at index 3 lies behind the zero at index 2, so the search ends before reaching it.
  std::memcpy(zero_first.bytes.data(), "ab\0&c", 5);
  zero_first.count = 5;
  EXPECT_FALSE(SplitNamedArea(zero_first));

  SignatureArea none;
  std::memcpy(none.bytes.data(), "abc", 3);
  none.count = 3;
  EXPECT_FALSE(SplitNamedArea(none));
}

}  // namespace
}  // namespace vq::signing
