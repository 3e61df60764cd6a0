#include "platform/disk/linux_disks.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <scsi/sg.h>

#include <climits>
#include <cstring>
#include <fstream>

#include "platform/disk/sg_io_request.h"
#include "tests/support/fixtures.h"

namespace vq::disk {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

struct BlockEntry {
  std::string name;
  bool backedByDevice = true;
  int peripheralType = -1;  // -1: no type attribute, as NVMe has none
  bool partition = false;
};

// A /sys/class/block directory as the kernel lays it out, as far as the listing looks at it.
void MakeSysfs(const fs::path& root, const std::vector<BlockEntry>& entries) {
  for (const BlockEntry& e : entries) {
    const fs::path dir = root / e.name;
    fs::create_directories(dir);
    if (e.backedByDevice) fs::create_directories(dir / "device");
    if (e.peripheralType >= 0) std::ofstream(dir / "device" / "type") << e.peripheralType << "\n";
    if (e.partition) std::ofstream(dir / "partition") << "1\n";
  }
}

TEST(LinuxDisksTest, ListsPresentWholeDisksShorterNamesFirst) {
  TempDir t;
  MakeSysfs(t / "block", {{"sdb", true, 0},
                          {"sda", true, 0},
                          {"sda1", true, -1, true},
                          {"loop0", false},
                          {"zram0", false},
                          {"dm-0", false},
                          {"sr0", true, 5},
                          {"nvme0n1", true},
                          {"sdaa", true, 0},
                          {"nvme0n1p1", true, -1, true}});
  LinuxDisks disks(t / "block", t / "dev");
  EXPECT_EQ(disks.DiskNames(), (std::vector<std::string>{"sda", "sdb", "sdaa", "nvme0n1"}));
  EXPECT_EQ(disks.Count(), 4);
  EXPECT_EQ(disks.DevicePath(0), (t / "dev" / "sda").string());
  EXPECT_EQ(disks.DevicePath(3), (t / "dev" / "nvme0n1").string());
  EXPECT_FALSE(disks.DevicePath(4));
  EXPECT_FALSE(disks.DevicePath(-1));

  // Every call looks again: an index means the order at the moment of the call.
  fs::remove_all(t / "block" / "sda");
  MakeSysfs(t / "block", {{"sdc", true, 0}});
  EXPECT_EQ(disks.Count(), 4);
  EXPECT_EQ(disks.DevicePath(0), (t / "dev" / "sdb").string());
  EXPECT_EQ(disks.DevicePath(1), (t / "dev" / "sdc").string());
}

TEST(LinuxDisksTest, NoSysfsDirectoryMeansNoDisks) {
  TempDir t;
  LinuxDisks disks(t / "missing", t / "dev");
  EXPECT_EQ(disks.Count(), 0);
  EXPECT_FALSE(disks.DevicePath(0));
}

TEST(LinuxDisksTest, OpensTheDeviceForReadingAndWriting) {
  TempDir t;
  fs::create_directories(t / "dev");
  std::ofstream(t / "dev" / "sda") << "";
  int accessMode = -1;
  LinuxDisks disks(t / "block", t / "dev", [&](int fd, sg_io_hdr*) {
    accessMode = ::fcntl(fd, F_GETFL) & O_ACCMODE;
    return 0;
  });
  std::unique_ptr<OpenDisk> disk = disks.Open((t / "dev" / "sda").string());
  ASSERT_NE(disk, nullptr);
  const std::uint8_t cdb[] = {0x00, 0, 0, 0, 0, 0};
  EXPECT_EQ(disk->PassThrough({cdb, DataDirection::In, {}, 60}), 0u);
  EXPECT_EQ(accessMode, O_RDWR);
  EXPECT_EQ(disks.Open((t / "dev" / "sdz").string()), nullptr);
}

// What the fake ioctl saw of one request, copied while the request's buffers were alive.
struct Seen {
  sg_io_hdr_t header{};
  Bytes cdb;
  Bytes dataOut;
  int calls = 0;
};

// The open disk keeps its own copy of the ioctl function, so the set may go.
std::unique_ptr<OpenDisk> FakeDisk(const TempDir& t, Seen& seen,
                                   std::function<int(sg_io_hdr*)> answer) {
  fs::create_directories(t / "dev");
  std::ofstream(t / "dev" / "sda") << "";
  LinuxDisks disks(t / "block", t / "dev", [&seen, answer](int, sg_io_hdr* h) {
    ++seen.calls;
    seen.header = *h;
    seen.cdb.assign(h->cmdp, h->cmdp + h->cmd_len);
    if (h->dxfer_direction == SG_DXFER_TO_DEV) {
      const auto* p = static_cast<const std::uint8_t*>(h->dxferp);
      seen.dataOut.assign(p, p + h->dxfer_len);
    }
    return answer(h);
  });
  return disks.Open((t / "dev" / "sda").string());
}

TEST(SgIoRequestTest, DataInRequestAsTheKernelExpectsIt) {
  TempDir t;
  Seen seen;
  auto disk = FakeDisk(t, seen, [](sg_io_hdr* h) {
    std::memset(h->dxferp, 0xAB, h->dxfer_len - 4);
    h->resid = 4;
    return 0;
  });
  ASSERT_NE(disk, nullptr);
  const std::uint8_t inquiry[] = {0x12, 0, 0, 0, 36, 0};
  std::array<std::uint8_t, 36> buffer{};
  EXPECT_EQ(disk->PassThrough({inquiry, DataDirection::In, buffer, 60}), 32u);
  EXPECT_EQ(seen.header.interface_id, 'S');
  EXPECT_EQ(seen.header.dxfer_direction, SG_DXFER_FROM_DEV);
  EXPECT_EQ(seen.header.cmd_len, 6);
  EXPECT_EQ(seen.cdb, Bytes(std::begin(inquiry), std::end(inquiry)));
  EXPECT_EQ(seen.header.mx_sb_len, 24);
  EXPECT_NE(seen.header.sbp, nullptr);
  EXPECT_EQ(seen.header.dxfer_len, 36u);
  EXPECT_EQ(seen.header.dxferp, buffer.data());
  EXPECT_EQ(seen.header.timeout, 60000u);
  EXPECT_EQ(seen.header.iovec_count, 0);
  EXPECT_EQ(buffer[0], 0xAB);
  EXPECT_EQ(buffer[31], 0xAB);
  EXPECT_EQ(buffer[32], 0x00);
}

TEST(SgIoRequestTest, DataOutAndNoDataRequests) {
  TempDir t;
  Seen seen;
  auto disk = FakeDisk(t, seen, [](sg_io_hdr*) { return 0; });
  const std::uint8_t frame[] = {0xFE, 0x00, 0x82, 0x14, 0x01, 0x00};
  std::array<std::uint8_t, 16> digest{};
  for (std::size_t i = 0; i < digest.size(); ++i) digest[i] = static_cast<std::uint8_t>(i);
  EXPECT_EQ(disk->PassThrough({frame, DataDirection::Out, digest, 600}), 16u);
  EXPECT_EQ(seen.header.dxfer_direction, SG_DXFER_TO_DEV);
  EXPECT_EQ(seen.dataOut, Bytes(digest.begin(), digest.end()));
  EXPECT_EQ(seen.header.timeout, 600000u);

  EXPECT_EQ(disk->PassThrough({frame, DataDirection::Out, {}, 600}), 0u);
  EXPECT_EQ(seen.header.dxfer_direction, SG_DXFER_NONE);
  EXPECT_EQ(seen.header.dxferp, nullptr);
  EXPECT_EQ(seen.header.dxfer_len, 0u);

  // A timeout too long for milliseconds in 32 bits waits as long as the kernel can.
  EXPECT_EQ(disk->PassThrough({frame, DataDirection::Out, {}, 0xFFFFFFFFu}), 0u);
  EXPECT_EQ(seen.header.timeout, UINT_MAX);
}

TEST(SgIoRequestTest, CdbLengthsFromOneToSixteen) {
  TempDir t;
  Seen seen;
  auto disk = FakeDisk(t, seen, [](sg_io_hdr*) { return 0; });
  Bytes sixteen(16, 0xFE);
  EXPECT_TRUE(disk->PassThrough({sixteen, DataDirection::In, {}, 600}));
  EXPECT_EQ(seen.header.cmd_len, 16);
  EXPECT_EQ(seen.cdb, sixteen);
  const int callsBefore = seen.calls;
  Bytes seventeen(17, 0xFE);
  EXPECT_FALSE(disk->PassThrough({seventeen, DataDirection::In, {}, 600}));
  EXPECT_FALSE(disk->PassThrough({{}, DataDirection::In, {}, 600}));
  EXPECT_EQ(seen.calls, callsBefore) << "a CDB that does not fit must not reach the device";
}

TEST(SgIoRequestTest, AnswersOfTheDriver) {
  struct Case {
    const char* name;
    int ioctlResult;
    unsigned char status;  // SCSI status
    unsigned short hostStatus, driverStatus;
    int resid;
    std::optional<std::size_t> expected;
  };
  const Case cases[] = {
      {"all well", 0, 0, 0, 0, 0, 64},
      {"short transfer", 0, 0, 0, 0, 60, 4},
      {"residue beyond the length", 0, 0, 0, 0, 1000, 0},
      {"negative residue", 0, 0, 0, 0, -5, 64},
      {"ioctl refused (EPERM without CAP_SYS_RAWIO)", -1, 0, 0, 0, 0, std::nullopt},
      {"CHECK CONDITION with sense is the device's answer", 0, 0x02, 0, 0x08, 64, 0},
      {"host: no connection", 0, 0, 0x01, 0, 0, std::nullopt},
      {"host: timeout", 0, 0, 0x03, 0, 0, std::nullopt},
      {"driver: timeout", 0, 0, 0, 0x06, 0, std::nullopt},
      {"driver: error with sense", 0, 0x02, 0, 0x0C, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sg_io_hdr_t h{};
    h.dxfer_len = 64;
    h.status = c.status;
    h.host_status = c.hostStatus;
    h.driver_status = c.driverStatus;
    h.resid = c.resid;
    EXPECT_EQ(SgIoOutcome(c.ioctlResult, h), c.expected);
  }
}

}  // namespace
}  // namespace vq::disk
