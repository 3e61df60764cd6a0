#include "platform/disk/raw_io_right.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace vq::disk {
namespace {

// The kernel's own account of the effective capabilities, read another way than capget.
TEST(RawIoRightTest, AgreesWithTheEffectiveSetTheKernelReports) {
  std::ifstream status("/proc/self/status");
  std::string line;
  std::optional<unsigned long long> effective;
  while (std::getline(status, line))
    if (line.rfind("CapEff:", 0) == 0) effective = std::stoull(line.substr(7), nullptr, 16);
  if (!effective) GTEST_SKIP() << "no CapEff line in /proc/self/status";
  constexpr int kCapSysRawio = 17;
  EXPECT_EQ(HasRawIoRight(), ((*effective >> kCapSysRawio) & 1) != 0);
}

}  // namespace
}  // namespace vq::disk
