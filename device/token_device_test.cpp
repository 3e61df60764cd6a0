/*
 * Runs TokenDevice against a scripted token and compares the exact requests it sends with the
 * results it returns. The fixture opens the device with a chosen first info byte, which selects
 * direct or staged commands, and then clears the recorded requests so that a test sees just its
 * own. Tests steer the token by replacing its answers or by making its transfers fail. They cover
 * opening, each frame mode, both command forms, limits, failures and the observer.
 */
#include "device/token_device.h"

#include <gtest/gtest.h>

#include "device/channel/testing/channel_outcomes.h"
#include "device/channel/testing/scripted_disks.h"

namespace vq::device {
namespace {

using testing::H;
using testing::ScriptedDisks;
using testing::SentRequest;

// The scripted token has to identify itself with these tags, or OpenToken would turn it away.
const disk::IdentityTags kTags{"BELM", "VELN"};

// One request as the token log would show it: the CDB, then "out ..." for a data-out phase.
std::vector<std::string> Wire(const std::vector<SentRequest>& requests) {
  std::vector<std::string> lines;
  for (const SentRequest& r : requests) {
    lines.push_back(r.hex());
    // A data-out phase with no bytes adds no line of its own.
    if (r.direction == disk::DataDirection::Out && !r.dataOut.empty())
      lines.push_back("out " + disk::LowerHex(r.dataOut));
  }
  return lines;
}

// Member order matters: token is created from disks, and device keeps a reference to disks.
// Destruction runs backwards, so the device closes its handle while the disks still exist.
class TokenDeviceTest : public ::testing::Test {
 protected:
  // A token whose info, status and serial reads answer as a token does; everything else 90 00
  // unless the test says otherwise.
  void OpenWithInfo(std::uint8_t firstInfoByte) {
    // cdb[3] is the INS byte. The lambda looks up answer through this at each request, so a test
    // can replace answer after the open and have it take effect at once.
    token->respond = [firstInfoByte, this](const SentRequest& r) -> std::optional<Bytes> {
      if (r.cdb[3] == 0x2C) return Bytes{firstInfoByte, 0, 0, 0, 0x90, 0x00};
      if (r.cdb[3] == 0x72) return H("785634129000");
      // 21 bytes, one more than the serial record holds; the last must not turn up in serial().
      if (r.cdb[3] == 0x48) return H("53455249414c2d3030303030303030303030303142");
      return answer(r);
    };
    device.set_token_index(0);
    // A failed ASSERT leaves this helper but not the test that called it.
    ASSERT_TRUE(device.OpenToken());
    token->requests.clear();
  }
  std::vector<std::string> Sent() { return Wire(token->requests); }

  ScriptedDisks disks;
  std::shared_ptr<testing::ScriptedDevice> token = disks.AddToken();
  // Set by tests for commands other than the three reads of the open, which the script above
  // answers itself.
  std::function<std::optional<Bytes>(const SentRequest&)> answer = [](const SentRequest&) {
    return std::optional<Bytes>(H("9000"));
  };
  TokenDevice device{disks, kTags};
};

TEST_F(TokenDeviceTest, OpenReadsInfoStatusAndSerialInThatOrder) {
  OpenWithInfo(0x43);
  // (The requests of the open were cleared; open again on a fresh object to see them.)
  TokenDevice again(disks, kTags);
  again.set_token_index(0);
  ASSERT_TRUE(again.OpenToken());
  // One INQUIRY and three reads.
  ASSERT_EQ(token->requests.size(), 4u);
  EXPECT_EQ(token->requests[0].hex(), "120000002400") << "the identity is checked again";
  EXPECT_EQ(token->requests[1].hex(), "fe00812c0000");
  // Two prefix bytes and the four-byte record, with no status word. The status read below asks for
  // 8, its four data bytes plus 4, and the serial read for 22, two of prefix and 20 of record.
  EXPECT_EQ(token->requests[1].length, 6u);
  EXPECT_EQ(token->requests[2].hex(), "fe0081720000");
  EXPECT_EQ(token->requests[2].length, 8u);
  EXPECT_EQ(token->requests[3].hex(), "fe0081480100");
  EXPECT_EQ(token->requests[3].length, 22u);
  // Starts at 1 because request 0 is the INQUIRY, which is sent another way than the token
  // commands.
  for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(token->requests[i].timeoutSeconds, 600u);
  EXPECT_EQ(again.info()[0], 0x43);
  EXPECT_EQ(again.state(), 0x78);
  EXPECT_EQ(again.serial(), "SERIAL-0000000000001");
  EXPECT_EQ(again.form(), CommandForm::Direct);
  // The fixture's device and the second object both hold the token open.
  EXPECT_EQ(token->openHandles, 2);
}

TEST_F(TokenDeviceTest, ReadsThatFailLeaveTheirValuesAndTheOpenSucceeds) {
  struct Case {
    const char* name;
    std::function<std::optional<Bytes>(const SentRequest&)> respond;
  };
  // Three ways to get no value: the request itself fails, the answer is a two-byte status word
  // that CopyRecord ignores and QueryFrame maps to an error, or the answer is too short for a
  // status word.
  const Case cases[] = {
      {"requests fail", [](const SentRequest&) { return std::optional<Bytes>(); }},
      {"bare error status words", [](const SentRequest&) { return std::optional(H("6a82")); }},
      {"empty answers", [](const SentRequest&) { return std::optional(Bytes{}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    token->respond = c.respond;
    // A new object for each case, so its values start at zero and nothing from an earlier case can
    // show through.
    TokenDevice d(disks, kTags);
    d.set_token_index(0);
    EXPECT_TRUE(d.OpenToken());
    EXPECT_EQ(d.info()[0], 0);
    EXPECT_EQ(d.state(), 0);
    EXPECT_EQ(d.serial(), "");
    // Follows from the zero info byte, since 0 & 0x3F is not 3.
    EXPECT_EQ(d.form(), CommandForm::Staged);
  }
}

// The state is the low byte of the value the status read gave, whatever its top bit.
TEST_F(TokenDeviceTest, TheStateIsTheLowByteOfTheStatusValue) {
  token->respond = [](const SentRequest& r) {
    // The bytes 78 56 34 8A read as little-endian give 0x8A345678, which has its top bit set. Info
    // and serial get a bare 90 00 and stay zero.
    return std::optional(r.cdb[3] == 0x72 ? H("7856348a9000") : H("9000"));
  };
  device.set_token_index(0);
  ASSERT_TRUE(device.OpenToken());
  EXPECT_EQ(device.state(), 0x78);
  EXPECT_EQ(device.ReadTokenStatus(), 0x8A345678u);
}

TEST_F(TokenDeviceTest, OpenFailsWithoutTheTokenAtTheIndex) {
  // No index is set, so the initial -1 is used.
  TokenDevice unset(disks, kTags);
  EXPECT_FALSE(unset.OpenToken()) << "index -1";
  disks.Add();  // a plain disk at index 1
  TokenDevice other(disks, kTags);
  other.set_token_index(1);
  EXPECT_FALSE(other.OpenToken());
  EXPECT_FALSE(other.is_open());
  EXPECT_EQ(Wire(disks.devices[1]->requests), std::vector<std::string>{"120000002400"})
      << "a disk that is no token is asked who it is and nothing else";
  // The disk was opened for the INQUIRY and must be closed again after the mismatch.
  EXPECT_EQ(disks.devices[1]->openHandles, 0);
  // The info bytes are still zero, so this and the next command take the staged path: the
  // preload's NoDevice is dropped and the staged command reports its own. The third goes through
  // the data-out phase.
  EXPECT_EQ(other.SetParameterBlock(1, {}), ChannelStatus::NoDevice);
  EXPECT_EQ(other.SendByteCommand(0xFE), ChannelStatus::NoDevice);
  EXPECT_EQ(other.ExecuteFrame(0x82, 0x14, 1, 0, H("00")), ChannelStatus::NoDevice);
  // The count is still that of the INQUIRY: none of the three commands reached the disk.
  EXPECT_EQ(disks.devices[1]->requests.size(), 1u);
}

TEST_F(TokenDeviceTest, FormFollowsTheLowSixBitsOfTheFirstInfoByte) {
  // The values 0x43, 0x03 and 0xC3 differ just in the two masked bits. 0x3F has both bits of 3 set
  // along with others, which shows that the test is for equality and not for those bits.
  for (auto [info, form] : {std::pair{0x43, CommandForm::Direct},
                            {0x03, CommandForm::Direct},
                            {0xC3, CommandForm::Direct},
                            {0x04, CommandForm::Staged},
                            {0x3F, CommandForm::Staged},
                            {0x00, CommandForm::Staged}}) {
    SCOPED_TRACE(info);
    TokenDevice d(disks, kTags);
    token->respond = [info = info](const SentRequest& r) {
      return std::optional(r.cdb[3] == 0x2C ? Bytes{static_cast<std::uint8_t>(info), 0, 0, 0}
                                            : H("9000"));
    };
    d.set_token_index(0);
    ASSERT_TRUE(d.OpenToken());
    EXPECT_EQ(d.form(), form);
  }
}

TEST_F(TokenDeviceTest, SetParameterBlockInBothForms) {
  struct Case {
    std::uint8_t info;
    Bytes data;
    std::vector<std::string> wire;
  };
  // In direct form the block follows the header in a single CDB. In staged form there are three
  // requests: the preload with its data, the fetch of the preload's answer, and the bare command.
  // The P2 value 1 ends the header of the command itself, not that of the preload.
  const Case cases[] = {
      {0x43, {}, {"fe00811400010000040808000000"}},
      {0x43, H("010203"), {"fe00811400010102030808000000"}},
      {0x43, H("0000040404000000"), {"fe00811400010000040404000000"}},
      {0x04, {}, {"fe0082060200", "out 0000040808000000", "fe00810a0000", "fe0083580001"}},
      {0x04, H("010203"), {"fe0082060200", "out 0102030808000000", "fe00810a0000", "fe0083580001"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(disk::LowerHex(c.data) + (c.info == 0x43 ? " direct" : " staged"));
    // Opens the same device again, so the form changes from case to case.
    OpenWithInfo(c.info);
    EXPECT_EQ(device.SetParameterBlock(1, c.data), ChannelStatus::Ok);
    EXPECT_EQ(Sent(), c.wire);
    // Every answer is asked for with room for its prefix and status word alone.
    for (const SentRequest& r : token->requests)
      if (r.direction == disk::DataDirection::In) {
        EXPECT_EQ(r.length, 4u);
      }
  }
  token->requests.clear();
  // The last case left the device in staged form, so an empty list also shows that no preload went
  // out.
  EXPECT_EQ(device.SetParameterBlock(1, Bytes(9, 1)), ChannelStatus::RequestFailed);
  EXPECT_TRUE(token->requests.empty()) << "a block of more than 8 bytes is refused";
}

TEST_F(TokenDeviceTest, SendByteCommandInBothForms) {
  OpenWithInfo(0x43);
  EXPECT_EQ(device.SendByteCommand(0xFE), ChannelStatus::Ok);
  // The value is the seventh CDB byte, right after the header.
  EXPECT_EQ(Sent(), std::vector<std::string>{"fe00812e0000fe"});
  OpenWithInfo(0x3F);
  EXPECT_EQ(device.SendByteCommand(0xFE), ChannelStatus::Ok);
  // The preload carries the value and the filler byte 00; the staged command follows without data.
  EXPECT_EQ(Sent(),
            (std::vector<std::string>{"fe0082060200", "out fe00", "fe00810a0000", "fe0083680000"}));
}

TEST_F(TokenDeviceTest, SendPinDigestSendsTheMd5OfThePinText) {
  OpenWithInfo(0x43);
  EXPECT_EQ(device.SendPinDigest(0x14, 1, SecretString("")), ChannelStatus::Ok);
  // A data phase although the token is in direct form, because the digest is too long for the CDB.
  EXPECT_EQ(Sent(), (std::vector<std::string>{
                        "fe0082140100", "out d41d8cd98f00b204e9800998ecf8427e", "fe00810a0000"}));
}

TEST_F(TokenDeviceTest, QueryFrameAnswers) {
  struct Case {
    const char* name;
    std::optional<Bytes> payload;
    ChannelCount expected;
    Bytes output;
  };
  // A payload of two bytes is judged as a status word, and 90 01, which the table does not list,
  // gives -308. For 01 02 6D 43 the count is 4 - 2 = 2, and the trailing word is not looked at.
  const Case cases[] = {
      {"bare 90 00", H("9000"), 0, {}},
      {"bare error word", H("6a82"), ChannelStatus{-333}, {}},
      {"bare unlisted word", H("9001"), ChannelStatus{-308}, {}},
      {"data and 90 00", H("785634129000"), 4, H("78563412")},
      {"data and an error word: the data counts", H("01026d43"), 2, H("0102")},
      {"nothing: no status word", Bytes{}, ChannelStatus::ShortAnswer, {}},
      {"one byte: no status word", H("90"), ChannelStatus::ShortAnswer, {}},
      {"request failed", std::nullopt, ChannelStatus::RequestFailed, {}},
  };
  OpenWithInfo(0x43);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Holds c by reference, which is good for this round of the loop; answer is replaced after the
    // loop before the next request is made.
    answer = [&](const SentRequest&) { return c.payload; };
    std::array<std::uint8_t, 4> out{};
    // INS 0x74 is none of the three the fixture answers itself, so the case's payload is what
    // arrives.
    EXPECT_EQ(device.QueryFrame(0x81, 0x74, 0, 0, out, 4), c.expected);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<long>(c.output.size())), c.output);
  }
  answer = [](const SentRequest&) { return std::optional(H("0102030405069000")); };
  std::array<std::uint8_t, 4> small{};
  // Eight payload bytes less the status word leave six, and the output takes four of them.
  EXPECT_EQ(device.QueryFrame(0x81, 0x74, 0, 0, small, 6), 4u)
      << "never more than the output holds";
  EXPECT_EQ(Bytes(small.begin(), small.end()), H("01020304"));
}

TEST_F(TokenDeviceTest, ExecuteFrameAnswers) {
  struct Case {
    const char* name;
    std::optional<Bytes> payload;
    ChannelStatus expected;
  };
  // 6D 16 falls among listed 6D words but is not listed itself, so it gives -308 like any unknown
  // word.
  const Case cases[] = {
      {"90 00", H("9000"), ChannelStatus::Ok},
      {"6F 00", H("6f00"), ChannelStatus{-351}},
      {"6D 43", H("6d43"), ChannelStatus{-404}},
      {"6D 16", H("6d16"), ChannelStatus{-308}},
      {"nothing: no status word", Bytes{}, ChannelStatus::ShortAnswer},
      {"one byte: no status word", H("6a"), ChannelStatus::ShortAnswer},
      {"request failed", std::nullopt, ChannelStatus::RequestFailed},
  };
  OpenWithInfo(0x43);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    answer = [&](const SentRequest&) { return c.payload; };
    EXPECT_EQ(device.ExecuteFrame(0x81, 0x2E, 0, 0, H("fe")), c.expected);
  }
  // Four bytes are asked: a token that claims data before its status word overruns them.
  token->raw = [](const SentRequest&, std::span<std::uint8_t> data) {
    // The prefix 04 00 announces more payload than the two bytes left after it, while the reported
    // transfer is the full four.
    const Bytes answer = H("0400");
    std::copy(answer.begin(), answer.end(), data.begin());
    return std::optional<std::size_t>(data.size());
  };
  EXPECT_EQ(device.ExecuteFrame(0x81, 0x2E, 0, 0, H("fe")), ChannelStatus::RequestFailed);
}

TEST_F(TokenDeviceTest, TransmitFrameRefusesWhatItCannotSend) {
  OpenWithInfo(0x43);
  std::array<std::uint8_t, kDeviceBufferSize> response{};
  // 0x80 and 0x84 lie just outside the three known modes.
  EXPECT_EQ(device.TransmitFrame(0x80, 0x14, 0, 0, {}, response, 0), ChannelStatus::ModeRejected);
  EXPECT_EQ(device.TransmitFrame(0x84, 0x14, 0, 0, {}, response, 0), ChannelStatus::ModeRejected);
  EXPECT_EQ(device.TransmitFrame(0x81, 0x14, 0, 0, Bytes(11, 0), response, 0),
            ChannelStatus::RequestFailed);
  EXPECT_EQ(device.TransmitFrame(0x82, 0x14, 0, 0, Bytes(1025, 0), response, 0),
            ChannelStatus::RequestFailed);
  EXPECT_EQ(device.TransmitFrame(0x83, 0x58, 0, 0, Bytes(1025, 0), response, 0),
            ChannelStatus::RequestFailed);
  // 1021 + 4 is 1025, one more than the buffer holds.
  EXPECT_EQ(device.TransmitFrame(0x81, 0x72, 0, 0, {}, response, 1021),
            ChannelStatus::RequestFailed)
      << "an answer that would not fit the response buffer";
  EXPECT_TRUE(token->requests.empty());

  // Ten data bytes are the most direct mode takes and make a CDB of 16. The count 2 is the status
  // word in the payload.
  EXPECT_EQ(device.TransmitFrame(0x81, 0x14, 0, 1, Bytes(10, 7), response, 0), 2u);
  EXPECT_EQ(Sent(), std::vector<std::string>{"fe008114000107070707070707070707"});
  token->requests.clear();
  // 1024 bytes fill the staging buffer exactly, so the largest accepted data goes out whole.
  EXPECT_EQ(device.TransmitFrame(0x82, 0x18, 0, 0, Bytes(1024, 1), response, 0), 2u);
  EXPECT_EQ(token->requests.at(0).dataOut.size(), 1024u);
}

TEST_F(TokenDeviceTest, StagedCommandGoesOutEvenWhenItsPreloadFails) {
  OpenWithInfo(0x04);
  // The counter lives inside the lambda, hence mutable. The first answer is 6A 82 and later ones
  // are 6D 00, whose code -301 must win over the preload's -333.
  answer = [n = 0](const SentRequest&) mutable {
    return std::optional(++n == 1 ? H("6a82") : H("6d00"));
  };
  EXPECT_EQ(device.ExecuteFrame(0x83, 0x58, 0, 1, H("0000040404000000")), ChannelStatus{-301})
      << "the result is the staged command's own";
  // The preload's data-out phase, its fetch and the staged command.
  EXPECT_EQ(token->requests.size(), 3u);
}

TEST_F(TokenDeviceTest, DataPhaseStopsWhenItsDataOutFails) {
  OpenWithInfo(0x43);
  token->outFails = true;
  EXPECT_EQ(device.SendPinDigest(0x18, 0, SecretString("402613")), ChannelStatus::RequestFailed);
  EXPECT_EQ(Sent(),
            (std::vector<std::string>{"fe0082180000", "out 8347f4e62c2f7aba79b1bc10cf0df8df"}))
      << "no response fetch after a failed data-out phase";
  token->outFails = false;
  // The same command again, now with a data-out phase that succeeds but reports no bytes moved. In
  // would call that a short answer; Out accepts it.
  token->outTransferred = 0;
  token->requests.clear();
  EXPECT_EQ(device.SendPinDigest(0x18, 0, SecretString("402613")), ChannelStatus::Ok)
      << "a transfer count of 0 is no failure";
  // The data-out phase and, this time, the fetch.
  EXPECT_EQ(token->requests.size(), 2u);
}

TEST_F(TokenDeviceTest, TheObserverSeesEveryRequestThatReachedTheDevice) {
  // Staged form, so that one command produces requests in both directions. The observer is set
  // after the open and so does not see its reads.
  OpenWithInfo(0x04);
  std::vector<std::string> seen;
  device.set_observer(
      [&](ByteSpan cdb, disk::DataDirection dir, const SendOutcome& o, ByteSpan payload) {
        // Writes the byte count on success or the numeric status on failure, then the payload.
        seen.push_back(disk::LowerHex(cdb) + (dir == disk::DataDirection::Out ? " out " : " in ") +
                       (o.result ? std::to_string(*o.result)
                                 : std::to_string(static_cast<int>(o.result.status()))) +
                       " " + disk::LowerHex(payload));
      });
  static_cast<void>(device.SendByteCommand(0xFE));
  std::array<std::uint8_t, kDeviceBufferSize> response{};
  // An unknown mode is refused before any request is made, so it adds no entry.
  static_cast<void>(device.TransmitFrame(0x80, 0, 0, 0, {}, response, 0));
  // The data-out entry ends in a space because Out hands the observer an empty payload.
  EXPECT_EQ(seen, (std::vector<std::string>{"fe0082060200 out 2 ", "fe00810a0000 in 2 9000",
                                            "fe0083680000 in 2 9000"}));
}

// A command the device completes with CHECK CONDITION failed, whatever its buffer holds: a target
// that gave up on a command leaves the buffer zero-filled, which would read as an empty answer.
TEST_F(TokenDeviceTest, ACommandFailedWithAnErrorStatusIsAFailedCommand) {
  OpenWithInfo(0x43);
  disk::Completion failed;
  failed.scsiStatus = disk::kScsiCheckCondition;
  failed.sense = disk::SenseCode{0x02, 0x08, 0x00};
  // A full count of four bytes, to show that the error status decides and not the amount
  // transferred.
  failed.transferred = 4;
  token->failWith = failed;
  std::vector<SendOutcome> seen;
  device.set_observer([&](ByteSpan, disk::DataDirection, const SendOutcome& o, ByteSpan payload) {
    seen.push_back(o);
    // A failed result means no payload is handed on, whatever the buffer holds.
    EXPECT_TRUE(payload.empty());
  });
  EXPECT_EQ(device.SetParameterBlock(1, {}), ChannelStatus::DeviceErrorStatus);
  EXPECT_EQ(device.SendPinDigest(0x14, 1, SecretString("735290")),
            ChannelStatus::DeviceErrorStatus);
  std::array<std::uint8_t, 4> info{};
  EXPECT_EQ(device.ReadTokenInfo(info), ChannelStatus::DeviceErrorStatus);
  EXPECT_EQ(device.ReadTokenStatus().status(), ChannelStatus::DeviceErrorStatus);
  // One request for each of the four calls. The digest command would have made two if its data-out
  // phase had succeeded.
  ASSERT_EQ(seen.size(), 4u) << "the data-out phase failed, so no fetch followed it";
  for (const SendOutcome& o : seen) {
    // The observer gets the SCSI status and sense behind the failure, which the caller's
    // DeviceErrorStatus does not carry.
    EXPECT_EQ(o.result, ChannelStatus::DeviceErrorStatus);
    EXPECT_EQ(o.scsiStatus, disk::kScsiCheckCondition);
    EXPECT_EQ(o.sense, (disk::SenseCode{0x02, 0x08, 0x00}));
  }
  // A second error status, this time without sense data. The command is in staged form or direct
  // form according to the info byte of the open, here direct, so the result comes from a single
  // request.
  disk::Completion busy;
  busy.scsiStatus = 0x08;
  token->failWith = busy;
  EXPECT_EQ(device.SendByteCommand(0xFE), ChannelStatus::DeviceErrorStatus)
      << "BUSY is no success either";
}

}  // namespace
}  // namespace vq::device
