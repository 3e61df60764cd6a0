#include "control/text_conversion.h"

#include "platform/text/local_text.h"

namespace vq::control {

bool EmptyByChars(BSTR s) {
  return UntilZero(s).empty();
}

bool EmptyByBytes(BSTR s) {
  return SysStringByteLen(s) == 0;
}

std::string ToLocalText(BSTR s) {
  return text::WideToLocal(UntilZero(s));
}

SecretString ToLocalSecret(BSTR s) {
  return text::WideToLocalSecret(UntilZero(s));
}

SecretU16 ToWideSecret(BSTR s) {
  return SecretU16(UntilZero(s));
}

BSTR ToAutomationString(std::string_view local) {
  if (local.size() > 0xFFFFFFF0u / 2) return nullptr;
  if (text::CodePageKeepsAscii()) {
    // Plain ASCII goes straight into the string, tested as it is widened: no intermediate copy
    // to make and wipe, one pass over the text.
    BSTR out = AllocStringUnits(static_cast<std::uint32_t>(local.size()));
    if (out == nullptr) return nullptr;
    if (text::WidenIfPlainAscii(local, out)) return out;
    WipeMemory(out, local.size() * sizeof(char16_t));
    SysFreeString(out);
  }
  std::u16string wide = text::LocalToWide(local);
  BSTR out = SysAllocStringLen(wide.data(), static_cast<std::uint32_t>(wide.size()));
  WipeMemory(wide.data(), wide.size() * sizeof(char16_t));
  return out;
}

}  // namespace vq::control
