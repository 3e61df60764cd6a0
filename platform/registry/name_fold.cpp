#include "platform/registry/name_fold.h"

#include <locale.h>  // NOLINT(modernize-deprecated-headers): newlocale and locale_t are POSIX's
#include <wctype.h>  // NOLINT(modernize-deprecated-headers): towlower_l is POSIX's

#include "platform/text/code_points.h"
#include "platform/text/local_text.h"

namespace vq::registry {
namespace {

// The case mapping of the C.UTF-8 locale covers all of Unicode and does not depend on the user's
// locale settings; without it, only ASCII letters are folded.
locale_t CaseLocale() {
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  return locale;
}

char32_t Upper(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - 0x20 : c;
  locale_t l = CaseLocale();
  if (l == locale_t{}) return c;
  return static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), l));
}

bool IsAscii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

}  // namespace

std::string FoldName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  // ASCII reads the same in every code page the component supports; skip the conversion.
  if (IsAscii(name)) {
    for (char c : name) out += static_cast<char>(Upper(static_cast<unsigned char>(c)));
    return out;
  }
  const std::u16string wide = text::LocalToWide(name);
  if (text::WideToLocal(wide) != name) {
    out = '\x01';
    out.append(name);
    return out;
  }
  for (const text::CodePoint c : text::CodePoints(wide)) text::AppendUtf8(out, Upper(c.value));
  return out;
}

}  // namespace vq::registry
