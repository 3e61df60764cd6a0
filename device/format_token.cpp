/*
 * Runs the format of one token from discovery to the closing byte. FormatToken computes the PIN
 * digests, looks for tokens, opens the first one found and sends the fixed sequence, while an
 * observer on the device numbers each command and passes it to the progress object. FormatKey
 * supplies the disks, settings and progress from the current configuration and turns exceptions
 * into an outcome. The result depends only on finding and opening the token, not on its answers to
 * the sequence.
 */
#include "device/format_token.h"

#include <array>

#include "device/channel/command_names.h"
#include "device/channel/find_tokens.h"
#include "device/token_device.h"
#include "platform/settings/settings.h"

namespace vq::device {
namespace {

constexpr std::array<std::uint8_t, kParameterBlockLength> kFormatParameterBlock = {0, 0, 4, 4,
                                                                                   4, 0, 0, 0};
constexpr std::uint8_t kFormatParameterP2 = 1;
constexpr std::uint8_t kInsFirstPin = 0x14, kInsSecondPin = 0x18;
constexpr std::uint8_t kClosingValue = 0xFE;
constexpr char kDefaultFirstPin[] = "735290";
constexpr char kDefaultSecondPin[] = "402613";

SecretString PinSetting(std::string_view key, std::string_view fallback) {
  std::string value = settings::Current().String(key).value_or(std::string(fallback));
  SecretString pin(value);
  // The PIN text has been handed to the SecretString by now; wiping the ordinary string keeps this
  // local copy from staying behind in freed memory.
  WipeMemory(value.data(), value.size());
  return pin;
}

// Stands in for a missing onlooker, so the steps below need no test for one.
class Unobserved final : public FormatProgress {
 public:
  void TokensFound(std::size_t, int) override {}
  void TokenOpened(bool, CommandForm, int) override {}
  void CommandSent(int, ByteSpan, const SendOutcome&, std::optional<std::uint16_t>) override {}
  void Finished(FormatOutcome) override {}
};

}  // namespace

FormatSettings FormatSettings::FromCurrentSettings() {
  return {disk::ConfiguredIdentityTags(), PinSetting("format.first_pin", kDefaultFirstPin),
          PinSetting("format.second_pin", kDefaultSecondPin)};
}

FormatOutcome FormatToken(disk::DiskSet& disks, const FormatSettings& settings,
                          FormatProgress* progress) {
  // Declared at function level because report may refer to it until the last Finished call.
  Unobserved unobserved;
  FormatProgress& report = progress != nullptr ? *progress : unobserved;
  // Both digests before anything is sent, so that a sequence never stops half-way for want
  // of one.
  const std::optional<PinDigest> first = Md5OfText(settings.firstPin);
  const std::optional<PinDigest> second = Md5OfText(settings.secondPin);

  std::array<std::uint16_t, kTokenListCapacity> tokens{};
  const std::size_t count = FindTokens(disks, settings.tags, tokens);
  // tokens[0] holds a disk index only when something was found; the array starts as zeros, and 0
  // would read as a real index, hence -1.
  report.TokensFound(count, count > 0 ? tokens[0] : -1);
  if (count == 0) {
    report.Finished(FormatOutcome::NoToken);
    return FormatOutcome::NoToken;
  }
  // Tested after discovery, so a missing token is reported as NoToken even when a digest is
  // missing too. The onlooker still hears "found" before the failed open.
  if (!first || !second) {
    report.TokenOpened(false, CommandForm::Staged, 0);
    report.Finished(FormatOutcome::OpenFailed);
    return FormatOutcome::OpenFailed;
  }

  FormatOutcome result = FormatOutcome::OpenFailed;
  {
    // The inner block ends the device's life before Finished is reported, so the token is already
    // closed when the onlooker hears the result.
    TokenDevice device(disks, settings.tags);
    device.set_token_index(tokens[0]);
    int number = 0;
    // Set before OpenToken, so that the commands of the open itself are counted and reported as
    // well; they come out ahead of the TokenOpened event.
    device.set_observer(
        [&](ByteSpan cdb, disk::DataDirection direction, const SendOutcome& o, ByteSpan payload) {
          std::optional<std::uint16_t> sw;
          // For a data-out command the payload is what was sent, such as a digest, and its last
          // bytes are no status word. An answer shorter than two bytes has none either, and the
          // size test keeps the subtraction below from wrapping.
          if (direction == disk::DataDirection::In && payload.size() >= 2 &&
              DescribeCommand(cdb).answerEndsWithStatusWord) {
            // The last two bytes are joined high byte first: 0x90 and 0x00 give 0x9000.
            sw = static_cast<std::uint16_t>(payload[payload.size() - 2] << 8 |
                                            payload[payload.size() - 1]);
          }
          report.CommandSent(++number, cdb, o, sw);
        });

    const bool opened = device.OpenToken();
    result = opened ? FormatOutcome::Ok : FormatOutcome::OpenFailed;
    // The totals include the three commands of the open, so an onlooker can set each command's
    // number against them: the direct form gives 13.
    report.TokenOpened(opened, device.form(),
                       !opened                                ? 0
                       : device.form() == CommandForm::Direct ? kDirectFormCommands
                                                              : kStagedFormCommands);
    // Without an open device every step below is refused with NoDevice and nothing is sent.
    // The steps' statuses are not looked at here: the observer has reported each command.
    static_cast<void>(device.SetParameterBlock(kFormatParameterP2, kFormatParameterBlock));
    // The order is fixed: the parameter block first, then each PIN digest with P1 1 before P1 0,
    // and the closing value last. Each digest goes out as data followed by a fetch of the answer,
    // so one call normally means two commands.
    static_cast<void>(device.SendPinDigest(kInsFirstPin, 1, *first));
    static_cast<void>(device.SendPinDigest(kInsFirstPin, 0, *first));
    static_cast<void>(device.SendPinDigest(kInsSecondPin, 1, *second));
    static_cast<void>(device.SendPinDigest(kInsSecondPin, 0, *second));
    static_cast<void>(device.SendByteCommand(kClosingValue));
  }  // the device closes here
  report.Finished(result);
  return result;
}

FormatOutcome FormatKey() {
  try {
    std::unique_ptr<disk::DiskSet> disks = disk::SystemDisks();
    const FormatSettings settings = FormatSettings::FromCurrentSettings();
    std::unique_ptr<FormatProgress> progress = ProgressLinesFromEnvironment();
    return FormatToken(*disks, settings, progress.get());
  } catch (...) {
    // Only an allocation can fail here; the member still owes its caller an outcome.
    return FormatOutcome::OpenFailed;
  }
}

}  // namespace vq::device
