#include "platform/disk/emulated_disks.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/disk/hex_text.h"
#include "tests/testing/fixtures.h"

namespace vq::disk {
namespace {

using testing::TempDir;

settings::Settings Parse(const std::string& toml) {
  auto s = settings::Settings::Parse(toml, "test.toml");
  EXPECT_TRUE(s) << s.message();
  return s ? *s : settings::Settings();
}

std::vector<std::string> ReadLines(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  std::ifstream f(file);
  for (std::string line; std::getline(f, line);) lines.push_back(line);
  return lines;
}

Bytes Hex(std::string_view text) {
  return ParseHex(text).value();
}

// The bytes a request moved when the device completed it with GOOD; nothing otherwise.
std::optional<std::size_t> Transferred(const RequestResult& r) {
  if (!r || !r->good()) return std::nullopt;
  return r->transferred;
}

// One data-in request; the bytes the device delivered.
Bytes In(OpenDisk& disk, std::string_view cdbHex, std::size_t length) {
  const Bytes cdb = Hex(cdbHex);
  Bytes buffer(length, 0xEE);
  std::optional<std::size_t> n =
      Transferred(disk.PassThrough({cdb, DataDirection::In, buffer, 600}));
  EXPECT_TRUE(n);
  buffer.resize(n.value_or(0));
  return buffer;
}

std::optional<std::size_t> Out(OpenDisk& disk, std::string_view cdbHex, std::string_view dataHex) {
  const Bytes cdb = Hex(cdbHex);
  Bytes data = Hex(dataHex);
  return Transferred(disk.PassThrough({cdb, DataDirection::Out, data, 600}));
}

TEST(EmulatedDisksTest, DisksInTableOrderWithTheirKinds) {
  auto disks = EmulatedDisks::FromSettings(Parse(R"(
[[device.emulated]]
kind = "disk"
[[device.emulated]]
kind = "unopenable"
[[device.emulated]]
kind = "token"
[[device.emulated]]
kind = "tokne"
)"));
  ASSERT_EQ(disks->Count(), 4);
  EXPECT_EQ(disks->DevicePath(2), "emulated:2");
  EXPECT_FALSE(disks->DevicePath(4));
  EXPECT_NE(disks->Open("emulated:0"), nullptr);
  EXPECT_EQ(disks->Open("emulated:1"), nullptr);
  EXPECT_NE(disks->Open("emulated:2"), nullptr);
  EXPECT_EQ(disks->Open("emulated:3"), nullptr) << "a mistyped kind must never answer as a token";
  for (const char* bad : {"emulated:4", "emulated:", "emulated:1x", "/dev/sda", "emulated:-1"})
    EXPECT_EQ(disks->Open(bad), nullptr) << bad;
  EXPECT_EQ(EmulatedDisks::FromSettings(Parse(""))->Count(), 0);
}

TEST(EmulatedDisksTest, InquiryReportsTheConfiguredIdentity) {
  auto disks = EmulatedDisks::FromSettings(Parse(R"(
[device]
vendor_tag = "ABCD"
product_tag = "WXYZ"
[[device.emulated]]
kind = "token"
[[device.emulated]]
kind = "disk"
[[device.emulated]]
kind = "disk"
vendor = "VEND"
product = "PRODUCT NAME IS LONGER THAN SIXTEEN"
revision = "9"
)"));
  auto token = disks->Open("emulated:0");
  const Bytes data = In(*token, "120000002400", 36);
  ASSERT_EQ(data.size(), 36u);
  EXPECT_EQ(data[0], 0x00);
  EXPECT_EQ(AsText(ByteSpan(data).subspan(8, 8)), "USB ABCD");
  EXPECT_EQ(AsText(ByteSpan(data).subspan(16, 16)), "USB Token   WXYZ");
  EXPECT_EQ(AsText(ByteSpan(data).subspan(32, 4)), "3.20");
  EXPECT_EQ(In(*token, "120000000800", 36).size(), 8u) << "the allocation length bounds the answer";

  const Bytes disk = In(*disks->Open("emulated:2"), "120000002400", 36);
  EXPECT_EQ(AsText(ByteSpan(disk).subspan(8, 8)), "VEND    ");
  EXPECT_EQ(AsText(ByteSpan(disk).subspan(16, 16)), "PRODUCT NAME IS ");
  EXPECT_EQ(AsText(ByteSpan(disk).subspan(32, 4)), "9   ");
}

TEST(EmulatedDisksTest, TokenAnswersWithLengthPrefixWithinTheBytesAsked) {
  auto disks = EmulatedDisks::FromSettings(Parse(R"(
[[device.emulated]]
kind = "token"
info = [0x43, 1, 2, 3]
serial = "SN-0042"
)"));
  auto token = disks->Open("emulated:0");
  // Six bytes asked: the prefix and the four info bytes; the status word does not fit.
  EXPECT_EQ(In(*token, "fe00812c0000", 6), Hex("040043010203"));
  EXPECT_EQ(In(*token, "fe0081720000", 8), Hex("0600010000009000"));
  Bytes serial = Hex("1400");
  for (char c : std::string("SN-0042")) serial.push_back(static_cast<std::uint8_t>(c));
  serial.resize(22, 0);
  EXPECT_EQ(In(*token, "fe0081480100", 22), serial);
  EXPECT_EQ(In(*token, "fe0081720000", 1), Bytes{}) << "no room for a prefix: nothing";
}

TEST(EmulatedDisksTest, DataPhaseAndStagedCommandsOfBothForms) {
  auto disks = EmulatedDisks::FromSettings(Parse(R"(
[[device.emulated]]
kind = "token"
info = [0x43, 0, 0, 0]
[[device.emulated]]
kind = "token"
info = [0x04, 0, 0, 0]
)"));
  struct Step {
    std::string_view cdb, out;  // out empty: a data-in command of 4 bytes
    std::string_view directAnswer, stagedAnswer;
  };
  const Step steps[] = {
      {"fe00810a0000", "", "02006a88", "02006a88"},  // nothing to fetch yet
      {"fe0082060200", "0000040404000000", "", ""},
      {"fe00810a0000", "", "02009000", "02009000"},
      {"fe0083580001", "", "02006d00", "02009000"},  // the staged form's instruction
      {"fe00811400010000040404000000", "", "02009000", "02006d00"},
      {"fe0082140100", "00112233445566778899aabbccddeeff", "", ""},
      {"fe00810a0000", "", "02009000", "02009000"},
      {"fe0082140000", "ff112233445566778899aabbccddeeff", "", ""},
      {"fe00810a0000", "", "02006a80", "02006a80"},  // the repeated digest must match
      {"fe0082140000", "0011", "", ""},
      {"fe00810a0000", "", "02006700", "02006700"},  // a digest is 16 bytes
      {"fe00812e0000fe", "", "02009000", "02006d00"},
      {"fe0083680000", "", "02006d00", "02006700"},  // the preload was taken by 83 58
      {"fe0080000000", "", "02006e00", "02006e00"},
  };
  for (int index : {0, 1}) {
    auto token = disks->Open("emulated:" + std::to_string(index));
    for (const Step& s : steps) {
      SCOPED_TRACE(std::string(index == 0 ? "direct form: " : "staged form: ") +
                   std::string(s.cdb));
      if (!s.out.empty()) {
        EXPECT_EQ(Out(*token, s.cdb, s.out), s.out.size() / 2);
      } else {
        EXPECT_EQ(In(*token, s.cdb, 4), Hex(index == 0 ? s.directAnswer : s.stagedAnswer));
      }
    }
  }
}

TEST(EmulatedDisksTest, FailingTokensAndPlainDisks) {
  auto disks = EmulatedDisks::FromSettings(Parse(R"(
[[device.emulated]]
kind = "token"
fail_commands = true
error_status = 0x6A82
[[device.emulated]]
kind = "token"
fail_requests = true
[[device.emulated]]
kind = "disk"
)"));
  auto failing = disks->Open("emulated:0");
  EXPECT_EQ(In(*failing, "fe00812c0000", 6), Hex("02006a82"));
  EXPECT_EQ(Out(*failing, "fe0082140100", "00112233445566778899aabbccddeeff"), 16u);
  EXPECT_EQ(In(*failing, "fe00810a0000", 4), Hex("02006a82"));

  auto lost = disks->Open("emulated:1");
  EXPECT_EQ(In(*lost, "120000002400", 36).size(), 36u) << "it is still found";
  const Bytes cdb = Hex("fe00812c0000");
  Bytes buffer(6);
  EXPECT_FALSE(lost->PassThrough({cdb, DataDirection::In, buffer, 600}));

  // A plain disk fails a command it does not know: ILLEGAL REQUEST, invalid operation code.
  auto plain = disks->Open("emulated:2");
  Bytes untouched(6, 0x55);
  RequestResult r = plain->PassThrough({cdb, DataDirection::In, untouched, 600});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->scsiStatus, kScsiCheckCondition);
  EXPECT_EQ(r->sense, (SenseCode{0x05, 0x20, 0x00}));
  EXPECT_EQ(r->transferred, 0u);
  EXPECT_EQ(untouched, Bytes(6, 0x55));
}

// A token that stopped answering: every token command after the first N is completed with
// CHECK CONDITION, NOT READY / logical unit communication failure, and no data; its log shows
// the sense after each such CDB.
TEST(EmulatedDisksTest, TokenFailsEveryCommandAfterTheConfiguredNumber) {
  TempDir t;
  auto disks = EmulatedDisks::FromSettings(Parse(R"(
[[device.emulated]]
kind = "token"
check_condition_after = 2
log = ")" + (t / "token.log").string() + R"("
)"));
  auto token = disks->Open("emulated:0");
  EXPECT_EQ(In(*token, "120000002400", 36).size(), 36u) << "INQUIRY is no token command";
  EXPECT_EQ(In(*token, "fe00812c0000", 6), Hex("040043000000"));
  EXPECT_EQ(Out(*token, "fe0082140100", "00112233445566778899aabbccddeeff"), 16u);
  for (std::string_view cdbHex : {"fe00810a0000", "fe0081720000"}) {
    SCOPED_TRACE(cdbHex);
    const Bytes cdb = Hex(cdbHex);
    Bytes buffer(8, 0xEE);
    RequestResult r = token->PassThrough({cdb, DataDirection::In, buffer, 600});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->scsiStatus, kScsiCheckCondition);
    EXPECT_EQ(r->sense, kStoppedTokenSense);
    EXPECT_EQ(r->transferred, 0u);
  }
  EXPECT_EQ(ReadLines(t / "token.log"),
            (std::vector<std::string>{"120000002400", "fe00812c0000", "fe0082140100",
                                      "out 00112233445566778899aabbccddeeff", "fe00810a0000",
                                      "sense 020800", "fe0081720000", "sense 020800"}));
}

// Behind the kernel's SCSI target a vendor CDB arrives as ten bytes, cut or padded with zeros:
// the token takes the parameter block as far as it came and the closing value from the first
// data byte, and only there.
TEST(EmulatedDisksTest, CommandsOfATenByteVendorCdb) {
  EmulatedDeviceConfig whole;
  whole.kind = EmulatedDeviceConfig::Kind::Token;
  EmulatedDeviceConfig cut = whole;
  cut.firmware.deliveredCdbLength = 10;
  struct Case {
    const char* name;
    const EmulatedDeviceConfig& config;
    std::string_view cdb, answer;
  };
  const Case cases[] = {
      {"whole block", whole, "fe00811400010000040404000000", "02009000"},
      {"cut block on a whole transport", whole, "fe008114000100000404", "02006700"},
      {"cut block behind the target", cut, "fe008114000100000404", "02009000"},
      {"short of the cut", cut, "fe0081140001000004", "02006700"},
      {"closing command", whole, "fe00812e0000fe", "02009000"},
      {"padded closing command on a whole transport", whole, "fe00812e0000fe000000", "02006700"},
      {"padded closing command behind the target", cut, "fe00812e0000fe000000", "02009000"},
      {"closing command without its value", cut, "fe00812e0000", "02006700"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EmulatedDeviceModel token(c.config);
    const Bytes cdb = Hex(c.cdb);
    Bytes buffer(4);
    RequestResult r = token.Command(cdb, DataDirection::In, buffer);
    ASSERT_TRUE(r);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + static_cast<long>(r->transferred)),
              Hex(c.answer));
  }
}

TEST(EmulatedDisksTest, LogHoldsEveryCdbAndDataOutPhaseInLowerCaseHex) {
  TempDir t;
  auto disks = EmulatedDisks::FromSettings(Parse(R"(
[[device.emulated]]
kind = "token"
log = ")" + (t / "token.log").string() + R"("
[[device.emulated]]
kind = "disk"
log = ")" + (t / "disk.log").string() + R"("
)"));
  auto token = disks->Open("emulated:0");
  In(*token, "120000002400", 36);
  Out(*token, "FE0082060200", "ABCDEF");
  Out(*token, "fe0082060200", "");
  In(*token, "fe00810a0000", 4);
  In(*disks->Open("emulated:1"), "120000002400", 36);
  EXPECT_EQ(ReadLines(t / "token.log"),
            (std::vector<std::string>{"120000002400", "fe0082060200", "out abcdef", "fe0082060200",
                                      "fe00810a0000"}));
  EXPECT_EQ(ReadLines(t / "disk.log"), (std::vector<std::string>{"120000002400"}));
}

}  // namespace
}  // namespace vq::disk
