/*
 * Checks the seal record's layout byte by byte, its size limit and its parsing, and then how
 * SerialText cuts a serial. The expected labels are written out as bytes, so the records are
 * compared with fixed values and not with the conversion that BuildSealRecord itself uses. Valid
 * records are also parsed back, and malformed ones are put together by hand from the same labels.
 */
#include "token/seal_record.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/settings/settings.h"
#include "token/key_serial.h"

namespace vq::token {
namespace {

const Bytes kTypeLabel = {0xC0, 0xE0, 0xD0, 0xCD, 0x25};
const Bytes kPictureLengthLabel = {0xCD, 0xBC, 0xC6, 0xAC, 0xB3, 0xA4, 0xB6, 0xC8, 0x25};
const Bytes kDataLabel = {0xCA, 0xFD, 0xBE, 0xDD, 0x25};

Bytes Concat(std::initializer_list<ByteSpan> parts) {
  Bytes out;
  for (ByteSpan p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Since 7 is odd, the pattern runs through all 256 byte values before it repeats. The first zero
// comes at index 219 (219 * 7 + 3 = 1536), so the large images contain zeros that must not end
// them.
Bytes Image(std::size_t n) {
  Bytes image(n);
  for (std::size_t i = 0; i < n; ++i) image[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return image;
}

TEST(SealRecord, IsLaidOutByteForByteWithGbkLabels) {
  // The zero in the middle shows that the image is copied by count and not as text.
  const Bytes three = {'a', 0, 'c'};
  const Bytes zero = {0};
  for (const char* codepage : {"UTF-8", "GBK", "ISO-8859-1"}) {
    SCOPED_TRACE(codepage);
    // The local code page changes on each pass while the expected bytes stay the same.
    settings::ScopedOverride local(std::string("codepage = '") + codepage + "'\n");
    EXPECT_EQ(BuildSealRecord(three),
              Concat({kTypeLabel, kPictureLengthLabel, AsBytes("3"), kDataLabel, three, zero}));
  }
  // 5 + 9 + 1 + 5 + 3 + 1: type label, length label, one digit, data label, image and terminator.
  EXPECT_EQ(BuildSealRecord(three)->size(), 24u);
  EXPECT_EQ(BuildSealRecord({}),
            Concat({kTypeLabel, kPictureLengthLabel, AsBytes("0"), kDataLabel, zero}));

  struct Case {
    std::size_t imageBytes;
    std::optional<std::size_t> recordBytes;
  };
  // The overhead is 20 bytes plus the digits: 21 for 9, 22 for 10 and 25 for 10000. 65510 fills
  // the limit exactly, and one byte more gives no record.
  for (Case c : {Case{9, 21 + 9}, Case{10, 22 + 10}, Case{10000, 25 + 10000}, Case{65510, 65535},
                 Case{65511, std::nullopt}}) {
    SCOPED_TRACE(c.imageBytes);
    std::optional<Bytes> record = BuildSealRecord(Image(c.imageBytes));
    ASSERT_EQ(record.has_value(), c.recordBytes.has_value());
    if (!record) continue;
    EXPECT_EQ(record->size(), *c.recordBytes);
    const std::string digits = std::to_string(c.imageBytes);
    // The digits start at 14, after labels of 5 and 9 bytes.
    EXPECT_EQ(AsText(ByteSpan(*record).subspan(14, digits.size())), digits);
    EXPECT_EQ(ParseSealRecord(*record), Image(c.imageBytes));
  }
}

TEST(SealRecord, RecordsThatDoNotFollowTheLayoutGiveNothing) {
  const Bytes image = {'x', 'y', 'z'};
  struct Case {
    const char* what;
    Bytes record;
  };
  // Each record breaks one rule. "000003" is refused for its six digits although its value would
  // fit, and "4" because only three bytes follow.
  const Case cases[] = {
      {"no length label", Concat({kTypeLabel, AsBytes("3"), kDataLabel, image})},
      {"no data label", Concat({kTypeLabel, kPictureLengthLabel, AsBytes("3"), image})},
      {"no digits", Concat({kTypeLabel, kPictureLengthLabel, kDataLabel, image})},
      {"six digits", Concat({kPictureLengthLabel, AsBytes("000003"), kDataLabel, image})},
      {"a sign", Concat({kPictureLengthLabel, AsBytes("-3"), kDataLabel, image})},
      {"a blank", Concat({kPictureLengthLabel, AsBytes(" 3"), kDataLabel, image})},
      {"longer than what follows", Concat({kPictureLengthLabel, AsBytes("4"), kDataLabel, image})},
      {"empty", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(ParseSealRecord(c.record));
  }
  // What reading relies on is the length label's tail and the data label: the type label is
  // never looked at, and a missing terminator does not matter.
  EXPECT_EQ(ParseSealRecord(Concat({kPictureLengthLabel, AsBytes("3"), kDataLabel, image})), image);
  // The count decides, not the end of the record: the third byte is left out.
  EXPECT_EQ(
      ParseSealRecord(Concat({kTypeLabel, kPictureLengthLabel, AsBytes("2"), kDataLabel, image})),
      (Bytes{'x', 'y'}));
}

TEST(SerialText, StopsAtTheTerminatorAndKeepsAt127Bytes) {
  // The length 13 is given explicitly because a view made from the bare literal would end at the
  // zero: 8 characters, the zero, then 4 more.
  EXPECT_EQ(SerialText(AsBytes(std::string_view("0123abcd\0junk", 13))), "0123abcd");
  EXPECT_EQ(SerialText(AsBytes("")), "");
  const std::string longSerial(200, 'S');
  EXPECT_EQ(SerialText(AsBytes(longSerial)), std::string(127, 'S'));
  // Exactly 127 bytes fit beside the terminator in the 128-byte buffer, so nothing is cut.
  EXPECT_EQ(SerialText(AsBytes(std::string(127, 'T'))), std::string(127, 'T'));
}

}  // namespace
}  // namespace vq::token
