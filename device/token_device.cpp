/*
 * Builds the token's command frames, sends them to an opened disk and turns the answers into
 * counts or statuses. Token commands leave through In or Out, which also tell the observer; above
 * them the frame methods carry data in one of three modes, and QueryFrame and ExecuteFrame
 * interpret the status word. The named commands sit on top of these. OpenToken has to succeed
 * first: it sets the handle and reads the info bytes from which form() picks a command's direct or
 * staged variant.
 */
#include "device/token_device.h"

#include <algorithm>

#include "device/channel/token_identity.h"
#include "device/status_words.h"
#include "platform/common/byte_cursor.h"

namespace vq::device {
namespace {

// The INS byte, fourth in the frame. The staged variants have values of their own, so changing the
// mode alone does not turn one variant into the other.
constexpr std::uint8_t kInsPreload = 0x06, kInsFetch = 0x0A, kInsParameterBlock = 0x14,
                       kInsInfo = 0x2C, kInsByteCommand = 0x2E, kInsSerial = 0x48,
                       kInsStagedParameterBlock = 0x58, kInsStagedByteCommand = 0x68,
                       kInsStatus = 0x72;
// The bytes the info and serial reads ask for: the prefix and the record, no room left for a
// status word.
constexpr std::uint16_t kInfoAnswerLength = 6, kSerialAnswerLength = 22;
// One less than the 21 bytes of serial_, whose last byte therefore stays zero.
constexpr std::size_t kSerialLength = 20;
// SetParameterBlock overwrites this from the front: data 01 02 03 gives 01 02 03 08 08 00 00 00.
constexpr std::array<std::uint8_t, kParameterBlockLength> kParameterBlockBase = {0, 0, 4, 8,
                                                                                 8, 0, 0, 0};
// The second byte the staged form preloads with the value; the token does not read it.
constexpr std::uint8_t kStagedByteFiller = 0x00;

// A frame header with room for direct-mode data; never longer than a CDB.
Bytes Frame(std::uint8_t mode, std::uint8_t ins, std::uint8_t p1, std::uint8_t p2, ByteSpan data) {
  // Six header bytes and the ten data bytes direct mode allows make 16. SendDirectFrame checks the
  // data size before it calls this; the data-phase frame passes no data here.
  ByteWriter w(disk::kMaxCdbLength);
  w.U8(0xFE).U8(0x00).U8(mode).U8(ins).U8(p1).U8(p2).Append(data);
  return w.Finish();
}

// A record read's answer holds the record alone; two bytes or fewer can only be a bare status
// word (or nothing), which leaves the record as it was.
void CopyRecord(ByteSpan payload, std::span<std::uint8_t> out) {
  if (payload.size() <= 2) return;
  std::copy_n(payload.begin(), std::min(payload.size(), out.size()), out.begin());
}

}  // namespace

// The disk set is held by reference and must outlive this object.
TokenDevice::TokenDevice(disk::DiskSet& disks, disk::IdentityTags tags)
    : disks_(disks), tags_(std::move(tags)) {}

bool TokenDevice::OpenToken() {
  // Assigning the handle lets the same object be opened again, for instance after a change of
  // index.
  handle_ = OpenDiskByIndex(disks_, tokenIndex_);
  if (!handle_) return false;
  std::array<std::uint8_t, kInquiryLength> inquiry{};
  const ChannelCount delivered = InquireDevice(handle_.get(), inquiry);
  // An INQUIRY that succeeds but delivers nothing leaves the buffer zeroed, so it is turned down
  // before the tags are compared.
  if (!delivered || *delivered == 0 || !IsTokenIdentity(inquiry, tags_)) {
    // Closing here makes later commands answer NoDevice instead of reaching a disk that is not the
    // token.
    handle_.reset();
    return false;
  }
  // A failed read leaves its value as it was (zeros): the open goes on without it.
  static_cast<void>(ReadTokenInfo(info_));
  const Result<std::uint32_t, ChannelStatus> status = ReadTokenStatus();
  // A status value of 0x12345678 gives the state 0x78.
  state_ = status ? static_cast<std::uint8_t>(*status & 0xFF) : 0;
  static_cast<void>(ReadTokenSerial(serial_));
  return true;
}

CommandForm TokenDevice::form() const {
  // The top two bits are masked off: 0x43 and 0xC3 both give 3 and mean direct, while 0x3F stays
  // 63 and means staged. Info bytes still at zero also mean staged.
  return (info_[0] & 0x3F) == 3 ? CommandForm::Direct : CommandForm::Staged;
}

std::string_view TokenDevice::serial() const {
  const auto* p = reinterpret_cast<const char*>(serial_.data());
  // The search stops after 20 bytes, so a serial that fills the record needs no terminator. The
  // view points into serial_ and is valid only as long as this object; opening again rewrites the
  // bytes under it.
  return std::string_view(p, std::find(p, p + kSerialLength, '\0') - p);
}

// Every data-in answer of a token command ends with a status word, or (the info and serial
// reads) holds a record or a bare status word: fewer than two payload bytes is no answer.
ChannelCount TokenDevice::In(ByteSpan cdb, std::span<std::uint8_t> buffer, std::uint16_t length) {
  SendOutcome o = PassThroughExchange(handle_.get(), cdb, disk::DataDirection::In, buffer, length,
                                      kCommandTimeoutSeconds);
  // Done before the observer is called, so that it sees the same ShortAnswer as the caller, with
  // an empty payload.
  if (o.result && *o.result < 2) o.result = ChannelStatus::ShortAnswer;
  // Requests refused before they reach the device are not reported: a closed handle or a length
  // that does not fit is filtered out here.
  if (observer_ && handle_ && RequestFits(cdb, buffer.size(), length))
    observer_(cdb, disk::DataDirection::In, o,
              o.result ? ByteSpan(buffer.first(*o.result)) : ByteSpan{});
  return o.result;
}

ChannelCount TokenDevice::Out(ByteSpan cdb, std::span<std::uint8_t> buffer, std::uint16_t length) {
  const SendOutcome o = PassThroughExchange(handle_.get(), cdb, disk::DataDirection::Out, buffer,
                                            length, kCommandTimeoutSeconds);
  // Unlike In, there is no minimum count: a data-out phase that reports 0 bytes transferred still
  // counts as a success.
  if (observer_ && handle_ && RequestFits(cdb, buffer.size(), length))
    observer_(cdb, disk::DataDirection::Out, o, {});
  return o.result;
}

ChannelCount TokenDevice::TransmitFrame(std::uint8_t mode, std::uint8_t ins, std::uint8_t p1,
                                        std::uint8_t p2, ByteSpan data,
                                        std::span<std::uint8_t> response, std::uint16_t expected) {
  switch (mode) {
    case kDirectMode:
      return SendDirectFrame(kDirectMode, ins, p1, p2, data, response, expected);
    case kDataPhaseMode:
      return SendDataPhaseFrame(ins, p1, p2, data, response, expected);
    case kStagedMode:
      // Refused whole: a command must not go out without the data it was meant to take.
      if (data.size() > kDeviceBufferSize) return ChannelStatus::RequestFailed;
      // Its outcome shows in the staged command's own answer.
      static_cast<void>(PreloadData(data));
      // The command goes out without data because the preload has already delivered it.
      return SendDirectFrame(kStagedMode, ins, p1, p2, {}, response, expected);
    default:
      return ChannelStatus::ModeRejected;
  }
}

ChannelCount TokenDevice::SendDirectFrame(std::uint8_t mode, std::uint8_t ins, std::uint8_t p1,
                                          std::uint8_t p2, ByteSpan data,
                                          std::span<std::uint8_t> response,
                                          std::uint16_t expected) {
  if (data.size() > kMaxDirectData) return ChannelStatus::RequestFailed;
  // Computed as size_t because 0xFFFF + 4 would wrap in 16 bits. With a 1024-byte response, 1020
  // expected bytes are the most that pass; 1021 would ask for 1025.
  const std::size_t asked = std::size_t{expected} + 4;
  if (asked > response.size() || asked > 0xFFFF) return ChannelStatus::RequestFailed;
  const Bytes frame = Frame(mode, ins, p1, p2, data);
  return In(frame, response, static_cast<std::uint16_t>(asked));
}

ChannelCount TokenDevice::SendDataPhaseFrame(std::uint8_t ins, std::uint8_t p1, std::uint8_t p2,
                                             ByteSpan data, std::span<std::uint8_t> response,
                                             std::uint16_t expected) {
  if (data.size() > kDeviceBufferSize) return ChannelStatus::RequestFailed;
  const Bytes frame = Frame(kDataPhaseMode, ins, p1, p2, {});
  // Out takes a writable buffer while the caller's data is read-only, hence the copy. The size
  // check above keeps it inside the array.
  std::array<std::uint8_t, kDeviceBufferSize> staging{};
  std::copy(data.begin(), data.end(), staging.begin());
  const ChannelCount sent = Out(frame, staging, static_cast<std::uint16_t>(data.size()));
  // Wiped before the result is looked at, so a failed send clears the buffer too.
  WipeMemory(staging.data(), staging.size());  // it may have held a PIN digest
  // Without its data the command has no answer of its own to fetch, so the fetch is skipped.
  if (!sent) return sent.status();
  return SendDirectFrame(kDirectMode, kInsFetch, 0, 0, {}, response, expected);
}

ChannelCount TokenDevice::QueryFrame(std::uint8_t mode, std::uint8_t ins, std::uint8_t p1,
                                     std::uint8_t p2, std::span<std::uint8_t> output,
                                     std::uint16_t expected) {
  // Full size rather than the output's, since the answer also needs room for its status word.
  std::array<std::uint8_t, kDeviceBufferSize> response{};
  const ChannelCount n = TransmitFrame(mode, ins, p1, p2, {}, response, expected);
  if (!n) return n.status();
  if (*n < 2) return ChannelStatus::ShortAnswer;
  // Two bytes are taken as a status word, never as data.
  if (*n == 2) {
    const ChannelStatus word = MapStatusWord(response[0], response[1]);
    if (word != ChannelStatus::Ok) return word;
    return std::size_t{0};
  }
  // More than two bytes arrived, so the subtraction cannot wrap. The answer 78 56 34 12 90 00 has
  // n = 6 and copies four bytes, or fewer if the output is smaller.
  const std::size_t copied = std::min(*n - 2, output.size());
  std::copy_n(response.begin(), copied, output.begin());
  return copied;
}

ChannelStatus TokenDevice::ExecuteFrame(std::uint8_t mode, std::uint8_t ins, std::uint8_t p1,
                                        std::uint8_t p2, ByteSpan data) {
  std::array<std::uint8_t, kDeviceBufferSize> response{};
  // With nothing expected the request asks for four bytes, two of prefix and two of status word.
  const ChannelCount n = TransmitFrame(mode, ins, p1, p2, data, response, 0);
  if (!n) return n.status();
  if (*n < 2) return ChannelStatus::ShortAnswer;
  return MapStatusWord(response[*n - 2], response[*n - 1]);
}

ChannelStatus TokenDevice::ReadTokenInfo(std::span<std::uint8_t, 4> out) {
  std::array<std::uint8_t, kDeviceBufferSize> response{};
  // Goes past QueryFrame, which would take the record's last two bytes for a status word.
  // Subtracting 4 cancels what SendDirectFrame adds, so exactly 6 bytes are asked for.
  const ChannelCount n =
      SendDirectFrame(kDirectMode, kInsInfo, 0, 0, {}, response, kInfoAnswerLength - 4);
  if (!n) return n.status();
  CopyRecord(ByteSpan(response).first(*n), out);
  return ChannelStatus::Ok;
}

ChannelStatus TokenDevice::ReadTokenSerial(std::span<std::uint8_t, 21> out) {
  // Cleared before the request, so after a failed read no earlier serial is left behind.
  std::fill(out.begin(), out.end(), 0);
  std::array<std::uint8_t, kDeviceBufferSize> response{};
  const ChannelCount n =
      SendDirectFrame(kDirectMode, kInsSerial, 1, 0, {}, response, kSerialAnswerLength - 4);
  if (!n) return n.status();
  CopyRecord(ByteSpan(response).first(*n), out.first(kSerialLength));
  return ChannelStatus::Ok;
}

Result<std::uint32_t, ChannelStatus> TokenDevice::ReadTokenStatus() {
  // Starts as zeros, so a shorter answer still gives a defined value: a bare 90 00 yields 0. The
  // array has four bytes, enough for the U32LE read below.
  std::array<std::uint8_t, 4> data{};
  const ChannelCount n = QueryFrame(kDirectMode, kInsStatus, 0, 0, data, 4);
  if (!n) return n.status();
  return *ByteReader(data).U32LE();
}

ChannelStatus TokenDevice::PreloadData(ByteSpan data) {
  // Data-phase mode takes TransmitFrame's other branch, so the staged branch that calls this does
  // not recurse.
  return ExecuteFrame(kDataPhaseMode, kInsPreload, 2, 0, data);
}

ChannelStatus TokenDevice::SetParameterBlock(std::uint8_t p2, ByteSpan data) {
  // Checked before the copy, which would otherwise run past the 8-byte block, and before anything
  // is sent.
  if (data.size() > kParameterBlockLength) return ChannelStatus::RequestFailed;
  std::array<std::uint8_t, kParameterBlockLength> block = kParameterBlockBase;
  std::copy(data.begin(), data.end(), block.begin());
  if (form() == CommandForm::Direct)
    return ExecuteFrame(kDirectMode, kInsParameterBlock, 0, p2, block);
  return ExecuteFrame(kStagedMode, kInsStagedParameterBlock, 0, p2, block);
}

ChannelStatus TokenDevice::SendPinDigest(std::uint8_t ins, std::uint8_t p1,
                                         const PinDigest& digest) {
  // An MD5 digest has 16 bytes, more than the ten a direct frame can carry, so both forms of token
  // get it in a data phase.
  return ExecuteFrame(kDataPhaseMode, ins, p1, 0, digest.bytes());
}

ChannelStatus TokenDevice::SendPinDigest(std::uint8_t ins, std::uint8_t p1,
                                         const SecretString& pinText) {
  std::optional<PinDigest> digest = Md5OfText(pinText);
  // Without a digest nothing is sent.
  if (!digest) return ChannelStatus::RequestFailed;
  return SendPinDigest(ins, p1, *digest);
}

ChannelStatus TokenDevice::SendByteCommand(std::uint8_t value) {
  if (form() == CommandForm::Direct) {
    const std::uint8_t data[] = {value};
    return ExecuteFrame(kDirectMode, kInsByteCommand, 0, 0, data);
  }
  // The staged variant carries two bytes where the direct one carries one.
  const std::uint8_t data[] = {value, kStagedByteFiller};
  return ExecuteFrame(kStagedMode, kInsStagedByteCommand, 0, 0, data);
}

}  // namespace vq::device
