// The desktop dialog on Windows: MessageBoxW, the question box the component has always shown.
// PINs are not asked here: on Windows the token's provider asks for its PIN itself.
#include <windows.h>

#include "platform/dialog/backends.h"
#include "platform/text/local_text.h"

namespace vq::dialog::detail {

// A window can be shown when the process's window station is visible (not a service's).
bool DisplayAvailable() {
  USEROBJECTFLAGS flags{};
  HWINSTA station = GetProcessWindowStation();
  if (station == nullptr) return false;
  if (!GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, nullptr)) return true;
  return (flags.dwFlags & WSF_VISIBLE) != 0;
}

std::optional<Answer> AskWithZenity(std::string_view text, std::string_view caption, Deadline) {
  const std::u16string t = text::Utf8ToWide(text), c = text::Utf8ToWide(caption);
  const int answer = MessageBoxW(nullptr, reinterpret_cast<LPCWSTR>(t.c_str()),
                                 reinterpret_cast<LPCWSTR>(c.c_str()),
                                 MB_YESNO | MB_ICONQUESTION | MB_SETFOREGROUND | MB_TASKMODAL);
  if (answer == 0) return std::nullopt;
  return answer == IDYES ? Answer::Yes : Answer::No;
}

PinEntry PinWithZenity(const PinTexts&, Deadline) {
  return {};
}

}  // namespace vq::dialog::detail
