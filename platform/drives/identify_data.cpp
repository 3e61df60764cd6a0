#include "platform/drives/identify_data.h"

#include <algorithm>
#include <utility>

#include "platform/common/byte_cursor.h"

namespace vq::drives {
namespace {

template <std::size_t N>
void Place(std::array<std::uint8_t, N>& record, std::size_t offset, const Bytes& bytes) {
  std::copy(bytes.begin(), bytes.end(), record.begin() + static_cast<std::ptrdiff_t>(offset));
}

}  // namespace

VersionRecord MakeVersionRecord(std::uint32_t capabilities, std::uint8_t deviceMap) {
  VersionRecord v{};
  v[kVersionOffsetVersion] = 1;
  v[kVersionOffsetRevision] = 1;
  v[kVersionOffsetDeviceMap] = deviceMap;
  Place(v, kVersionOffsetCapabilities, ByteWriter().U32LE(capabilities).Finish());
  return v;
}

AnswerRecord MakeIdentifyAnswer(const IdentifyData& data) {
  AnswerRecord a{};
  Place(a, kAnswerOffsetBufferSize, ByteWriter().U32LE(kIdentifyDataSize).Finish());
  std::copy(data.begin(), data.end(), a.begin() + kAnswerOffsetData);
  return a;
}

bool IsIdentifyCommand(const CommandRecord& command) {
  return command[kCommandOffsetCommand] == ID_CMD;
}

void PutIdentifyText(IdentifyData& data, std::size_t offset, std::size_t length,
                     std::string_view text, std::uint8_t pad) {
  auto field = std::span<std::uint8_t>(data).subspan(offset, length);
  std::fill(field.begin(), field.end(), pad);
  std::copy_n(text.begin(), std::min(text.size(), length), field.begin());
  SwapWordBytes(field);
}

void SwapWordBytes(std::span<std::uint8_t> field) {
  for (std::size_t i = 0; i + 1 < field.size(); i += 2) std::swap(field[i], field[i + 1]);
}

}  // namespace vq::drives
