// The words of the questions put to the person at the keyboard, in one place: the PIN entry's
// title, description and prompt, the button labels, and the purpose of a signature. UTF-8, in the
// language of the texts (platform/text/translation.h).
#pragma once

#include <string>
#include <string_view>

#include "platform/text/translation.h"

namespace vq::dialog {

// What a PIN entry asks for.
struct PinRequest {
  // What is typed, and what it unlocks ("the token “Main”"; empty: unnamed), both as people read
  // them: callers pass text::Tr("password"), TokenName(label).
  std::string_view secret = "PIN";
  std::string_view of;
};

struct PinTexts {
  std::string title;        // window title
  std::string description;  // who asks, for what, and what the PIN unlocks
  std::string prompt;       // the label beside the entry field
};

// The texts of `request` as the calling thread's caller and purpose (caller_context.h) make them.
PinTexts PinQuestionTexts(const PinRequest& request);

// "sign the text “…”", with the first kSignedTextShown characters of `textUtf8`.
inline constexpr std::size_t kSignedTextShown = 60;
std::string SigningPurpose(std::string_view textUtf8);

// How a token is named in a request: the token “LABEL”.
std::string TokenName(std::string_view labelUtf8);

inline constexpr std::string_view kProductName = "VQ_Tovrin";

// The button labels, English; shown through text::Tr.
inline constexpr const char* kYes = text::TrNoop("Yes");
inline constexpr const char* kNo = text::TrNoop("No");
inline constexpr const char* kCancel = text::TrNoop("Cancel");

}  // namespace vq::dialog
