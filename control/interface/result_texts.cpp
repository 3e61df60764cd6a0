/*
 * Turns a result code, alone or together with a member name, into English and Chinese words. A
 * lookup first finds the member's row in kMembers, then that member's own code list, and falls
 * back to kGeneral, which in turn falls back to one of two catch-all texts, so each integer gets
 * an answer. All tables are constexpr data with static storage, so the spans and pointers handed
 * out stay valid and nothing needs to be set up first. The rows of kMembers must keep the order of
 * the member table, because the tests pair the two by index.
 */
#include "control/interface/result_texts.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace vq::control {
namespace {

// Rows run from 1 down to -33, and a test compares them with the code constants by position, so a
// new code belongs in its numeric place. Codes left out, such as -4 to -10 or -27, get the kUnused
// text. -2 and -14 share one wording, so a client that must tell them apart needs the number.
constexpr std::array kGeneral = {
    ResultText{1, "the user declined to overwrite", "用户拒绝覆盖"},
    ResultText{0, "success", "成功"},
    ResultText{-1, "an argument is empty or invalid, or another failure of the member",
               "参数为空或无效，或该方法的其他失败"},
    ResultText{-2, "signing failed", "签名失败"},
    ResultText{-3, "the signature output lacks its separator", "签名结果缺少分隔符"},
    ResultText{-11, "a required argument is empty", "必需的参数为空"},
    ResultText{-12, "wrong PFX password", "PFX 密码错误"},
    ResultText{-13, "the token rejected the PIN", "令牌拒绝了 PIN 码"},
    ResultText{-14, "signing failed", "签名失败"},
    ResultText{-20, "the data is not a PFX", "数据不是 PFX"},
    ResultText{-21, "the PFX cannot be opened, or its key or certificate cannot be taken out",
               "无法打开 PFX，或无法取出其密钥或证书"},
    ResultText{-22, "the key cannot be imported into the token", "无法将密钥导入令牌"},
    ResultText{-23, "the certificate cannot be installed on the token", "无法在令牌上安装证书"},
    ResultText{-24, "the seal record is too large", "印章记录过大"},
    ResultText{-25, "the seal record cannot be written", "无法写入印章记录"},
    ResultText{-26, "the new PIN cannot be set, or the re-encrypted PFX cannot be built",
               "无法设置新 PIN 码，或无法生成重新加密的 PFX"},
    ResultText{-29, "the stored PFX cannot be read", "无法读取已存储的 PFX"},
    ResultText{-30, "the store cannot be opened or written", "无法打开或写入存储区"},
    ResultText{-31, "the CID holds no PFX", "该 CID 下没有 PFX"},
    ResultText{-32, "the CID holds neither a PFX nor a seal", "该 CID 下既没有 PFX 也没有印章"},
    ResultText{-33, "the credential record cannot be deleted", "无法删除凭据记录"},
};

// The 0 in this row and the next is only a filler: GeneralResultText takes the two texts and puts
// the requested code in its place.
constexpr ResultText kUnused{0, "code not used by this interface", "此接口未使用该代码"};
constexpr ResultText kForeign{0, "not a result code of this interface", "不是此接口的结果代码"};

// Empty texts: the general text applies.
constexpr ResultText General(int code) {
  // Listing a code this way still records that the member can give it, while DescribeResult skips
  // the row because its English text is empty. Both texts have to be empty together, which a test
  // checks.
  return {code, "", ""};
}

// General() returns a ResultText, so such rows mix freely with spelled-out ones and the array's
// type and length are still deduced. Here -1 covers three argument checks, one of which applies to
// Type 1 alone.
constexpr std::array kCspInternalSign = {
    General(0),
    ResultText{-1, "Type is not 1 or 2, RandomData is empty, or Type 1 has no UserName",
               "Type 不是 1 或 2、RandomData 为空，或 Type 1 缺少 UserName"},
    ResultText{-2, "token signing failed", "令牌签名失败"},
    General(-3),
};
// There is no row for 0, so DescribeResult answers that code from kGeneral with "success".
constexpr std::array kContainerName = {
    ResultText{-1, "the container name is empty; the previous name is kept",
               "容器名称为空，保留原名称"},
};
// -2 gathers several causes under one code, so the text lists them all; a caller cannot learn from
// the code whether the file or the password was at fault.
constexpr std::array kPfxSign = {
    General(0),
    ResultText{-1, "an argument is empty", "参数为空"},
    ResultText{-2,
               "signing with the PFX file failed (no such file, not a PFX, wrong password, or "
               "the message too large)",
               "使用 PFX 文件签名失败（文件不存在、不是 PFX、密码错误或签名数据过大）"},
    General(-3),
};
// Differs from kPfxSign in that -1 also covers the Type and UserName rules, and in that no -3 is
// listed.
constexpr std::array kPfxSignEx = {
    General(0),
    ResultText{-1,
               "Type is not 1 or 2, RandomData is empty, Type 1 has no UserName, or PFXpath or "
               "pass is empty",
               "Type 不是 1 或 2、RandomData 为空、Type 1 缺少 UserName，或 PFXpath、pass 为空"},
    ResultText{-2,
               "signing with the PFX file failed (no such file, not a PFX, wrong password, or "
               "the message too large)",
               "使用 PFX 文件签名失败（文件不存在、不是 PFX、密码错误或签名数据过大）"},
};
// 0 is left out because success leaves the result code at its earlier value, as this member's
// success text in kMembers says. A client therefore has to judge success by the string output, not
// by the code.
constexpr std::array kPersonalSign = {
    ResultText{-1, "RandomData is empty", "RandomData 为空"},
    ResultText{-2,
               "personal-store signing failed (no certificate of the issuer bound to this "
               "machine, or its key refused)",
               "个人证书存储区签名失败（没有绑定本机的该颁发者证书，或其密钥不可用）"},
};
// A missing separator is -1 in this list, while kCspInternalSign and kPfxSign report it as -3.
// Without the row of its own, -1 would be described with the general text about an empty or
// invalid argument. It stands last because the output is examined after signing.
constexpr std::array kCidSign = {
    General(0),
    ResultText{-11, "an argument is empty", "参数为空"},
    ResultText{-14, "signing with the stored PFX failed (no such CID or wrong password)",
               "使用已存储的 PFX 签名失败（CID 不存在或密码错误）"},
    ResultText{-1, "the signature output lacks its separator", "签名结果缺少分隔符"},
};
// Same scheme as kCidSign, with the PIN check added between the argument check and the signing.
// The general text of -13 fits here, so that row stays empty.
constexpr std::array kKeySign = {
    General(0),
    ResultText{-11, "InputData or the PIN is empty", "InputData 或 PIN 码为空"},
    General(-13),
    ResultText{-14, "token signing failed", "令牌签名失败"},
    ResultText{-1, "the signature output lacks its separator", "签名结果缺少分隔符"},
};
// The order follows the import: arguments, PIN, PFX format, PFX password, extraction, key blob,
// token key, certificate. That is why -1 stands between -21 and -22 and not in numeric order. Keep
// new rows at the place of their check.
constexpr std::array kImportPfx = {
    General(0),
    ResultText{1, "the user declined to replace the token's certificate",
               "用户拒绝替换令牌中的证书"},
    ResultText{-11, "the PFX or its password is empty", "PFX 或其密码为空"},
    General(-13),
    General(-20),
    General(-12),
    General(-21),
    ResultText{-1, "the key blob cannot be built", "无法生成密钥数据块"},
    ResultText{-22, "the token's container cannot be replaced or the key cannot be imported",
               "无法替换令牌中的容器，或无法导入密钥"},
    General(-23),
};
// The general text of -26 names two possible failures, a PIN or a PFX. This list and
// kModifyPfxPass each narrow it to the half that applies to them.
constexpr std::array kModifyKeyPass = {
    General(0),
    ResultText{-11, "an argument is empty", "参数为空"},
    ResultText{-13, "the token rejected the old PIN", "令牌拒绝了原 PIN 码"},
    ResultText{-26, "the new PIN cannot be set", "无法设置新 PIN 码"},
};
// Only the argument text is specific here; the PIN, size and write failures read the same as in
// kGeneral.
constexpr std::array kWriteSeal = {
    General(0),   ResultText{-11, "an argument is empty", "参数为空"}, General(-13), General(-24),
    General(-25),
};
// A rejected PIN and a failed installation have separate codes, so a client can ask for the PIN
// again in the first case alone.
constexpr std::array kImportX509 = {
    General(0),
    ResultText{-11, "an argument is empty", "参数为空"},
    General(-13),
    General(-23),
};
// -1 means that no CID can be obtained from the PFX. The CID is what the record is stored under,
// so this comes before -30, the write itself. The positive code 1 is the user's refusal, not an
// error.
constexpr std::array kImportPfxToReg = {
    General(0),
    ResultText{1, "the user declined to overwrite the stored certificate",
               "用户拒绝覆盖已存储的证书"},
    ResultText{-11, "an argument is empty", "参数为空"},
    General(-20),
    General(-12),
    ResultText{-1, "the PFX has no certificate, or its certificate gives no CID",
               "PFX 中没有证书，或其证书无法得出 CID"},
    ResultText{-30, "the record cannot be written", "无法写入记录"},
};
// As in kPersonalSign, 0 is absent because success keeps the earlier result code. -12 is reworded
// to say which of the two passwords was wrong.
constexpr std::array kModifyPfxPass = {
    ResultText{-11, "an argument is empty", "参数为空"},
    General(-20),
    ResultText{-12, "wrong old password", "原密码错误"},
    General(-21),
    ResultText{-26, "the new PFX cannot be built", "无法生成新的 PFX"},
};
// -1 joins two different situations, nothing stored and an old record that cannot be removed. A
// wrong old password can appear as -26 or as -12, so a client should handle both codes when it
// asks for the password again.
constexpr std::array kModifyPfxPassByCid = {
    General(0),
    ResultText{1, "the user declined to overwrite the stored certificate",
               "用户拒绝覆盖已存储的证书"},
    ResultText{-11, "an argument is empty", "参数为空"},
    General(-29),
    ResultText{-1, "nothing is stored under the CID, or the old record cannot be removed",
               "该 CID 下没有存储内容，或无法删除旧记录"},
    ResultText{-26, "the password change failed (wrong old password or the PFX cannot be rebuilt)",
               "修改密码失败（原密码错误或无法重新生成 PFX）"},
    General(-20),
    General(-12),
    ResultText{-30, "the new record cannot be written", "无法写入新记录"},
};
// -31 keeps its general text: this member reports it when the CID has no PFX, so a seal needs a
// stored PFX under the same CID.
constexpr std::array kImportSeal = {
    General(0),
    ResultText{1, "the user declined to overwrite the stored seal", "用户拒绝覆盖已存储的印章"},
    ResultText{-11, "an argument is empty", "参数为空"},
    General(-31),
    ResultText{-30, "the record cannot be written", "无法写入记录"},
};
// -30 is narrowed to opening the store root, since the general text also speaks of writing.
// Failure to delete the record has its own code, -33.
constexpr std::array kDeleteRecord = {
    General(0),   ResultText{-11, "the CID is empty", "CID 为空"},
    General(-32), ResultText{-30, "the store root cannot be opened", "无法打开存储区根项"},
    General(-33),
};
// 0 states that the commands were sent, not that the token confirmed a finished format. -21 and
// -22 are about finding and opening the token here, whereas their general texts speak of a PFX and
// a key import, so these rows must not be turned into General().
constexpr std::array kFormatKey = {
    ResultText{0, "the token was opened and the format sequence was sent",
               "已打开令牌并发送了格式化命令序列"},
    ResultText{-21, "no token was found", "未找到令牌"},
    ResultText{-22, "the token that was found cannot be opened", "无法打开找到的令牌"},
};

using C = OutcomeChannel;
// Used by members whose channel is Output or None. They give no code, so DescribeResult finds
// nothing to loop over and uses the general text. A test requires an empty list for those two
// channels and a filled one for the others.
constexpr std::span<const ResultText> kNone{};

// Rows in dispatch-id order.
constexpr std::array kMembers = {
    MemberResults{"LastResultCode", C::None, "the result code of the last call",
                  "上一次调用的结果代码", kNone, "", ""},
    MemberResults{"VQCSPInternalSignData", C::LastResultCode,
                  "signer name, \"&\" and the Base64 signature envelope",
                  "签名者名称、\"&\" 和 Base64 签名信封", kCspInternalSign, "", ""},
    MemberResults{"VQ_ContainerName", C::LastResultCode, "the process container name is set",
                  "已设置进程容器名称", kContainerName, "", ""},
    MemberResults{"VQ_CSPNAME", C::None, "the process provider name is set", "已设置进程提供者名称",
                  kNone, "", ""},
    MemberResults{"VQPFXSignData", C::LastResultCode, "the Base64 signed message",
                  "Base64 签名消息", kPfxSign, "", ""},
    MemberResults{"VQPFXSignData_Ex", C::LastResultCode, "the Base64 signature envelope",
                  "Base64 签名信封", kPfxSignEx, "", ""},
    MemberResults{"VQ_PfxOfIESignData", C::LastResultCode,
                  "the Base64 signature envelope (the result code keeps its earlier value)",
                  "Base64 签名信封（结果代码保持原值）", kPersonalSign, "", ""},
    MemberResults{"VQCIDSignData", C::LastResultCode,
                  "signer name, \"&\" and the Base64 signed message",
                  "签名者名称、\"&\" 和 Base64 签名消息", kCidSign, "", ""},
    MemberResults{"VQKEYSignData", C::LastResultCode,
                  "signer name, \"&\" and the Base64 signed message",
                  "签名者名称、\"&\" 和 Base64 签名消息", kKeySign, "", ""},
    MemberResults{"VQImportPFX", C::ISuccess, "the PFX's key and certificate are on the token",
                  "PFX 的密钥和证书已导入令牌", kImportPfx, "", ""},
    MemberResults{"VQReadKeySerial", C::Output, "the token serial", "令牌序列号", kNone,
                  "no token, or its serial cannot be read", "没有令牌，或无法读取其序列号"},
    MemberResults{"VQModifyKeyPass", C::ISuccess, "the token PIN is changed", "令牌 PIN 码已修改",
                  kModifyKeyPass, "", ""},
    MemberResults{"VQReadSeal", C::Output, "the Base64 seal image", "Base64 印章图像", kNone,
                  "no token, or no seal on it", "没有令牌，或令牌上没有印章"},
    MemberResults{"VQWriteSeal", C::ISuccess, "the seal is written to the token", "印章已写入令牌",
                  kWriteSeal, "", ""},
    MemberResults{"VQGenAndExportKey", C::Output, "the Base64 public modulus of the new key pair",
                  "新密钥对的 Base64 公钥模数", kNone,
                  "an argument is empty, the PIN was rejected, or the key pair cannot be made or "
                  "exported",
                  "参数为空、PIN 码被拒绝，或无法生成或导出密钥对"},
    MemberResults{"VQImportX509Cert", C::ISuccess, "the certificate is installed on the token",
                  "证书已安装到令牌", kImportX509, "", ""},
    MemberResults{"VQImportPFXToReg", C::ISuccess, "the PFX is stored under its CID",
                  "PFX 已按其 CID 存储", kImportPfxToReg, "", ""},
    MemberResults{"VQGetPFXByCID", C::Output, "the stored Base64 PFX", "已存储的 Base64 PFX", kNone,
                  "the CID is empty or holds no PFX", "CID 为空或其下没有 PFX"},
    MemberResults{"VQGetAllCID", C::Output, "all CIDs joined by \"&\" (empty when none)",
                  "以 \"&\" 连接的全部 CID（没有时为空）", kNone, "the store cannot be read",
                  "无法读取存储区"},
    MemberResults{"VQGetCertInfoFromKey", C::Output,
                  "subject&issuer&valid-from&valid-to of the token's certificate",
                  "令牌证书的 主题&颁发者&生效日期&失效日期", kNone,
                  "dwKeySpec is not 1 or 2, or no token, key pair or certificate",
                  "dwKeySpec 不是 1 或 2，或没有令牌、密钥对或证书"},
    MemberResults{"VQGetCertInfoByCID", C::Output,
                  "subject&issuer&valid-from&valid-to of the stored PFX's certificate",
                  "已存储 PFX 证书的 主题&颁发者&生效日期&失效日期", kNone,
                  "no PFX under the CID, wrong password, or the certificate cannot be read",
                  "该 CID 下没有 PFX、密码错误，或无法读取证书"},
    MemberResults{"VQModifyPFXPass", C::LastResultCode,
                  "the Base64 PFX under the new password (the result code keeps its earlier "
                  "value)",
                  "使用新密码的 Base64 PFX（结果代码保持原值）", kModifyPfxPass, "", ""},
    MemberResults{"VQModifyPFXPassByCID", C::ISuccess, "the stored PFX has the new password",
                  "已存储的 PFX 已使用新密码", kModifyPfxPassByCid, "", ""},
    MemberResults{"VQImportSealToReg", C::ISuccess, "the seal is stored under the CID",
                  "印章已存储到该 CID 下", kImportSeal, "", ""},
    MemberResults{"VQGetSealByCID", C::Output, "the stored seal text", "已存储的印章文本", kNone,
                  "the CID is empty or holds no seal", "CID 为空或其下没有印章"},
    MemberResults{"VQDeleteRegKeyByCID", C::ISuccess, "the record is deleted", "记录已删除",
                  kDeleteRecord, "", ""},
    MemberResults{"VQGetVersion", C::None, "the version text \"3.2\"", "版本文本 \"3.2\"", kNone,
                  "", ""},
    MemberResults{"VQFormatKey", C::ISuccess, "the format sequence was sent to the token",
                  "格式化命令序列已发送到令牌", kFormatKey, "", ""},
};

// The four-iterator form of std::equal also compares lengths, so a prefix does not match:
// "VQGetVersion" and "VQGetVersion2" differ.
bool SameName(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    // The cast is required because std::toupper has undefined behaviour for negative values, which
    // a plain char can hold for bytes from 0x80 up.
    return std::toupper(static_cast<unsigned char>(x)) ==
           std::toupper(static_cast<unsigned char>(y));
  });
}

}  // namespace

// The span refers to static data, so callers may keep it.
std::span<const ResultText> GeneralResultTexts() {
  return kGeneral;
}
std::span<const MemberResults> AllMemberResults() {
  return kMembers;
}

// -12 returns its row from kGeneral. -5 has no row but lies within -33 to 1, so it gets kUnused,
// and 2 lies outside and gets kForeign.
ResultText GeneralResultText(int code) {
  for (const ResultText& t : kGeneral)
    if (t.code == code) return t;
  const ResultText& none =
      (code >= kLowestResultCode && code <= kHighestResultCode) ? kUnused : kForeign;
  // Returns the caller's code, not the filler 0 stored in the two catch-all rows.
  return {code, none.en, none.zh};
}

// A linear search over 28 rows; the returned pointer refers to static data and must not be freed.
// An empty name matches no row and gives null.
const MemberResults* FindMemberResults(std::string_view member) {
  for (const MemberResults& m : kMembers)
    if (SameName(m.member, member)) return &m;
  return nullptr;
}

// Neither an unknown member nor a code the member does not list is an error; both end at the
// general text. For VQImportPFX, -22 returns the member's own wording, while -12 has an empty row
// and yields "wrong PFX password".
ResultText DescribeResult(std::string_view member, int code) {
  if (const MemberResults* m = FindMemberResults(member)) {
    // An empty row does not end the search; the loop runs out and control reaches the general
    // lookup below.
    for (const ResultText& t : m->codes)
      if (t.code == code && !t.en.empty()) return t;
  }
  return GeneralResultText(code);
}

}  // namespace vq::control
