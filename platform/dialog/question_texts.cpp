#include "platform/dialog/question_texts.h"

#include "platform/dialog/caller_context.h"
#include "platform/text/translation.h"

namespace vq::dialog {

using text::Tr;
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
  return Tr("sign the text “{0}”", {shown + (cut ? "…" : "")});
}

std::string TokenName(std::string_view labelUtf8) {
  if (labelUtf8.empty()) return Tr("the token");
  bool cut = false;
  return Tr("the token “{0}”", {Shown(labelUtf8, 64, &cut)});
}

PinTexts PinQuestionTexts(const PinRequest& request) {
  PinTexts t;
  const std::string_view secret = request.secret == "PIN" ? Tr("PIN") : request.secret;
  const std::string secretOf =
      request.of.empty() ? std::string(secret) : Tr("{0} of {1}", {secret, request.of});
  t.title = Tr("{0}: {1}", {kProductName, secretOf});
  bool cut = false;
  const std::string& origin = CallerOrigin();
  const std::string who = origin.empty() ? std::string(Tr("A program on this computer"))
                                         : Tr("The web page {0}", {Shown(origin, 200, &cut)});
  const std::string& purpose = CurrentPurpose();
  t.description = purpose.empty() ? Tr("{0} asks for the {1}.", {who, secretOf})
                                  : Tr("{0} asks for the {1} to {2}.", {who, secretOf, purpose});
  t.description += "\n";
  t.description += Tr("Type it only if you want to allow this.");
  t.prompt = Tr("{0}:", {secret});
  return t;
}

}  // namespace vq::dialog
