#include "platform/disk/linux_disks.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <scsi/sg.h>

#include <climits>
#include <cstring>
#include <fstream>

#include "platform/disk/sense_data.h"
#include "platform/disk/sg_io_request.h"
#include "tests/testing/fixtures.h"

namespace vq::disk {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// The bytes a request moved when the device completed it with GOOD; nothing otherwise.
std::optional<std::size_t> Transferred(const RequestResult& r) {
  if (!r || !r->good()) return std::nullopt;
  return r->transferred;
}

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
  EXPECT_EQ(Transferred(disk->PassThrough({cdb, DataDirection::In, {}, 60})), 0u);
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
                                   const std::function<int(sg_io_hdr*)>& answer) {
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
  EXPECT_EQ(Transferred(disk->PassThrough({inquiry, DataDirection::In, buffer, 60})), 32u);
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
  EXPECT_EQ(Transferred(disk->PassThrough({frame, DataDirection::Out, digest, 600})), 16u);
  EXPECT_EQ(seen.header.dxfer_direction, SG_DXFER_TO_DEV);
  EXPECT_EQ(seen.dataOut, Bytes(digest.begin(), digest.end()));
  EXPECT_EQ(seen.header.timeout, 600000u);

  EXPECT_EQ(Transferred(disk->PassThrough({frame, DataDirection::Out, {}, 600})), 0u);
  EXPECT_EQ(seen.header.dxfer_direction, SG_DXFER_NONE);
  EXPECT_EQ(seen.header.dxferp, nullptr);
  EXPECT_EQ(seen.header.dxfer_len, 0u);

  // A timeout too long for milliseconds in 32 bits waits as long as the kernel can.
  EXPECT_EQ(Transferred(disk->PassThrough({frame, DataDirection::Out, {}, 0xFFFFFFFFu})), 0u);
  EXPECT_EQ(seen.header.timeout, UINT_MAX);
}

TEST(SgIoRequestTest, CdbLengthsFromOneToSixteen) {
  TempDir t;
  Seen seen;
  auto disk = FakeDisk(t, seen, [](sg_io_hdr*) { return 0; });
  Bytes sixteen(16, 0xFE);
  EXPECT_TRUE(disk->PassThrough({sixteen, DataDirection::In, {}, 600}).ok());
  EXPECT_EQ(seen.header.cmd_len, 16);
  EXPECT_EQ(seen.cdb, sixteen);
  const int callsBefore = seen.calls;
  Bytes seventeen(17, 0xFE);
  EXPECT_FALSE(disk->PassThrough({seventeen, DataDirection::In, {}, 600}).ok());
  EXPECT_FALSE(disk->PassThrough({{}, DataDirection::In, {}, 600}).ok());
  EXPECT_EQ(seen.calls, callsBefore) << "a CDB that does not fit must not reach the device";
}

TEST(SgIoRequestTest, AnswersOfTheDriver) {
  struct Case {
    const char* name;
    int ioctlResult;
    unsigned char status;  // SCSI status
    unsigned short hostStatus, driverStatus;
    int resid;
    Bytes sense;  // as the kernel wrote it (sb_len_wr bytes)
    bool completed;
    std::size_t transferred;
    std::optional<SenseCode> expectedSense;
  };
  // Fixed-format sense: NOT READY, logical unit communication failure, as the kernel's SCSI
  // target sends it for a command its handler did not answer in time.
  Bytes fixed(18, 0);
  fixed[0] = 0x70;
  fixed[2] = 0x02;
  fixed[7] = 10;
  fixed[12] = 0x08;
  const Bytes descriptor = {0x72, 0x05, 0x24, 0x00, 0, 0, 0, 0};
  const Case cases[] = {
      {"all well", 0, 0, 0, 0, 0, {}, true, 64, std::nullopt},
      {"short transfer", 0, 0, 0, 0, 60, {}, true, 4, std::nullopt},
      {"residue beyond the length", 0, 0, 0, 0, 1000, {}, true, 0, std::nullopt},
      {"negative residue", 0, 0, 0, 0, -5, {}, true, 64, std::nullopt},
      {"ioctl refused (EPERM without CAP_SYS_RAWIO)", -1, 0, 0, 0, 0, {}, false, 0, std::nullopt},
      {"CHECK CONDITION, fixed sense", 0, 0x02, 0, 0x08, 64, fixed, true, 0, SenseCode{2, 8, 0}},
      {"CHECK CONDITION, descriptor sense", 0, 0x02, 0, 0x08, 0, descriptor, true, 64,
       SenseCode{5, 0x24, 0}},
      {"BUSY without sense", 0, 0x08, 0, 0, 64, {}, true, 0, std::nullopt},
      {"host: no connection", 0, 0, 0x01, 0, 0, {}, false, 0, std::nullopt},
      {"host: timeout", 0, 0, 0x03, 0, 0, {}, false, 0, std::nullopt},
      {"driver: timeout", 0, 0, 0, 0x06, 0, {}, false, 0, std::nullopt},
      {"driver: error with sense", 0, 0x02, 0, 0x0C, 0, fixed, false, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sg_io_hdr_t h{};
    h.dxfer_len = 64;
    h.status = c.status;
    h.host_status = c.hostStatus;
    h.driver_status = c.driverStatus;
    h.resid = c.resid;
    std::array<std::uint8_t, kSenseLength> sense{};
    std::copy(c.sense.begin(), c.sense.end(), sense.begin());
    h.sb_len_wr = static_cast<unsigned char>(c.sense.size());
    RequestResult r = SgIoOutcome(c.ioctlResult, h, sense);
    ASSERT_EQ(r.ok(), c.completed);
    if (!r) continue;
    EXPECT_EQ(r->transferred, c.transferred);
    EXPECT_EQ(r->scsiStatus, c.status);
    EXPECT_EQ(r->good(), c.status == 0);
    EXPECT_EQ(r->sense, c.expectedSense);
  }
}

TEST(SenseDataTest, KeyAndAdditionalCodesOfBothFormats) {
  struct Case {
    const char* name;
    Bytes sense;
    std::optional<SenseCode> expected;
  };
  const Case cases[] = {
      {"fixed, current",
       {0x70, 0, 0x06, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x29, 0x00},
       SenseCode{6, 0x29, 0}},
      {"fixed, deferred, valid bit",
       {0xF1, 0, 0x23, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x04, 0x01},
       SenseCode{3, 0x04, 1}},
      {"fixed, cut before ASC", {0x70, 0, 0x02}, SenseCode{2, 0, 0}},
      {"descriptor", {0x72, 0x0B, 0x44, 0x00}, SenseCode{0x0B, 0x44, 0}},
      {"descriptor, too short", {0x72, 0x0B, 0x44}, std::nullopt},
      {"unknown response code", {0x7F, 0, 0x02, 0}, std::nullopt},
      {"nothing", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ParseSense(c.sense), c.expected);
  }
}

}  // namespace
}  // namespace vq::disk
