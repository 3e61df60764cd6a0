/*
 * Checks token discovery and the disk transport against scripted disks, from matching an INQUIRY
 * answer, through the search over all disks, to single pass-through commands. A scripted device
 * records its opens and requests, and its fields and callbacks decide what a request gets back.
 * The tests therefore compare both the returned outcome and the record: an empty request list is
 * the proof that a command was refused before any I/O.
 */
#include <gtest/gtest.h>

#include "device/channel/disk_transport.h"
#include "device/channel/find_tokens.h"
#include "device/channel/testing/channel_outcomes.h"
#include "device/channel/testing/scripted_disks.h"
#include "device/channel/token_identity.h"

namespace vq::device {
namespace {

using testing::H;
using testing::InquiryWith;
using testing::ScriptedDisks;

const disk::IdentityTags kTags{"BELM", "VELN"};

// The vendor field has 8 characters and the product field 16, and each tag is compared with the
// last four of its field.
TEST(TokenIdentityTest, TheLastFourCharactersOfVendorAndProductName) {
  struct Case {
    std::string vendor, product;
    disk::IdentityTags tags;
    bool token;
  };
  // The position is fixed by the field, not by the text in it: "USB BE" and two zeros leave "BE"
  // at bytes 4 and 5, which the tag "BE" matches, and the N after the zero in the product is
  // ignored. The rows with @ and [ use characters that lie 0x20 below ` and {, as capitals do
  // below small letters, so folding by that bit alone would wrongly accept them.
  const Case cases[] = {
      {"USB BELM", "USB Token   VELN", kTags, true},
      {"USB belm", "USB Token   veln", kTags, true},      // letter case does not matter
      {"XYZ BeLm", "anything at allVELN", kTags, false},  // product cut at 16: ...allV
      {"BELM    ", "VELN            ", kTags, false},     // the texts at other positions
      {"USB BELM", "USB Token   VEL ", kTags, false},
      {std::string("USB BEL\0", 8), "USB Token   VELN", kTags, false},  // a zero ends it early...
      {std::string("USB BE\0\0", 8),
       std::string("USB Token   VE\0N", 16),
       {"BE", "VE"},
       true},  // ...and short tags then match it
      {"USB BELM", "USB Token   VELN", {"BELMX", "VELN"}, false},  // both must end together
      {"USB @ELM", "USB Token   VELN", {"`ELM", "VELN"}, false},   // only A-Z fold
      {"USB [ELM", "USB Token   VELN", {"{ELM", "VELN"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vendor + "|" + c.product);
    EXPECT_EQ(IsTokenIdentity(InquiryWith(c.vendor, c.product), c.tags), c.token);
  }
}

TEST(TokenIdentityTest, IdentityTextsForPeople) {
  auto data = InquiryWith("USB BELM", "USB Token   VELN");
  // Bytes 32 to 35 of an INQUIRY answer hold the revision.
  data[32] = '3', data[33] = '.', data[34] = '2', data[35] = '0';
  const DiskIdentity id = ReadDiskIdentity(data);
  EXPECT_EQ(id.vendor, "USB BELM");
  EXPECT_EQ(id.product, "USB Token   VELN");
  EXPECT_EQ(id.revision, "3.20");
  // A control character is shown as a question mark, so the text can be displayed.
  EXPECT_EQ(ReadDiskIdentity(InquiryWith("ATA", "Disk\x01")).product, "Disk?");
}

TEST(FindTokensTest, ListsEveryTokenInIndexOrderAndSkipsWhatCannotBeAsked) {
  // Devices are numbered in the order they are added: plain 0, first 1, locked 2, silent 3, upper
  // 4, mute 5. Only 1 and 4 both answer and match.
  ScriptedDisks disks;
  auto plain = disks.Add();
  auto first = disks.AddToken();
  auto locked = disks.AddToken();
  locked->openable = false;
  auto silent = disks.AddToken();
  silent->inquiryFails = true;
  auto upper = disks.Add(InquiryWith("usb belm", "usb token   veln"));
  auto mute = disks.AddToken();
  mute->inquiryReported = 0;  // an INQUIRY that delivers nothing counts for nothing

  std::array<std::uint16_t, 128> list{};
  EXPECT_EQ(FindTokens(disks, kTags, list), 2u);
  EXPECT_EQ(list[0], 1);
  EXPECT_EQ(list[1], 4);
  for (std::size_t i = 0; i < disks.devices.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& d = *disks.devices[i];
    // The failed attempt on the locked device counts too: each device is tried once, with no
    // retry.
    EXPECT_EQ(d.opens, 1);
    EXPECT_EQ(d.openHandles, 0) << "discovery keeps no device open";
    EXPECT_EQ(d.requests.size(), d.openable ? 1u : 0u);
    if (!d.requests.empty()) {
      // 0x12 is the INQUIRY operation code and 0x24 the allocation length, 36, which must agree
      // with the data length checked next.
      EXPECT_EQ(d.requests[0].hex(), "120000002400");
      EXPECT_EQ(d.requests[0].length, 36u);
      EXPECT_EQ(d.requests[0].timeoutSeconds, 60u);
      EXPECT_EQ(d.requests[0].direction, disk::DataDirection::In);
    }
  }
}

// The search ends once the list is full: with room for 2 of the 4 tokens, the third device is not
// even opened.
TEST(FindTokensTest, TheListBoundsTheSearch) {
  ScriptedDisks disks;
  for (int i = 0; i < 4; ++i) disks.AddToken();
  std::array<std::uint16_t, 2> list{};
  EXPECT_EQ(FindTokens(disks, kTags, list), 2u);
  EXPECT_EQ(list[1], 1);
  EXPECT_EQ(disks.devices[2]->opens, 0);
  ScriptedDisks none;
  EXPECT_EQ(FindTokens(none, kTags, list), 0u);
}

// The member order matters: the handle is opened from disks after the token is added, and members
// are destroyed in reverse, so the handle goes before the disks it came from.
class TransportTest : public ::testing::Test {
 protected:
  ScriptedDisks disks;
  std::shared_ptr<testing::ScriptedDevice> device = disks.AddToken();
  DiskHandle handle = OpenDiskByIndex(disks, 0);
  const Bytes cdb = H("fe0081720000");
};

TEST_F(TransportTest, WithoutADeviceNothingIsSent) {
  std::array<std::uint8_t, 8> buffer{};
  EXPECT_EQ(PassThroughIn(nullptr, cdb, buffer, 8, 600), ChannelStatus::NoDevice);
  EXPECT_EQ(PassThroughOut(nullptr, cdb, buffer, 8, 600), ChannelStatus::NoDevice);
  std::array<std::uint8_t, 36> inquiry{};
  EXPECT_EQ(InquireDevice(nullptr, inquiry), ChannelStatus::NoDevice);
  EXPECT_EQ(OpenDiskByIndex(disks, 1), nullptr);
  // Index 1 is one past the only disk, and a negative index is refused in the same way.
  EXPECT_EQ(OpenDiskByIndex(disks, -1), nullptr);
  EXPECT_TRUE(device->requests.empty());
}

// A command block needs 1 to 16 bytes, and the length asked may not exceed the buffer: 9 bytes do
// not fit in 8.
TEST_F(TransportTest, RequestsThatDoNotFitAreRefusedBeforeAnyIo) {
  std::array<std::uint8_t, 8> buffer{};
  const Bytes seventeen(17, 0xFE);
  EXPECT_EQ(PassThroughIn(handle.get(), seventeen, buffer, 8, 600), ChannelStatus::RequestFailed);
  EXPECT_EQ(PassThroughIn(handle.get(), {}, buffer, 8, 600), ChannelStatus::RequestFailed);
  EXPECT_EQ(PassThroughIn(handle.get(), cdb, buffer, 9, 600), ChannelStatus::RequestFailed);
  EXPECT_EQ(PassThroughOut(handle.get(), cdb, buffer, 9, 600), ChannelStatus::RequestFailed);
  EXPECT_TRUE(device->requests.empty());
  // Shows that the limit of 16 is inclusive; the count is that of the payload, without the length
  // prefix.
  EXPECT_EQ(PassThroughIn(handle.get(), Bytes(16, 0xFE), buffer, 8, 600), 2u)
      << "sixteen bytes fit";
}

// An answer starts with a two-byte count, low byte first, and the payload is moved to the front of
// the buffer: 04 00 aa bb 90 00 gives a count of 4 and aa bb 90 00.
TEST_F(TransportTest, DataInAnswersLoseTheirLengthPrefix) {
  struct Case {
    const char* name;
    Bytes delivered;  // the device's bytes, prefix included
    std::uint16_t asked;
    ChannelCount expected;
    Bytes payload;
  };
  // Of 8 bytes asked, 2 go to the prefix, so a count of 6 fits and 7 is refused. That test comes
  // before the one on delivered bytes: ffff fails as RequestFailed although only 2 bytes arrived,
  // while 0600 fits the request and so fails as ShortAnswer.
  const Case cases[] = {
      {"payload and status", H("0400aabb9000"), 8, 4, H("aabb9000")},
      {"prefix 0 leaves no payload", H("0000"), 8, 0, {}},
      {"prefix exactly fills the bytes asked", H("0600010203049000"), 8, 6, H("010203049000")},
      {"prefix one past the bytes asked",
       H("0700010203049000"),
       8,
       ChannelStatus::RequestFailed,
       {}},
      {"prefix far beyond the buffer", H("ffff"), 8, ChannelStatus::RequestFailed, {}},
      {"a prefix counting bytes not delivered", H("0600"), 8, ChannelStatus::ShortAnswer, {}},
      {"prefix 0 of the bytes delivered", H("0000ffff"), 8, 0, {}},
      {"half a prefix delivered", H("00"), 8, ChannelStatus::ShortAnswer, {}},
      {"nothing delivered", {}, 8, ChannelStatus::ShortAnswer, {}},
      {"too short to hold a prefix", {}, 1, ChannelStatus::RequestFailed, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    device->raw = [&](const auto&, std::span<std::uint8_t> data) {
      std::copy(c.delivered.begin(), c.delivered.end(), data.begin());
      return std::optional<std::size_t>(c.delivered.size());
    };
    // With only two bytes delivered the rest stays 0xAA, so believing a prefix of 6 would pass
    // stale bytes off as payload.
    std::array<std::uint8_t, 16> buffer;
    buffer.fill(0xAA);  // stale bytes of an earlier answer
    EXPECT_EQ(PassThroughIn(handle.get(), cdb, buffer, c.asked, 600), c.expected);
    if (c.expected) {
      EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + static_cast<long>(*c.expected)), c.payload);
    }
    // This holds for the row that asks for 1 byte as well: the request reaches the device, and the
    // missing room for a prefix is reported afterwards.
    EXPECT_EQ(device->requests.back().length, c.asked);
    EXPECT_EQ(device->requests.back().timeoutSeconds, 600u);
  }
}

TEST_F(TransportTest, DataOutReportsTheBytesTransferred) {
  std::array<std::uint8_t, 16> data{};
  data[0] = 0x42;
  EXPECT_EQ(PassThroughOut(handle.get(), cdb, data, 16, 600), 16u);
  EXPECT_EQ(device->requests.back().dataOut, Bytes(data.begin(), data.end()));
  EXPECT_EQ(device->requests.back().direction, disk::DataDirection::Out);
  // A completed request that moved no bytes is a count of 0, not a failure; judging it is left to
  // the caller.
  device->outTransferred = 0;
  EXPECT_EQ(PassThroughOut(handle.get(), cdb, data, 16, 600), 0u);
  // An empty optional makes the request itself fail, unlike an empty answer, which would be too
  // short.
  device->respond = [](const auto&) { return std::optional<Bytes>(); };
  std::array<std::uint8_t, 8> in{};
  EXPECT_EQ(PassThroughIn(handle.get(), cdb, in, 8, 600), ChannelStatus::RequestFailed);
}

// The device did complete these commands, so the outcome is DeviceErrorStatus and not
// RequestFailed, in both directions.
TEST_F(TransportTest, AnErrorStatusFailsTheCommandAndCarriesItsSense) {
  disk::Completion failed;
  failed.scsiStatus = disk::kScsiCheckCondition;
  failed.sense = disk::SenseCode{0x02, 0x08, 0x00};
  device->failWith = failed;
  std::array<std::uint8_t, 16> buffer{};
  for (disk::DataDirection d : {disk::DataDirection::In, disk::DataDirection::Out}) {
    SCOPED_TRACE(d == disk::DataDirection::In ? "in" : "out");
    // PassThroughExchange keeps the SCSI status and sense beside the result; PassThroughSend,
    // checked below, gives the result alone.
    const SendOutcome o = PassThroughExchange(handle.get(), cdb, d, buffer, 8, 600);
    EXPECT_EQ(o.result, ChannelStatus::DeviceErrorStatus);
    EXPECT_EQ(o.scsiStatus, disk::kScsiCheckCondition);
    EXPECT_EQ(o.sense, failed.sense);
    EXPECT_EQ(PassThroughSend(handle.get(), cdb, d, buffer, 8, 600),
              ChannelStatus::DeviceErrorStatus);
  }
}

}  // namespace
}  // namespace vq::device
