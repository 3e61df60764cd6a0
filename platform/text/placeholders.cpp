// FillPlaceholders (declared in translation.h): the same on every platform.
#include "platform/text/translation.h"

namespace vq::text {

// Scans `pattern` once and never the inserted text, so an argument holding "{1}" comes out
// literally.
std::string FillPlaceholders(std::string_view pattern,
                             std::initializer_list<std::string_view> args) {
  std::string out;
  out.reserve(pattern.size());
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // Takes one digit only: "{10}" stays as written.
    if (pattern[i] == '{' && i + 2 < pattern.size() && pattern[i + 2] == '}' &&
        pattern[i + 1] >= '0' && pattern[i + 1] <= '9') {
      const auto n = static_cast<std::size_t>(pattern[i + 1] - '0');
      if (n < args.size()) {
        out += *(args.begin() + n);
        // With the loop's own ++i, this steps past all three characters.
        i += 2;
        continue;
      }
    }
    out += pattern[i];
  }
  return out;
}

}  // namespace vq::text
