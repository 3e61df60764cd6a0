/*
 * Formats emulated disks and compares what reached them, and what was reported, with exact
 * expected lines. Emulated builds the disks from settings text and reads back a log for each;
 * Recorder collects the progress lines and can act between discovery and open. Most tests call
 * FormatToken directly, and the last two go through FormatKey with its configured backend. The
 * expected sequences are put together from shared pieces, so a change to the wire format shows in
 * several tests at once.
 */
#include "device/format_token.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "device/channel/testing/channel_outcomes.h"
#include "platform/disk/emulated_disks.h"
#include "platform/disk/progress_channel.h"
#include "tests/testing/fixtures.h"

namespace vq::device {
namespace {

using vq::testing::TempDir;
using Lines = std::vector<std::string>;

// MD5 of the two default PIN texts "735290" and "402613".
constexpr char kFirstDigest[] = "d932904d5639c858dcec5a3b5d97876c";
constexpr char kSecondDigest[] = "8347f4e62c2f7aba79b1bc10cf0df8df";
// INQUIRY, opcode 12, with an allocation length of 0x24: 36 bytes, which reaches just to the end
// of the revision text at bytes 32-35.
constexpr char kInquiry[] = "120000002400";

Lines Concat(std::initializer_list<Lines> parts) {
  Lines all;
  for (const Lines& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The commands of a format on the wire, as the token's log shows them.
const Lines kOpen = {"fe00812c0000", "fe0081720000", "fe0081480100"};
// Four rounds of a command, its sixteen data bytes and the fetch fe00810a0000, which makes eight
// commands. The fifth byte of the command is P1, 01 and then 00 for each digest.
const Lines kPins = {"fe0082140100", std::string("out ") + kFirstDigest,  "fe00810a0000",
                     "fe0082140000", std::string("out ") + kFirstDigest,  "fe00810a0000",
                     "fe0082180100", std::string("out ") + kSecondDigest, "fe00810a0000",
                     "fe0082180000", std::string("out ") + kSecondDigest, "fe00810a0000"};
// The parameter block travels inside the command here, after the P2 byte 01, and so does the
// closing fe. That makes 3 + 1 + 8 + 1 = 13 commands. The lists are initialized in the order of
// their definitions, so kOpen and kPins must stay above this one.
const Lines kDirectFormat =
    Concat({kOpen, {"fe00811400010000040404000000"}, kPins, {"fe00812e0000fe"}});
// The staged form sends the same values as data, fetches the answer and then issues a further
// command that carries P2 for the parameter block. The opening and PIN parts are shared with the
// direct form, which gives 3 + 3 + 8 + 3 = 17 commands.
const Lines kStagedFormat =
    Concat({kOpen,
            {"fe0082060200", "out 0000040404000000", "fe00810a0000", "fe0083580001"},
            kPins,
            {"fe0082060200", "out fe00", "fe00810a0000", "fe0083680000"}});

// A file that does not exist gives no lines, so a device that never wrote a log reads as one that
// received nothing.
Lines ReadLog(const std::filesystem::path& file) {
  Lines lines;
  std::ifstream f(file);
  for (std::string line; std::getline(f, line);) lines.push_back(line);
  return lines;
}

int TokenCommands(const Lines& log) {
  int n = 0;
  // Only command lines start with "fe". INQUIRY lines start with "12", and a data line such as
  // "out fe00" starts with its own word, so neither is counted.
  for (const auto& line : log) n += line.starts_with("fe") ? 1 : 0;
  return n;
}

settings::Settings Parse(const std::string& toml) {
  std::string error;
  auto s = settings::Settings::Parse(toml, "test.toml", &error);
  // A parse error is recorded as a failure with its text, and the empty settings returned below
  // let the test run on instead of reading a missing value.
  EXPECT_TRUE(s) << error;
  return s ? *s : settings::Settings();
}

// `[[device.emulated]]` tables; each device logs to DIR/<index>.log.
class Emulated {
 public:
  // Only a reference is kept, so the directory must be declared before this object and outlive it.
  explicit Emulated(const TempDir& dir) : dir_(dir) {}
  Emulated& Add(const std::string& keys, std::string logName = "") {
    if (logName.empty()) logName = std::to_string(count_);
    // Counted even when a name is given, so that a later default name still equals the device's
    // index.
    ++count_;
    toml_ += "[[device.emulated]]\n" + keys + "\nlog = \"" + (dir_ / (logName + ".log")).string() +
             "\"\n";
    return *this;
  }
  // Each call parses the text again and builds a new set. In an expression such as *e.Disks() that
  // set lives until the full expression ends, long enough for one format.
  std::unique_ptr<disk::EmulatedDisks> Disks() const {
    return disk::EmulatedDisks::FromSettings(Parse(toml_));
  }
  const std::string& toml() const { return toml_; }
  Lines Log(int index) const { return ReadLog(dir_ / (std::to_string(index) + ".log")); }
  Lines Log(const std::string& name) const { return ReadLog(dir_ / (name + ".log")); }

 private:
  const TempDir& dir_;
  std::string toml_;
  int count_ = 0;
};

FormatSettings Defaults() {
  // Needed only while the settings are read: the returned value holds its own tags and PIN texts
  // and stays usable after the override ends.
  settings::ScopedOverride none("");
  return FormatSettings::FromCurrentSettings();
}

// The progress lines of one format; `onFound` runs when discovery is done.
struct Recorder {
  // Stands before progress, whose sink writes into it. The sink captures this, so a Recorder must
  // stay where it was created; a moved one would still write to the old object.
  Lines lines;
  std::function<void()> onFound;
  std::unique_ptr<FormatProgress> progress = ProgressLineWriter([this](const std::string& line) {
    lines.push_back(line);
    // Runs inside the TokensFound call, so FormatToken has finished its search but has not yet
    // created the TokenDevice.
    if (line.starts_with("found ") && onFound) onFound();
  });
  FormatProgress* sink() { return progress.get(); }
};

TEST(FormatTokenTest, TheWholeSequenceOnTheWireForBothForms) {
  struct Case {
    const char* info;
    const Lines& expected;
  };
  // The first info byte decides the form in these cases: 0x43 leads to direct commands and 0x04 to
  // staged ones. The expected lists are held by reference, which works because they are
  // namespace-scope constants.
  for (const Case& c :
       {Case{"[0x43, 0, 0, 0]", kDirectFormat}, Case{"[0x04, 0, 0, 0]", kStagedFormat}}) {
    SCOPED_TRACE(c.info);
    TempDir dir;
    Emulated e(dir);
    e.Add("kind = \"disk\"").Add(std::string("kind = \"token\"\ninfo = ") + c.info);
    EXPECT_EQ(FormatToken(*e.Disks(), Defaults(), nullptr), FormatOutcome::Ok);
    // Discovery asks once, the open asks again before the first token command.
    EXPECT_EQ(e.Log(1), Concat({{kInquiry, kInquiry}, c.expected}));
    // The plain disk at index 0 is asked once during discovery and is left alone from then on.
    EXPECT_EQ(e.Log(0), Lines{kInquiry});
  }
  // Ties the totals announced in the "opened" line to the sequences spelled out above, 13 and 17,
  // so that neither can change alone.
  EXPECT_EQ(TokenCommands(kDirectFormat), kDirectFormCommands);
  EXPECT_EQ(TokenCommands(kStagedFormat), kStagedFormCommands);
}

TEST(FormatTokenTest, NoTokenMeansOnlyInquiriesWereSent) {
  TempDir dir;
  Emulated e(dir);
  // The unopenable device sits between two disks to show that discovery goes on past it.
  e.Add("kind = \"disk\"").Add("kind = \"unopenable\"").Add("kind = \"disk\"");
  Recorder progress;
  EXPECT_EQ(FormatToken(*e.Disks(), Defaults(), progress.sink()), FormatOutcome::NoToken);
  EXPECT_EQ(e.Log(0), Lines{kInquiry});
  EXPECT_TRUE(e.Log(1).empty());
  EXPECT_EQ(e.Log(2), Lines{kInquiry});
  // No "opened" or "open-failed" line appears, because the format returns before it tries to open
  // anything.
  EXPECT_EQ(progress.lines, (Lines{"found 0 -1", "result -21"}));
  // An empty list of disks must give the same outcome as a list without a token.
  Emulated none(dir);
  EXPECT_EQ(FormatToken(*none.Disks(), Defaults(), nullptr), FormatOutcome::NoToken);
}

TEST(FormatTokenTest, OfTwoTokensOnlyTheLowerIndexIsFormatted) {
  TempDir dir;
  Emulated e(dir);
  // The device that cannot be opened keeps index 0, so the tokens are at 1 and 2 and index 1 is
  // the one to be formatted.
  e.Add("kind = \"unopenable\"").Add("kind = \"token\"").Add("kind = \"token\"");
  EXPECT_EQ(FormatToken(*e.Disks(), Defaults(), nullptr), FormatOutcome::Ok);
  EXPECT_EQ(e.Log(1), Concat({{kInquiry, kInquiry}, kDirectFormat}))
      << "the unopenable disk before it is skipped";
  // The second token is still asked for its identity, since discovery looks at the disks beyond
  // the first match, but it gets nothing else.
  EXPECT_EQ(e.Log(2), Lines{kInquiry});
}

TEST(FormatTokenTest, ATokenThatFailsEveryCommandStillGivesZero) {
  struct Case {
    const char* keys;
    int tokenCommands;
  };
  // Both cases end up in the staged form of 17 commands. When requests fail, the six data-out
  // phases, two for the staged values and four for the digests, lose their fetches: 17 - 6 = 11.
  const Case cases[] = {
      // Its info read fails too, so it is taken for the staged form.
      {"fail_commands = true", kStagedFormCommands},
      // Failed data-out phases are not followed by their response fetch.
      {"fail_requests = true", 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    TempDir dir;
    Emulated e(dir);
    // This info would select the direct form if it could be read, so the staged counts also show
    // that the failed read decides.
    e.Add(std::string("kind = \"token\"\ninfo = [0x43, 0, 0, 0]\n") + c.keys);
    EXPECT_EQ(FormatToken(*e.Disks(), Defaults(), nullptr), FormatOutcome::Ok);
    EXPECT_EQ(TokenCommands(e.Log(0)), c.tokenCommands);
  }
}

// A token that stops answering after its third command: every later command fails with CHECK
// CONDITION (NOT READY, logical unit communication failure). The format still sends the whole
// sequence and gives 0 (the token was opened), but no failed command reads as taken: each shows
// as failed, with its sense, on the progress lines.
TEST(FormatTokenTest, CommandsFailedWithCheckConditionShowAsFailed) {
  TempDir dir;
  Emulated e(dir);
  // The three commands of the open still succeed, so the token opens in the direct form and the
  // failures begin with the parameter block, command 4.
  e.Add("kind = \"token\"\ninfo = [0x43, 0, 0, 0]\ncheck_condition_after = 3");
  Recorder progress;
  EXPECT_EQ(FormatToken(*e.Disks(), Defaults(), progress.sink()), FormatOutcome::Ok);
  Lines commands;
  for (const auto& line : progress.lines)
    if (line.starts_with("command ")) commands.push_back(line);
  // The direct form's 13 commands less the four fetches leave nine. The failed lines carry -253 in
  // place of a byte count, and they have no status word because no answer came back.
  EXPECT_EQ(commands, (Lines{"command 1 4 fe00812c0000", "command 2 6 fe0081720000 9000",
                             "command 3 20 fe0081480100",
                             "command 4 -253 fe00811400010000040404000000 scsi 02 sense 020800",
                             "command 5 -253 fe0082140100 scsi 02 sense 020800",
                             "command 6 -253 fe0082140000 scsi 02 sense 020800",
                             "command 7 -253 fe0082180100 scsi 02 sense 020800",
                             "command 8 -253 fe0082180000 scsi 02 sense 020800",
                             "command 9 -253 fe00812e0000fe scsi 02 sense 020800"}))
      << "a failed data-out phase is not followed by its fetch";
  EXPECT_EQ(progress.lines.back(), "result 0");
  const Lines log = e.Log(0);
  // One sense line for each failed command, numbers 4 to 9.
  EXPECT_EQ(std::count(log.begin(), log.end(), "sense 020800"), 6);
}

// The disks as they are, until `changed` is set: from then on, the disks as they became.
class ChangingDisks final : public disk::DiskSet {
 public:
  ChangingDisks(std::unique_ptr<disk::DiskSet> before, std::unique_ptr<disk::DiskSet> after)
      : before_(std::move(before)), after_(std::move(after)) {}
  // Set from outside, here by the recorder's onFound, to switch the disks in the middle of a
  // format.
  bool changed = false;
  int Count() override { return Now().Count(); }
  std::optional<std::string> DevicePath(int i) override { return Now().DevicePath(i); }
  std::unique_ptr<disk::OpenDisk> Open(const std::string& p) override { return Now().Open(p); }

 private:
  // Chosen anew at each call, so an object that already holds a reference to this set sees the new
  // disks as soon as the flag changes.
  disk::DiskSet& Now() { return changed ? *after_ : *before_; }
  std::unique_ptr<disk::DiskSet> before_, after_;
};

TEST(FormatTokenTest, DisksThatChangeBetweenDiscoveryAndOpenGetNoTokenCommand) {
  struct Case {
    const char* name;
    std::vector<std::string> after;  // the devices once discovery is done (log names)
  };
  // The token is found at index 1. In the first case one disk is left and index 1 is out of range;
  // in the second it belongs to a disk that is not a token.
  const Case cases[] = {
      {"the token's index no longer exists", {"disk"}},
      {"another disk now has the token's index", {"disk", "other"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Emulated before(dir), after(dir);
    // Both lists give their first disk the same log name, since it stands for one device that
    // stays in place.
    before.Add("kind = \"disk\"", "disk").Add("kind = \"token\"", "token");
    for (const auto& name : c.after) after.Add("kind = \"disk\"", name);
    ChangingDisks disks(before.Disks(), after.Disks());
    Recorder progress;
    // The change falls between the search and the open, the one moment at which the remembered
    // index can go stale.
    progress.onFound = [&] { disks.changed = true; };
    EXPECT_EQ(FormatToken(disks, Defaults(), progress.sink()), FormatOutcome::OpenFailed);
    // No command line stands between the two events: the open gave up before its first token
    // command.
    EXPECT_EQ(progress.lines, (Lines{"found 1 1", "open-failed", "result -22"}));
    // The only INQUIRY comes from discovery; the open's repeated question went to the changed
    // disks instead.
    EXPECT_EQ(before.Log("token"), Lines{kInquiry});
    EXPECT_EQ(TokenCommands(before.Log("disk")), 0);
    // In the first case no device is named "other", so its log is missing and counts as zero.
    EXPECT_EQ(TokenCommands(after.Log("other")), 0);
  }
}

TEST(FormatTokenTest, PinTextsAndIdentityTagsComeFromTheSettings) {
  TempDir dir;
  Emulated e(dir);
  // Only the last four characters of each text are compared. "VENDWXYZ" fills bytes 8-15 and ends
  // in "WXYZ", and the sixteen-character product ends in "ABCD"; both match the lower-case tags
  // set below.
  e.Add("kind = \"token\"\nvendor = \"VENDWXYZ\"\nproduct = \"SOMETHING   ABCD\"");
  {
    settings::ScopedOverride s(R"(
[device]
vendor_tag = "wxyz"
product_tag = "abcd"
[format]
first_pin = "111111"
second_pin = ""
)");
    EXPECT_EQ(FormatToken(*e.Disks(), FormatSettings::FromCurrentSettings(), nullptr),
              FormatOutcome::Ok);
  }
  const Lines log = e.Log(0);
  // The MD5 of "111111", the first PIN text in the override.
  EXPECT_NE(std::find(log.begin(), log.end(), "out 96e79218965eb72c92a549dd5a330112"), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "out d41d8cd98f00b204e9800998ecf8427e"), log.end());
  EXPECT_EQ(std::find(log.begin(), log.end(), std::string("out ") + kFirstDigest), log.end());
  EXPECT_EQ(FormatToken(*e.Disks(), Defaults(), nullptr), FormatOutcome::NoToken)
      << "with the default tags this device is no token";
}

TEST(FormatTokenTest, ProgressNamesEachCommandWithItsOutcome) {
  TempDir dir;
  Emulated e(dir);
  e.Add("kind = \"disk\"").Add("kind = \"token\"");
  Recorder progress;
  EXPECT_EQ(FormatToken(*e.Disks(), Defaults(), progress.sink()), FormatOutcome::Ok);
  // The number after the command's count is the bytes moved. A digest moves 16 and shows no status
  // word, as it is data sent; its fetch moves 2, which are the word 9000 itself. The "opened" line
  // follows command 3 because the open's own commands are reported as they are sent.
  EXPECT_EQ(
      progress.lines,
      (Lines{"found 1 1", "command 1 4 fe00812c0000", "command 2 6 fe0081720000 9000",
             "command 3 20 fe0081480100", "opened direct 13",
             "command 4 2 fe00811400010000040404000000 9000", "command 5 16 fe0082140100",
             "command 6 2 fe00810a0000 9000", "command 7 16 fe0082140000",
             "command 8 2 fe00810a0000 9000", "command 9 16 fe0082180100",
             "command 10 2 fe00810a0000 9000", "command 11 16 fe0082180000",
             "command 12 2 fe00810a0000 9000", "command 13 2 fe00812e0000fe 9000", "result 0"}));
}

TEST(FormatKeyTest, UsesTheConfiguredBackendAndReportsOnTheProgressDescriptor) {
  TempDir dir;
  Emulated e(dir);
  e.Add("kind = \"disk\"").Add("kind = \"token\"\ninfo = [0x3F, 0, 0, 0]");
  // Must stay in force through the FormatKey call, which reads the backend, the device tables and
  // the format settings from it.
  settings::ScopedOverride s("[device]\nbackend = \"emulated\"\n" + e.toml());
  std::string error;
  auto listener = disk::ProgressListener::Start(&error);
  ASSERT_NE(listener, nullptr) << error;
  Lines progress;
  // Reading starts before the format does, so lines are taken while they are written. Until the
  // join only this thread touches the vector.
  std::thread reader([&] {
    while (auto line = listener->ReadLine()) progress.push_back(*line);
  });
  const FormatOutcome result = FormatKey();
  // Closing the writing end is what lets ReadLine run out and the loop end; joining first would
  // wait for ever. The checks on the lines come after the join, when the thread no longer changes
  // them.
  listener->CloseWriter();
  reader.join();
  EXPECT_EQ(result, FormatOutcome::Ok);
  EXPECT_EQ(e.Log(1), Concat({{kInquiry, kInquiry}, kStagedFormat}));
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.front(), "found 1 1");
  EXPECT_EQ(progress.back(), "result 0");
  // One "found" line, one "opened" line, 17 commands and one "result" line: 20 in all.
  EXPECT_EQ(progress.size(), 1u + 1u + kStagedFormCommands + 1u);
}

TEST(FormatKeyTest, AnUnknownBackendReachesNoDisk) {
  settings::ScopedOverride s("[device]\nbackend = \"windows\"\n");
  // The name of the backend is not refused with an error: the format runs, finds no token and says
  // so.
  EXPECT_EQ(FormatKey(), FormatOutcome::NoToken);
}

}  // namespace
}  // namespace vq::device
