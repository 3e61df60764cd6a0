// FindLocalChar on Windows: the system says which bytes lead a two-byte character of the code
// page. GB18030's four-byte characters are two such pairs whose second bytes are digits, so
// walking them pair by pair finds the same ASCII characters.
#include <windows.h>

#include "platform/text/local_chars.h"
#include "platform/text/local_text.h"

namespace vq::text {

std::size_t FindLocalChar(std::string_view local, char c) {
  const std::size_t firstByte = local.find(c);
  if (firstByte == std::string_view::npos) return std::string_view::npos;
  const unsigned page = LocalCodePageNumber();
  auto leads = [page](unsigned char byte) {
    if (page == 54936) return byte >= 0x81 && byte <= 0xFE;
    return IsDBCSLeadByteEx(page, byte) != FALSE;
  };
  std::size_t at = 0;
  while (at < local.size()) {
    const auto byte = static_cast<unsigned char>(local[at]);
    if (local[at] == c) return at;
    at += (byte >= 0x80 && leads(byte) && at + 1 < local.size()) ? 2 : 1;
  }
  return std::string_view::npos;
}

}  // namespace vq::text
