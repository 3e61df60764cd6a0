// The local code page and conversions between it and UTF-16.
//
// The local code page is setting `codepage` (any iconv name; default UTF-8). It stands for the
// platform's ANSI code page: every conversion of the component goes through it. As the platform's
// conversions do, a character that the code page cannot represent becomes the code page's default
// character "?" (local text) or U+FFFD (UTF-16); nothing ever overflows.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/common/secret.h"

namespace vq::text {

// The iconv name of the local code page.
std::string LocalCodePage();
#ifdef _WIN32
// The number of that code page (936 for GBK, 65001 for UTF-8, ...).
unsigned LocalCodePageNumber();
#endif

// WideCharToMultiByte(CP_ACP, 0, src, -1, ...): stops at the first zero unit.
std::string WideToLocal(std::u16string_view wide);
SecretString WideToLocalSecret(std::u16string_view wide);

// MultiByteToWideChar(CP_ACP, 0, ...): the whole text (embedded zeros end it).
std::u16string LocalToWide(std::string_view local);
SecretU16 LocalToWideSecret(std::string_view local);

// True when `local` converts to UTF-16 unit for unit (plain ASCII in a code page that writes it
// unchanged): LocalToWide(local) is then its bytes widened, which a caller may write itself.
bool ConvertsUnitForUnit(std::string_view local);
// Writes local.size() units: each byte of `local` as one UTF-16 unit.
void WidenPlainAscii(std::string_view local, char16_t* out);
// True when the local code page writes every plain ASCII character as that one byte (so plain
// ASCII text converts unit for unit).
bool CodePageKeepsAscii();
// The test of ConvertsUnitForUnit on the text itself and WidenPlainAscii, in one pass: writes
// local.size() units and answers whether `local` is all plain ASCII (when it is not, what `out`
// holds is of no use). With CodePageKeepsAscii, true means LocalToWide(local) is what it wrote.
bool WidenIfPlainAscii(std::string_view local, char16_t* out);

// Between two named code pages (e.g. "UTF-8" and "GBK"); unrepresentable characters as above.
std::string Recode(std::string_view text, const char* fromCode, const char* toCode);

// UTF-8 (command lines, JSON) to UTF-16 and back; invalid sequences become U+FFFD.
std::u16string Utf8ToWide(std::string_view utf8);
std::string WideToUtf8(std::u16string_view wide);

}  // namespace vq::text
