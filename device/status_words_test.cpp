/*
 * Checks the mapping from the token's status words to status codes against a written copy of its
 * documented table. DocumentedCodes turns that copy into a map from word to code. The test walks
 * all 65536 words through MapStatusWord, then goes back from each listed code through
 * StatusWordForCode.
 */
#include "device/status_words.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

namespace vq::device {
namespace {

// The token's table as its documentation lists it: SW1, then "SW2 -> code" pairs.
const std::pair<int, const char*> kDocumentedTable[] = {
    {0x62, "83 -383; 84 -384"},
    {0x67, "00 -361"},
    {0x6A,
     "78 -309; 80 -351; 82 -333; 83 -334; 84 -335; 85 -336; 86 -337; 87 -338; 88 -339; "
     "89 -340; 90 -341; 92 -342"},
    {0x6D,
     "00 -301; 01 -302; 02 -303; 07 -307; 08 -388; 09 -389; 0A -390; 0B -391; 0C -392; "
     "0D -393; 0E -394; 0F -396; 10 -388; 11 -395; 12 -402; 13 -398; 14 -399; 15 -400; "
     "18 -343; 1A -344; 20 -244; 21 -243; 22 -242; 43 -404"},
    {0x6E, "00 -311; 10 -312; 14 -345; 20 -313; 22 -346"},
    {0x6F, "00 -351"},
};

// Takes two tokens a step: in "83 -383; 84 -384" under 0x62 the first step gives 0x6283 and
// "-383;", whose semicolon is cut. The space after each semicolon is what separates the pairs.
std::map<int, int> DocumentedCodes() {
  std::map<int, int> codes;
  for (const auto& [sw1, pairs] : kDocumentedTable) {
    std::istringstream in(pairs);
    std::string sw2, code;
    while (in >> sw2 >> code) {
      if (code.back() == ';') code.pop_back();
      codes[sw1 << 8 | std::stoi(sw2, nullptr, 16)] = std::stoi(code);
    }
  }
  return codes;
}

TEST(StatusWordsTest, EveryStatusWordMapsAsTheTokenTableSays) {
  const std::map<int, int> documented = DocumentedCodes();
  // A word listed twice would overwrite its first entry and leave fewer than 45.
  ASSERT_EQ(documented.size(), 45u);
  for (int word = 0; word <= 0xFFFF; ++word) {
    int expected = -308;
    if (word == 0x9000) expected = 0;
    if (auto it = documented.find(word); it != documented.end()) expected = it->second;
    const int got = static_cast<int>(MapStatusWord(static_cast<std::uint8_t>(word >> 8),
                                                   static_cast<std::uint8_t>(word & 0xFF)));
    if (got != expected) {
      ADD_FAILURE() << std::hex << "status word " << word << std::dec << " gives " << got
                    << ", expected " << expected;
    }
  }
  EXPECT_EQ(StatusWordTable().size(), documented.size());
  // Messages name a word that gives the code back.
  for (const auto& [word, code] : documented) {
    // Compared by code, not by word, because words can share one: 6D 08 and 6D 10 both give -388.
    std::optional<std::uint16_t> sw = StatusWordForCode(ChannelStatus{code});
    ASSERT_TRUE(sw);
    EXPECT_EQ(static_cast<int>(MapStatusWord(static_cast<std::uint8_t>(*sw >> 8),
                                             static_cast<std::uint8_t>(*sw))),
              code);
  }
  // A code that is not in the table has no word.
  EXPECT_FALSE(StatusWordForCode(ChannelStatus{-252}));
}

}  // namespace
}  // namespace vq::device
