/*
 * Joins labels and values into the text to be signed and into the envelope, and takes a named area
 * apart again. Values are neither escaped nor given a length.
 */
#include "signing/output_forms.h"

#include "platform/common/byte_cursor.h"

namespace vq::signing {

std::string ChallengeText(EnvelopeVariant variant, std::string_view random, std::string_view user) {
  std::string text = "Rand:";
  text += random;
  if (variant == EnvelopeVariant::WithUserName) {
    text += "User:";
    text += user;
  }
  return text;
}

Bytes BuildEnvelope(EnvelopeVariant variant, std::string_view random, ByteSpan signaturePart,
                    std::string_view user) {
  ByteWriter w;
  const auto variantByte = static_cast<std::uint8_t>(variant);
  w.U8(variantByte).Text("Rand:").Text(random).Text("Sign:").Append(signaturePart);
  if (variant == EnvelopeVariant::WithUserName) w.Text("User:").Text(user);
  return w.Finish();
}

std::optional<NamedParts> SplitNamedArea(const SignatureArea& area) {
  ByteSpan used = area.used();
  for (std::size_t i = 0; i < used.size(); ++i) {
    if (used[i] == 0) break;
    if (used[i] == '&') {
      // For "Alice&" and four message bytes `i` is 5: the name is bytes 0 to 4 and the message
      // starts at 6, so the "&" is in neither.
      return NamedParts{AsText(used.first(i)), used.subspan(i + 1)};
    }
  }
  return std::nullopt;
}

}  // namespace vq::signing
