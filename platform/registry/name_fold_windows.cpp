// FoldName on Windows: the system's own upper-casing (LCMapStringEx, LCMAP_UPPERCASE in the
// invariant locale), the case rule its registry compares names by.
#include <windows.h>

#include "platform/registry/name_fold.h"
#include "platform/text/local_text.h"

namespace vq::registry {

std::string FoldName(std::string_view name) {
  std::u16string wide = text::LocalToWide(name);
  if (text::WideToLocal(wide) != name) {
    std::string out = "\x01";
    out.append(name);
    return out;
  }
  if (!wide.empty()) {
    auto* w = reinterpret_cast<wchar_t*>(wide.data());
    LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, w, static_cast<int>(wide.size()), w,
                  static_cast<int>(wide.size()), nullptr, nullptr, 0);
  }
  return text::WideToUtf8(wide);
}

}  // namespace vq::registry
