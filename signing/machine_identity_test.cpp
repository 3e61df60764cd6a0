/*
 * Runs the machine identity against emulated drives: a case's drives, platform id and computer
 * name are written out as settings text, installed by a scoped override and read back through
 * GetMachineIdentity or ReadDiskSerial. The override has to be alive while the identity is asked,
 * because the drives are looked up at each call. The buffer tests then vary the room offered, to
 * tell a refusal from a cut result. SwapBytePairs is tested on plain strings and needs no
 * settings.
 */
#include "signing/machine_identity.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "platform/settings/settings.h"

namespace vq::signing {
namespace {

// One [[drives.emulated]] entry.
struct Drive {
  std::string serial;
  // In the cases below 7 and 1 let a drive be identified and 6 does not, so the lowest bit decides
  // that. 7 leads to drives 0 and 1 being asked, 1 to all four.
  int capabilities = 7;
  bool present = true;
  bool failIdentify = false;
};

// The [drives] keys must come before the first [[drives.emulated]] header, since in TOML a later
// key would belong to that drive's entry. Values go between the quotes unescaped, so a serial or
// name must hold no quote or backslash.
std::string DriveSettings(int platformId, const std::vector<Drive>& drives,
                          const std::string& computerName = "EMU-HOST") {
  std::string toml =
      "[drives]\nbackend = \"emulated\"\nplatform_id = " + std::to_string(platformId) +
      "\ncomputer_name = \"" + computerName + "\"\n";
  for (const auto& d : drives) {
    toml += "[[drives.emulated]]\nserial = \"" + d.serial +
            "\"\ncapabilities = " + std::to_string(d.capabilities) +
            "\npresent = " + (d.present ? "true" : "false") +
            "\nfail_identify = " + (d.failIdentify ? "true" : "false") + "\n";
  }
  return toml;
}

// `room` may be at most 100, the size of the buffer behind the span. No value means that the call
// answered false, which keeps a failure apart from an empty identity.
std::optional<std::string> Identity(std::size_t room = 100) {
  std::array<char, 100> buf{};
  if (!GetMachineIdentity(std::span(buf).first(room))) return std::nullopt;
  return std::string(buf.data());
}

TEST(MachineIdentity, DrivesAskedAndTheIdentityTheyGive) {
  struct Case {
    const char* what;
    int platformId;
    std::vector<Drive> drives;
    std::string identity;
  };
  // "EMU-HOST" as the wanted identity means that the disk path as a whole gave nothing, even where
  // an earlier drive had answered with "S0".
  const Case cases[] = {
      {"capability 7 asks drives 0 and 1; drive 1 wins", 2, {{"S0"}, {"S1"}, {"S2"}, {"S3"}}, "S1"},
      {"drives 2 and 3 are not asked, so their failure does not count",
       2,
       {{"S0"}, {"S1"}, {"S2", 7, true, true}, {"S3", 7, true, true}},
       "S1"},
      {"capability 1 asks all four", 2, {{"S0", 1}, {"S1", 1}, {"S2", 1}, {"S3", 1}}, "S3"},
      {"a drive that cannot be opened is passed over", 2, {{"S0"}, {"S1", 7, false}}, "S0"},
      {"a drive without the identify capability ends the disk path",
       2,
       {{"S0"}, {"S1", 6}},
       "EMU-HOST"},
      {"a failing identify fails the disk path", 2, {{"S0", 7, true, true}, {"S1"}}, "EMU-HOST"},
      {"an all-zero field overwrites the earlier drive's", 2, {{"S0"}, {""}}, "EMU-HOST"},
      {"blanks are kept", 2, {{"  WD-WMC 123  "}}, "  WD-WMC 123  "},
      {"twenty characters at most", 2, {{"ABCDEFGHIJKLMNOPQRSTUVWXYZ"}}, "ABCDEFGHIJKLMNOPQRST"},
      {"no drives", 2, {}, "EMU-HOST"},
      {"9x: one driver, capability 7 asks drives 0 and 1", 1, {{"S0"}, {"S1"}, {"S2"}}, "S1"},
      {"9x: drive 1 is asked although it is not there", 1, {{"S0"}, {"S1", 7, false}}, "EMU-HOST"},
      {"9x: the driver's capability word lacks identify", 1, {{"S0", 6}, {"S1"}}, "EMU-HOST"},
      {"an unknown platform has no disk path", 3, {{"S0"}}, "EMU-HOST"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    settings::ScopedOverride o(DriveSettings(c.platformId, c.drives));
    EXPECT_EQ(Identity(), c.identity);
    EXPECT_EQ(Identity(), c.identity);  // nothing cached, nothing changed
  }
}

TEST(MachineIdentity, SerialIsTwentyOneBytes) {
  settings::ScopedOverride o(DriveSettings(2, {{"SER"}}));
  std::array<char, 30> buf;
  // The fill tells written zeros from untouched bytes: "SER" and 18 zeros make 21 bytes, so index
  // 21 is the first that must still be 'x'.
  buf.fill('x');
  ASSERT_TRUE(ReadDiskSerial(buf));
  EXPECT_EQ(std::string(buf.data(), 21), std::string("SER") + std::string(18, '\0'));
  EXPECT_EQ(buf[21], 'x');
  EXPECT_FALSE(ReadDiskSerial(std::span(buf).first(20)));
}

TEST(MachineIdentity, FailsRatherThanOverrunOrHandBackNothing) {
  {
    settings::ScopedOverride o(DriveSettings(2, {}, ""));
    EXPECT_EQ(Identity(), std::nullopt);  // no serial and no computer name
  }
  {
    settings::ScopedOverride o(DriveSettings(2, {}, "EMU-HOST"));
    EXPECT_EQ(Identity(0), std::nullopt);
    EXPECT_EQ(Identity(8), std::nullopt);  // the name and its terminator need 9
    EXPECT_EQ(Identity(9), "EMU-HOST");
  }
  {
    settings::ScopedOverride o(DriveSettings(2, {{"S0"}}));
    // A serial needs its full 21 bytes although "S0" would fit in 3. With 20 the call fails and
    // does not turn to the computer name, which would fit in 9.
    EXPECT_EQ(Identity(20), std::nullopt);
    EXPECT_EQ(Identity(21), "S0");
  }
  {
    settings::ScopedOverride o(DriveSettings(2, {}, std::string(150, 'N')));
    EXPECT_EQ(Identity(), std::nullopt);
  }
}

TEST(MachineIdentity, ThisMachineHasOne) {
  settings::ScopedOverride o("");
  // The value depends on the computer, so only its presence and its repetition can be checked.
  auto first = Identity();
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->empty());
  EXPECT_EQ(Identity(), first);
}

TEST(SwapBytePairs, ExchangesTheBytesOfEveryWord) {
  struct Case {
    std::string in, out;
  };
  for (const Case& c : {Case{"", ""}, Case{"ab", "ba"}, Case{"abcd", "badc"}, Case{"abc", "bac"}}) {
    SCOPED_TRACE(c.in);
    std::string s = c.in;
    SwapBytePairs(std::span(reinterpret_cast<std::uint8_t*>(s.data()), s.size()));
    EXPECT_EQ(s, c.out);
  }
}

}  // namespace
}  // namespace vq::signing
