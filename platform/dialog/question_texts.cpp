#include "platform/dialog/question_texts.h"

#include "platform/dialog/caller_context.h"

namespace vq::dialog {
namespace {

// The length of the UTF-8 sequence that `lead` starts (1 for a stray continuation byte, so that a
// malformed text still moves on).
std::size_t SequenceLength(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

// At most `characters` characters of `text`, never cutting one in half; line ends and other
// control characters become spaces, so that a page cannot lay out the question's lines.
std::string Shown(std::string_view text, std::size_t characters, bool* cut) {
  std::string out;
  std::size_t i = 0;
  for (std::size_t count = 0; i < text.size() && count < characters; ++count) {
    const std::size_t n =
        std::min(SequenceLength(static_cast<unsigned char>(text[i])), text.size() - i);
    if (n == 1 && static_cast<unsigned char>(text[i]) < 0x20) {
      out += ' ';
    } else {
      out.append(text.substr(i, n));
    }
    i += n;
  }
  *cut = i < text.size();
  return out;
}

}  // namespace

std::string SigningPurpose(std::string_view textUtf8) {
  bool cut = false;
  std::string shown = Shown(textUtf8, kSignedTextShown, &cut);
  return "sign the text “" + shown + (cut ? "…”" : "”");
}

std::string TokenName(std::string_view labelUtf8) {
  if (labelUtf8.empty()) return "the token";
  bool cut = false;
  return "the token “" + Shown(labelUtf8, 64, &cut) + "”";
}

PinTexts PinQuestionTexts(const PinRequest& request) {
  PinTexts t;
  const std::string secret(request.secret);
  const std::string of = request.of.empty() ? std::string() : " of " + std::string(request.of);
  t.title = std::string(kProductName) + ": " + secret + of;
  bool cut = false;
  const std::string& origin = CallerOrigin();
  const std::string who = origin.empty() ? std::string("A program on this computer")
                                         : "The web page " + Shown(origin, 200, &cut);
  const std::string& purpose = CurrentPurpose();
  t.description = who + " asks for the " + secret + of;
  t.description += purpose.empty() ? std::string(".") : " to " + purpose + ".";
  t.description += "\nType it only if you want to allow this.";
  t.prompt = secret + ":";
  return t;
}

}  // namespace vq::dialog
