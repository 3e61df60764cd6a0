// The seal record kept on the token: a picture with a small labelled head.
//
//   "类型%"  "图片长度%"  n in decimal  "数据%"  n image bytes  a zero byte
//
// The labels are GBK bytes whatever the local code page is (C0 E0 D0 CD 25, CD BC C6 AC B3 A4
// B6 C8 25, CA FD BE DD 25); n is written as "%d" writes it. The whole record is at most 0xFFFF
// bytes, so the largest image is 65510 bytes.
#pragma once

#include <cstddef>
#include <optional>

#include "platform/common/bytes.h"

namespace vq::token {

inline constexpr std::size_t kMaxSealRecord = 0xFFFF;

// The record of an image; nothing when it would be longer than kMaxSealRecord.
std::optional<Bytes> BuildSealRecord(ByteSpan image);

// The image of a record: the n bytes after "数据%", where n is the decimal number between the
// first "长度%" and the "数据%" after it. Nothing when the record does not follow the layout: a
// label missing, no digits or more than five of them, anything but digits there, or fewer than n
// bytes after "数据%".
std::optional<Bytes> ParseSealRecord(ByteSpan record);

}  // namespace vq::token
