/*
 * Recodes the question and the translated caption from UTF-8 to the local code page and reduces
 * the three-way answer to a bool.
 */
#include "platform/dialog/confirm_overwrite.h"

#include "platform/dialog/dialog.h"
#include "platform/text/local_text.h"
#include "platform/text/translation.h"

namespace vq::dialog {

bool ConfirmOverwrite(std::string_view questionUtf8) {
  const std::string cp = text::LocalCodePage();
  return AskYesNo(text::Recode(questionUtf8, "UTF-8", cp.c_str()),
                  text::Recode(text::Tr("Prompt"), "UTF-8", cp.c_str())) == Answer::Yes;
}

}  // namespace vq::dialog
