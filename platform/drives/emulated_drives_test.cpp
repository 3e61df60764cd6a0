#include "platform/drives/emulated_drives.h"

#include <gtest/gtest.h>

#include "platform/settings/settings.h"

namespace vq::drives {
namespace {

CommandRecord IdentifyCommand(std::uint8_t drive) {
  CommandRecord c{};
  c[kCommandOffsetCommand] = ID_CMD;
  c[kCommandOffsetDriveNumber] = drive;
  return c;
}

std::uint32_t Capabilities(const VersionRecord& v) {
  return v[4] | (v[5] << 8) | (v[6] << 16) | (static_cast<std::uint32_t>(v[7]) << 24);
}

// The serial field of an answer, bytes as they stand in the record.
std::string WireSerial(const AnswerRecord& a) {
  return std::string(reinterpret_cast<const char*>(&a[36]), 20);
}

TEST(EmulatedDrives, NtDrivesFromSettings) {
  settings::ScopedOverride o(R"(
[drives]
backend = "emulated"
computer_name = "EMUBOX"
[[drives.emulated]]
capabilities = 0x10007
serial = " AB12"
[[drives.emulated]]
present = false
[[drives.emulated]]
capabilities = 6
fail_identify = true
)");
  auto drives = OpenDriveSystem();
  EXPECT_EQ(drives->PlatformId(), VER_PLATFORM_WIN32_NT);
  EXPECT_EQ(drives->ComputerName(), "EMUBOX");
  EXPECT_EQ(drives->OpenSmartVxd(), nullptr);
  EXPECT_EQ(drives->OpenPhysicalDrive(1), nullptr);
  EXPECT_EQ(drives->OpenPhysicalDrive(3), nullptr);

  auto d0 = drives->OpenPhysicalDrive(0);
  ASSERT_NE(d0, nullptr);
  VersionRecord v{};
  ASSERT_TRUE(d0->SmartGetVersion(v));
  EXPECT_EQ(Capabilities(v), 0x10007u);
  AnswerRecord a{};
  ASSERT_TRUE(d0->SmartRcvDriveData(IdentifyCommand(0), a));
  EXPECT_EQ(a[0] | (a[1] << 8), 512);
  std::string wire(20, '\0');
  wire.replace(0, 4, "A 1B");
  wire[5] = '2';
  EXPECT_EQ(WireSerial(a), wire);
  CommandRecord other = IdentifyCommand(0);
  other[kCommandOffsetCommand] = 0xA1;
  EXPECT_FALSE(d0->SmartRcvDriveData(other, a));

  auto d2 = drives->OpenPhysicalDrive(2);
  ASSERT_NE(d2, nullptr);
  ASSERT_TRUE(d2->SmartGetVersion(v));
  EXPECT_EQ(Capabilities(v), 6u);
  EXPECT_FALSE(d2->SmartRcvDriveData(IdentifyCommand(2), a));
}

TEST(EmulatedDrives, NinetyFiveDriverAddressesDrivesByNumber) {
  settings::ScopedOverride o(R"(
[drives]
backend = "emulated"
platform_id = 1
[[drives.emulated]]
present = false
[[drives.emulated]]
capabilities = 3
serial = "SECOND"
)");
  auto drives = OpenDriveSystem();
  EXPECT_EQ(drives->PlatformId(), VER_PLATFORM_WIN32_WINDOWS);
  EXPECT_EQ(drives->OpenPhysicalDrive(1), nullptr);
  auto vxd = drives->OpenSmartVxd();
  ASSERT_NE(vxd, nullptr);
  VersionRecord v{};
  ASSERT_TRUE(vxd->SmartGetVersion(v));
  EXPECT_EQ(Capabilities(v), 3u);
  EXPECT_EQ(v[3], 0x02);  // device map: drive 1 only
  AnswerRecord a{};
  EXPECT_FALSE(vxd->SmartRcvDriveData(IdentifyCommand(0), a));
  EXPECT_FALSE(vxd->SmartRcvDriveData(IdentifyCommand(2), a));
  ASSERT_TRUE(vxd->SmartRcvDriveData(IdentifyCommand(1), a));
  EXPECT_EQ(WireSerial(a).substr(0, 6), "ESOCDN");
}

TEST(EmulatedDrives, BackendChoice) {
  {
    settings::ScopedOverride o(R"(
[drives]
backend = "emulated"
platform_id = 1
)");
    EXPECT_EQ(OpenDriveSystem()->OpenSmartVxd(), nullptr);  // no drive, no driver
    EXPECT_TRUE(OpenDriveSystem()->ComputerName());         // this machine's name
  }
  {
    settings::ScopedOverride o("[drives]\nbackend = \"emulated\"\ncomputer_name = \"\"\n");
    EXPECT_EQ(OpenDriveSystem()->ComputerName(), std::nullopt);
  }
  {
    settings::ScopedOverride o("[drives]\nbackend = \"tape\"\n");
    auto drives = OpenDriveSystem();
    EXPECT_EQ(drives->PlatformId(), 0u);
    EXPECT_EQ(drives->ComputerName(), std::nullopt);
  }
  settings::ScopedOverride o("");
  EXPECT_EQ(OpenDriveSystem()->PlatformId(), VER_PLATFORM_WIN32_NT);
}

}  // namespace
}  // namespace vq::drives
