/*
 * Turns a running member into the phrase its questions show. One table, searched by name, holds
 * ready words for the token and store members and, for the signing members, the position of the
 * argument being signed. MemberPurpose returns ready words at once; for a signing entry it hands
 * the start of that argument to dialog::SigningPurpose.
 */
#include "control/member_purpose.h"

#include <algorithm>
#include <array>

#include "platform/dialog/question_texts.h"
#include "platform/text/bstr.h"
#include "platform/text/local_text.h"

namespace vq::control {
namespace {

struct Words {
  std::string_view member;
  std::string_view words;  // empty: a signing member; its text says what it is for
  // Counts from 0 in parameter order: VQPFXSignData_Ex takes its type first, so its text is at 1.
  // A negative value marks an entry with ready words.
  int textArgument = -1;   // the input that is signed
};

constexpr std::array kWords = {
    Words{"VQCSPInternalSignData", "", 1},
    Words{"VQPFXSignData", "", 0},
    Words{"VQPFXSignData_Ex", "", 1},
    Words{"VQ_PfxOfIESignData", "", 0},
    Words{"VQCIDSignData", "", 0},
    Words{"VQKEYSignData", "", 0},
    Words{"VQImportPFX", "import a certificate and its key into the token"},
    Words{"VQReadKeySerial", "read the token's serial number"},
    Words{"VQModifyKeyPass", "change the token's PIN"},
    Words{"VQReadSeal", "read the seal kept on the token"},
    Words{"VQWriteSeal", "write a seal to the token"},
    Words{"VQGenAndExportKey", "make a new key pair on the token"},
    Words{"VQImportX509Cert", "install a certificate on the token"},
    Words{"VQGetCertInfoFromKey", "read the certificate on the token"},
    Words{"VQImportPFXToReg", "keep a certificate in this computer's store"},
    Words{"VQImportSealToReg", "keep a seal in this computer's store"},
    Words{"VQFormatKey", "format the token"},
};

}  // namespace

std::string MemberPurpose(const MemberInfo& member, const Argument* args) {
  for (const Words& w : kWords) {
    if (w.member != member.name) continue;
    if (w.textArgument < 0) return std::string(w.words);
    const BSTR text = args[w.textArgument].text;
    if (text == nullptr) return dialog::SigningPurpose("");
    // Only the start is shown; more than enough of it is converted.
    const std::uint32_t units = std::min<std::uint32_t>(SysStringLen(text), 4 * 64);
    // At most 256 UTF-16 units are converted: 1000 give 256, 3 give 3.
    return dialog::SigningPurpose(text::WideToUtf8(std::u16string_view(text, units)));
  }
  // A member outside the table still gets a phrase, built from its name.
  return "use " + std::string(member.name);
}

}  // namespace vq::control
