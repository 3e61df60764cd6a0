// The prefix that every Windows test of this program shares (made once per run; Wine takes seconds
// to make one), with the module registered by regsvr32.
#pragma once

#include <gtest/gtest.h>

#include "tests/windows/wine_prefix.h"

namespace vq::testing {

// The module's settings under Wine: UTF-8 as the local code page, scripted answers instead of
// message boxes, emulated drives and devices.
inline constexpr const char* kWineSettings = R"(codepage = "UTF-8"
[dialog]
mode = "scripted"
answers = ["yes", "yes", "yes", "yes", "yes", "yes", "yes", "yes"]
[drives]
backend = "emulated"
computer_name = "WINEHOST"
platform_id = 2
[[drives.emulated]]
present = true
capabilities = 7
serial = "WINE-DRIVE-0001"
[device]
backend = "emulated"
)";

// libcrypto of the Windows build (scripts/build-windows-openssl.sh), which the settings name.
std::filesystem::path WindowsAlgorithmLibrary();

WinePrefix& SharedWine();

// Registers the module with regsvr32 (again); fails the test when that does not work.
void RegisterModule(WinePrefix& wine);

class WineTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(SharedWine().ready()) << SharedWine().setupLog(); }
  WinePrefix& wine() { return SharedWine(); }
};

}  // namespace vq::testing
