/*
 * Builds and parses the labelled record that wraps a seal image. Both directions share one set of
 * GBK labels, converted on first use and kept for the life of the process. Building writes the
 * fields in order under a size limit, while parsing searches for two labels, reads the decimal
 * count between them and takes that many bytes.
 */
#include "token/seal_record.h"

#include <algorithm>
#include <string>

#include "platform/common/byte_cursor.h"
#include "platform/text/local_text.h"

namespace vq::token {
namespace {

constexpr std::size_t kMaxLengthDigits = 5;  // 65510, the largest image, has five

struct Labels {
  std::string type;           // 类型%
  std::string pictureLength;  // 图片长度%
  std::string length;         // 长度%: the tail of the picture-length label, which reading seeks
  std::string data;           // 数据%
};

const Labels& GbkLabels() {
  static const Labels labels{
      text::Recode("类型%", "UTF-8", "GBK"),
      text::Recode("图片长度%", "UTF-8", "GBK"),
      text::Recode("长度%", "UTF-8", "GBK"),
      text::Recode("数据%", "UTF-8", "GBK"),
  };
  return labels;
}

// Position just after the first occurrence of `marker` at or after `from`.
std::optional<std::size_t> After(ByteSpan record, std::size_t from, std::string_view marker) {
  ByteSpan m = AsBytes(marker);
  auto it = std::search(record.begin() + static_cast<std::ptrdiff_t>(from), record.end(), m.begin(),
                        m.end());
  if (it == record.end()) return std::nullopt;
  // `from` must not lie past the end of the record; a result equal to the record's size is
  // possible and means nothing follows the marker.
  return static_cast<std::size_t>(it - record.begin()) + m.size();
}

}  // namespace

std::optional<Bytes> BuildSealRecord(ByteSpan image) {
  const Labels& labels = GbkLabels();
  ByteWriter record(kMaxSealRecord);
  record.Text(labels.type)
      .Text(labels.pictureLength)
      .Text(std::to_string(image.size()))
      .Text(labels.data)
      .Append(image)
      .U8(0);
  // An overlong record shows only here, after the chain. The fixed parts take 5 + 9 + 5 + 1 = 20
  // bytes, so 65510 image bytes with five digits make exactly 65535.
  if (!record.ok()) return std::nullopt;
  return record.Finish();
}

std::optional<Bytes> ParseSealRecord(ByteSpan record) {
  const Labels& labels = GbkLabels();
  std::optional<std::size_t> digitsAt = After(record, 0, labels.length);
  if (!digitsAt) return std::nullopt;
  std::optional<std::size_t> imageAt = After(record, *digitsAt, labels.data);
  if (!imageAt) return std::nullopt;
  // Step back over the data label to find where the digits end. In a record of a 3-byte image the
  // digits start at 14, the image at 20, and 20 - 5 = 15 leaves one digit.
  const std::size_t digitsEnd = *imageAt - labels.data.size();
  const std::size_t digitCount = digitsEnd - *digitsAt;
  // Five digits keep n at 99999 or less, so the sum below cannot overflow.
  if (digitCount == 0 || digitCount > kMaxLengthDigits) return std::nullopt;
  std::size_t n = 0;
  for (std::size_t i = *digitsAt; i < digitsEnd; ++i) {
    if (record[i] < '0' || record[i] > '9') return std::nullopt;
    n = n * 10 + (record[i] - '0');
  }
  ByteReader reader(record.subspan(*imageAt));
  // Bytes after the first n, such as the closing zero, are ignored.
  std::optional<ByteSpan> image = reader.Take(n);
  if (!image) return std::nullopt;
  return Bytes(image->begin(), image->end());
}

}  // namespace vq::token
