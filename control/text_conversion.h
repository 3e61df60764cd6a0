// The conversions every member makes between automation strings and local code-page text, and
// the two emptiness tests.
#pragma once

#include <string>
#include <string_view>

#include "platform/common/secret.h"
#include "platform/text/bstr.h"

namespace vq::control {

// Empty by characters: no UTF-16 unit before the first zero unit (null is empty).
bool EmptyByChars(BSTR s);
// Empty by bytes: SysStringByteLen is 0 (null is empty).
bool EmptyByBytes(BSTR s);

// ToLocalText: the automation string up to its first zero unit, in the local code page.
std::string ToLocalText(BSTR s);
SecretString ToLocalSecret(BSTR s);
// The automation string itself, as the platform's PFX functions take a password.
SecretU16 ToWideSecret(BSTR s);

// ToAutomationString: a new automation string holding the local text (the caller owns it).
BSTR ToAutomationString(std::string_view local);

}  // namespace vq::control
