/*
 * Checks disk order, identity conversion, the drive handles and the computer name, mostly without
 * real hardware. A fake DriveIo stands in for open, ioctl and close: tests fill its disk map by
 * node path, and MakeSysfs builds a directory whose names give the drive indexes. The fake also
 * counts opens and closes and records the pass-through commands it accepts, so tests can check
 * that descriptors are released and which command was sent. The last test runs against the real
 * machine.
 */
#include "platform/drives/linux_drives.h"

#include <gtest/gtest.h>
#include <linux/hdreg.h>
#include <scsi/sg.h>

#include <cstring>
#include <fstream>
#include <map>

#include "platform/drives/ata_identify.h"
#include "platform/drives/computer_name.h"
#include "platform/drives/disk_order.h"
#include "tests/testing/fixtures.h"

namespace vq::drives {
namespace {

namespace fs = std::filesystem;

// IDENTIFY data as 256 host-order words, with text fields given in reading order.
struct FakeIdentity {
  std::array<std::uint16_t, 256> words{};
  std::string serial = "  WD-WCC4E1234567";
  std::string model = "FAKE DISK";

  // What the drive sends: little-endian words, text with each word's bytes swapped.
  IdentifyData Wire() const {
    // Word 49 set to 0x0F00 becomes byte 98 = 0x00 and byte 99 = 0x0F. The text fields are put
    // last, over whatever the words held there.
    IdentifyData wire{};
    for (std::size_t w = 0; w < words.size(); ++w) {
      wire[2 * w] = static_cast<std::uint8_t>(words[w] & 0xFF);
      wire[2 * w + 1] = static_cast<std::uint8_t>(words[w] >> 8);
    }
    PutIdentifyText(wire, kIdentifySerialOffset, kIdentifySerialLength, serial, ' ');
    PutIdentifyText(wire, kIdentifyFirmwareOffset, kIdentifyFirmwareLength, "FW01", ' ');
    PutIdentifyText(wire, kIdentifyModelOffset, kIdentifyModelLength, model, ' ');
    return wire;
  }
  // What HDIO_GET_IDENTITY hands back: host-order words, text fields in reading order.
  std::array<std::uint8_t, kIdentifyDataSize> Hdio() const {
    std::array<std::uint8_t, kIdentifyDataSize> out{};
    std::memcpy(out.data(), words.data(), out.size());
    // Fills the field with spaces first, then copies at most its length, so a short text is padded
    // and a long one is cut.
    auto put = [&out](std::size_t offset, std::size_t length, const std::string& text) {
      std::memset(&out[offset], ' ', length);
      std::memcpy(&out[offset], text.data(), std::min(text.size(), length));
    };
    put(kIdentifySerialOffset, kIdentifySerialLength, serial);
    put(kIdentifyFirmwareOffset, kIdentifyFirmwareLength, "FW01");
    put(kIdentifyModelOffset, kIdentifyModelLength, model);
    return out;
  }
};

struct FakeDisk {
  bool opens = true;
  bool hdio = false;
  bool ataPassThrough = false;
  std::uint8_t scsiStatus = 0;  // of the pass-through; 2: CHECK CONDITION
  FakeIdentity identity;
};

class FakeIo final : public DriveIo {
 public:
  std::map<fs::path, FakeDisk> disks;
  std::map<int, fs::path> open;
  int opened = 0;
  int closed = 0;
  std::vector<std::array<std::uint8_t, 16>> cdbs;

  int Open(const fs::path& node) override {
    auto it = disks.find(node);
    if (it == disks.end() || !it->second.opens) return -1;
    ++opened;
    const int fd = 100 + opened;
    open[fd] = node;
    return fd;
  }
  int Ioctl(int fd, unsigned long request, void* arg) override {
    auto it = open.find(fd);
    if (it == open.end()) return -1;
    FakeDisk& disk = disks.at(it->second);
    if (request == HDIO_GET_IDENTITY) {
      if (!disk.hdio) return -1;
      auto hdio = disk.identity.Hdio();
      std::memcpy(arg, hdio.data(), hdio.size());
      return 0;
    }
    if (request == SG_IO) {
      if (!disk.ataPassThrough) return -1;
      auto* hdr = static_cast<sg_io_hdr_t*>(arg);
      // Rejects a header that is not a 16-byte command reading exactly one identify block, so a
      // malformed request shows up as a disk that does not answer.
      if (hdr->interface_id != 'S' || hdr->cmd_len != 16 ||
          hdr->dxfer_direction != SG_DXFER_FROM_DEV || hdr->dxfer_len != kIdentifyDataSize) {
        return -1;
      }
      std::array<std::uint8_t, 16> cdb;
      std::memcpy(cdb.data(), hdr->cmdp, cdb.size());
      cdbs.push_back(cdb);
      hdr->status = disk.scsiStatus;
      // masked_status is the status shifted right by one: CHECK CONDITION, 2, becomes 1.
      hdr->masked_status = static_cast<unsigned char>(disk.scsiStatus >> 1);
      hdr->info = disk.scsiStatus == 0 ? SG_INFO_OK : SG_INFO_CHECK;
      // A CHECK CONDITION still lets the ioctl return 0 and leaves the data buffer untouched, so
      // the caller has to look at the status fields to notice it.
      if (disk.scsiStatus == 0) {
        auto wire = disk.identity.Wire();
        std::memcpy(hdr->dxferp, wire.data(), wire.size());
      }
      return 0;
    }
    return -1;
  }
  void Close(int fd) override {
    ++closed;
    open.erase(fd);
  }
};

// A sysfs block directory with the given whole disks (as SCSI disks) and some entries that are
// not physical drives.
void MakeSysfs(const fs::path& root, const std::vector<std::string>& disks) {
  // Each disk also gets a first partition, such as sda1, which the listing must leave out.
  for (const auto& d : disks) {
    fs::create_directories(root / d / "device");
    std::ofstream(root / d / "device" / "type") << "0\n";
    fs::create_directories(root / (d + "1"));
    std::ofstream(root / (d + "1") / "partition") << "1\n";
  }
  // loop0 has no device directory; sr0 has one, but its type is 5 instead of 0.
  fs::create_directories(root / "loop0");
  fs::create_directories(root / "sr0" / "device");
  std::ofstream(root / "sr0" / "device" / "type") << "5\n";
}

CommandRecord IdentifyCommand(std::uint8_t drive) {
  CommandRecord c{};
  // The two bytes hold 0x0200, low byte first: a 512-byte buffer.
  c[kCommandOffsetBufferSize] = 0x00;
  c[kCommandOffsetBufferSize + 1] = 0x02;
  c[kCommandOffsetSectorCount] = 1;
  c[kCommandOffsetSectorNumber] = 1;
  // Odd drive numbers select the second device of a pair through bit 4 of this register.
  c[kCommandOffsetDriveHead] = (drive & 1) ? 0xB0 : 0xA0;
  c[kCommandOffsetCommand] = ID_CMD;
  c[kCommandOffsetDriveNumber] = drive;
  return c;
}

std::string SerialInReadingOrder(const AnswerRecord& a) {
  std::string s(reinterpret_cast<const char*>(&a[kAnswerOffsetData + kIdentifySerialOffset]),
                kIdentifySerialLength);
  // Swaps each byte pair back: the wire order "DW" reads "WD".
  for (std::size_t i = 0; i + 1 < s.size(); i += 2) std::swap(s[i], s[i + 1]);
  return s;
}

TEST(DiskOrder, WholeDisksOnlyShorterNamesFirst) {
  testing::TempDir dir;
  const auto root = dir / "block";
  MakeSysfs(root, {"sdb", "sdaa", "sda", "nvme0n1", "vda"});
  fs::create_directories(root / "nvme0n1" / "device");
  fs::remove(root / "nvme0n1" / "device" / "type");  // NVMe has no SCSI type
  fs::create_directories(root / "dm-0");
  // Length decides before the alphabet: vda comes before sdaa, and the seven characters of nvme0n1
  // put it last. dm-0, having no device directory, is absent.
  EXPECT_EQ(ListWholeDisks(root),
            (std::vector<std::string>{"sda", "sdb", "vda", "sdaa", "nvme0n1"}));
  EXPECT_TRUE(ListWholeDisks(dir / "missing").empty());
}

TEST(AtaIdentify, HdioIdentityBecomesTheWireForm) {
  FakeIdentity id;
  id.words[0] = 0x0040;
  id.words[49] = 0x0F00;
  id.words[83] = 0x7400;
  const auto wire = WireFormFromHdioIdentity(id.Hdio());
  EXPECT_EQ(wire, id.Wire());
  // The serial field on the wire: second character first.
  EXPECT_EQ(wire[kIdentifySerialOffset], ' ');
  EXPECT_EQ(wire[kIdentifySerialOffset + 2], 'D');
  EXPECT_EQ(wire[kIdentifySerialOffset + 3], 'W');
  EXPECT_EQ(wire[98], 0x00);
  EXPECT_EQ(wire[99], 0x0F);
}

TEST(AtaIdentify, PassThroughCdbAsksOneBlockOfIdentifyData) {
  const std::array<std::uint8_t, 16> expected = {0x85, 0x08, 0x0E, 0, 0, 0, 1,    0,
                                                 0,    0,    0,    0, 0, 0, 0xEC, 0};
  EXPECT_EQ(AtaPassThroughIdentifyCdb(), expected);
}

class LinuxDrivesTest : public ::testing::Test {
 protected:
  void SetUp() override { MakeSysfs(dir_ / "block", {"sda", "sdb", "sdc"}); }
  // Disks sda, sdb and sdc take indexes 0, 1 and 2; their nodes are looked up under /dev in the
  // fake, not on the machine.
  std::unique_ptr<DriveSystem> Drives() { return MakeLinuxDrives({dir_ / "block", "/dev", io_}); }
  testing::TempDir dir_;
  std::shared_ptr<FakeIo> io_ = std::make_shared<FakeIo>();
};

TEST_F(LinuxDrivesTest, AnswersIdentifyThroughEitherRoute) {
  FakeDisk hdio;
  hdio.hdio = true;
  hdio.identity.serial = "HDIO-SERIAL-1";
  FakeDisk sg;
  sg.ataPassThrough = true;
  sg.identity.serial = " SG-SERIAL-22 ";
  io_->disks["/dev/sda"] = hdio;
  io_->disks["/dev/sdb"] = sg;
  auto drives = Drives();
  EXPECT_EQ(drives->PlatformId(), VER_PLATFORM_WIN32_NT);
  EXPECT_EQ(drives->OpenSmartVxd(), nullptr);

  struct Case {
    unsigned drive;
    std::string serial;
  };
  // Both serials are padded to the 20 characters of the field; the second keeps its leading space,
  // since nothing trims it.
  for (const Case& c : {Case{0, "HDIO-SERIAL-1       "}, Case{1, " SG-SERIAL-22       "}}) {
    SCOPED_TRACE(c.drive);
    auto h = drives->OpenPhysicalDrive(c.drive);
    ASSERT_NE(h, nullptr);
    VersionRecord v{};
    ASSERT_TRUE(h->SmartGetVersion(v));
    // The identify, ATAPI identify and SMART bits: 1 | 2 | 4.
    EXPECT_EQ(v[kVersionOffsetCapabilities], 7);
    EXPECT_EQ(v[kVersionOffsetDeviceMap], 1u << c.drive);
    AnswerRecord a{};
    ASSERT_TRUE(h->SmartRcvDriveData(IdentifyCommand(static_cast<std::uint8_t>(c.drive)), a));
    EXPECT_EQ(a[kAnswerOffsetBufferSize], 0x00);
    EXPECT_EQ(a[kAnswerOffsetBufferSize + 1], 0x02);
    EXPECT_EQ(SerialInReadingOrder(a), c.serial);
    CommandRecord smart = IdentifyCommand(0);
    smart[kCommandOffsetCommand] = 0xB0;  // SMART: not served
    EXPECT_FALSE(h->SmartRcvDriveData(smart, a));
  }
  // The last drive asked was sdb, which answers by pass-through only.
  ASSERT_FALSE(io_->cdbs.empty());
  EXPECT_EQ(io_->cdbs.back(), AtaPassThroughIdentifyCdb());
  // Each handle is dropped at the end of its loop round, so every descriptor must be closed by
  // now.
  EXPECT_EQ(io_->opened, io_->closed);
}

TEST_F(LinuxDrivesTest, DiskThatCannotBeAskedIsNotOpened) {
  FakeDisk noNode;
  noNode.opens = false;
  noNode.hdio = true;
  FakeDisk mute;  // opens, answers neither request
  FakeDisk checkCondition;
  checkCondition.ataPassThrough = true;
  checkCondition.scsiStatus = 2;
  io_->disks["/dev/sda"] = noNode;
  io_->disks["/dev/sdb"] = mute;
  io_->disks["/dev/sdc"] = checkCondition;
  auto drives = Drives();
  // Indexes 3 and 4 lie past the three disks. The first three fail in different ways: the node
  // does not open, neither route answers, or the pass-through ends in CHECK CONDITION.
  for (unsigned d = 0; d < 5; ++d) {
    SCOPED_TRACE(d);
    EXPECT_EQ(drives->OpenPhysicalDrive(d), nullptr);
  }
  // Only sdb and sdc got as far as an open descriptor, and both must be closed after the failed
  // probe.
  EXPECT_EQ(io_->opened, 2);
  EXPECT_EQ(io_->closed, 2);
}

TEST(ComputerName, NetBiosFormOfTheHostName) {
  struct Case {
    std::string host;
    std::optional<std::string> name;
  };
  // The name ends at the first dot, is raised to upper case and is cut to 15 characters; nothing
  // in front of the dot means no name.
  const Case cases[] = {
      {"build-box.example.org", "BUILD-BOX"},
      {"MixedCase", "MIXEDCASE"},
      {"averyveryverylonghostname", "AVERYVERYVERYLO"},
      {".example", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(NetBiosName(c.host), c.name);
  }
  auto local = LocalComputerName();
  ASSERT_TRUE(local);
  EXPECT_LE(local->size(), kMaxComputerNameLength);
}

TEST(LinuxDrives, RealMachineAnswersWithoutFailing) {
  auto drives = MakeLinuxDrives();
  for (unsigned d = 0; d < 4; ++d) {
    // A machine without readable disks passes this loop too: only a drive that opens is checked.
    if (auto h = drives->OpenPhysicalDrive(d)) {
      VersionRecord v{};
      EXPECT_TRUE(h->SmartGetVersion(v));
    }
  }
  EXPECT_TRUE(drives->ComputerName());
}

}  // namespace
}  // namespace vq::drives
