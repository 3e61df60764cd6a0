/*
 * Reads the fixed-length INQUIRY data of a disk in two ways: as a yes-or-no test against the
 * configured tags and as texts for display. The test looks at two four-byte fields and needs both
 * to match, while the display texts have unprintable bytes replaced and trailing blanks cut.
 */
#include "device/channel/token_identity.h"

#include <algorithm>
#include <string_view>

namespace vq::device {
namespace {

// The field as its zero-terminated copy in a five-byte buffer reads.
std::string_view FieldText(InquiryData inquiry, std::size_t offset) {
  const auto* p = reinterpret_cast<const char*>(inquiry.data() + offset);
  // With no zero among the four bytes, find returns p + 4 and the view has its full four
  // characters. The view points into the inquiry data, so it must not outlive it.
  return std::string_view(p, std::find(p, p + 4, '\0') - p);
}

char FoldAsciiLetter(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  // The four-iterator form also compares the lengths, so "ABC" does not match "ABCD".
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return FoldAsciiLetter(x) == FoldAsciiLetter(y); });
}

std::string PrintableField(InquiryData inquiry, std::size_t offset, std::size_t length) {
  std::string text;
  for (std::size_t i = offset; i < offset + length; ++i) {
    const std::uint8_t c = inquiry[i];
    if (c == 0) break;
    text.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?');
  }
  // For a field of blanks alone the search gives npos, and npos + 1 wraps to 0, which erases the
  // whole text.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

}  // namespace

bool IsTokenIdentity(InquiryData inquiry, const disk::IdentityTags& tags) {
  return EqualsIgnoringAsciiCase(FieldText(inquiry, 12), tags.vendor) &&
         EqualsIgnoringAsciiCase(FieldText(inquiry, 28), tags.product);
}

DiskIdentity ReadDiskIdentity(InquiryData inquiry) {
  return {PrintableField(inquiry, 8, 8), PrintableField(inquiry, 16, 16),
          PrintableField(inquiry, 32, 4)};
}

}  // namespace vq::device
