#include "apps/cli/members_doc.h"

#include <cctype>
#include <sstream>
#include <vector>

#include "control/interface/result_texts.h"
#include "platform/provider/provider_name.h"

namespace vq::cli {
namespace {

using control::MemberInfo;
using control::MemberKind;
using control::MemberResults;
using control::OutcomeChannel;
using control::ParamKind;

std::vector<std::string> ParamNames(const MemberInfo& m) {
  std::vector<std::string> names;
  if (m.kind == MemberKind::PropertyPut) return {"value"};
  std::string_view rest = m.paramNames;
  while (!rest.empty()) {
    const auto comma = rest.find(',');
    names.emplace_back(rest.substr(0, comma));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return names;
}

std::string_view KindWord(MemberKind k) {
  switch (k) {
    case MemberKind::PropertyGet:
      return "property (read)";
    case MemberKind::PropertyPut:
      return "property (write)";
    case MemberKind::Method:
      return "method";
  }
  return "";
}

std::string_view ChannelWords(OutcomeChannel c) {
  switch (c) {
    case OutcomeChannel::LastResultCode:
      return "the result code (`LastResultCode`, the \"lastResultCode\" of `vq call`)";
    case OutcomeChannel::ISuccess:
      return "the `iSuccess` output (the \"value\" of `vq call`)";
    case OutcomeChannel::Output:
      return "a null output on failure, without a code";
    case OutcomeChannel::None:
      return "nothing: the member cannot fail";
  }
  return "";
}

// Placeholder values by parameter name, for the examples. A password or PIN in an example is a
// placeholder: real ones belong in a file or a prompt (the friendly commands, or `vq session`).
std::string ExampleValue(std::string_view member, std::string_view param) {
  struct Row {
    std::string_view name;
    std::string_view value;
  } rows[] = {
      {"Type", "1"},
      {"RandomData", "20240101-8731"},
      {"UserName", "alice"},
      {"PFXpath", "signer.pfx"},
      {"pass", "\"$PFX_PASSWORD\""},
      {"InputData", "'text to sign'"},
      {"strCID", "'Test Signer'"},
      {"strKeyPass", "\"$TOKEN_PIN\""},
      {"strPfxCert", "\"$(base64 -w0 signer.pfx)\""},
      {"strPass", "\"$PFX_PASSWORD\""},
      {"strPfxPass", "\"$PFX_PASSWORD\""},
      {"strOldPass", "\"$OLD_SECRET\""},
      {"strNewPass", "\"$NEW_SECRET\""},
      {"strSeal", "\"$(base64 -w0 seal.png)\""},
      {"strSealData", "\"$(base64 -w0 seal.png)\""},
      {"strContName", "my-container"},
      {"dwType", "2"},
      {"dwKeySpec", "2"},
      {"strCert", "\"$(base64 -w0 cert.der)\""},
  };
  if (member == "VQ_ContainerName") return "my-container";
  if (member == "VQ_CSPNAME") return std::string("'") + provider::kDefaultProviderName + "'";
  for (const Row& r : rows)
    if (r.name == param) return std::string(r.value);
  return "VALUE";
}

std::string MarkdownCell(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '|') out += '\\';
    out += c;
  }
  return out;
}

// The anchor a Markdown renderer gives a heading word: lower case, "_" kept.
std::string Anchor(std::string_view name) {
  std::string a;
  for (char c : name) a += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return a;
}

// The codes of the interface's range that no member gives, as ranges: "-4 to -10, -27, ...".
std::string UnusedCodes() {
  std::vector<std::pair<int, int>> runs;
  for (int code = control::kHighestResultCode; code >= control::kLowestResultCode; --code) {
    bool used = false;
    for (const control::ResultText& t : control::GeneralResultTexts()) used |= t.code == code;
    if (used) continue;
    if (!runs.empty() && runs.back().second == code + 1) {
      runs.back().second = code;
    } else {
      runs.emplace_back(code, code);
    }
  }
  std::string text;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (i > 0) text += i + 1 == runs.size() ? " and " : ", ";
    text += std::to_string(runs[i].first);
    if (runs[i].second != runs[i].first) text += " to " + std::to_string(runs[i].second);
  }
  return text;
}

struct CodeRow {
  int code;
  std::string en, zh;
};

std::vector<CodeRow> CodeRows(const MemberInfo& m) {
  std::vector<CodeRow> rows;
  const MemberResults* r = control::FindMemberResults(m.name);
  if (r == nullptr) return rows;
  for (const control::ResultText& t : r->codes) {
    const control::ResultText d = control::DescribeResult(m.name, t.code);
    rows.push_back({t.code, std::string(d.en), std::string(d.zh)});
  }
  return rows;
}

}  // namespace

std::string MemberSignature(const MemberInfo& m) {
  std::string s(m.name);
  const auto names = ParamNames(m);
  if (m.kind == MemberKind::PropertyPut) {
    s += " = BSTR";
  } else if (m.kind == MemberKind::Method) {
    s += "(";
    for (std::size_t i = 0; i < m.inputs.size(); ++i) {
      if (i > 0) s += ", ";
      s += std::string(control::ParamKindName(m.inputs[i])) + " " +
           (i < names.size() ? names[i] : "arg" + std::to_string(i + 1));
    }
    s += ")";
  }
  if (m.output) {
    s += " -> " + std::string(control::ParamKindName(*m.output));
    const MemberResults* r = control::FindMemberResults(m.name);
    if (r != nullptr && r->channel == OutcomeChannel::ISuccess) s += " iSuccess";
  }
  return s;
}

std::string ExampleCall(const MemberInfo& m) {
  std::string s = "vq call " + std::string(m.name);
  const auto names = ParamNames(m);
  for (std::size_t i = 0; i < m.inputs.size(); ++i)
    s += " " + ExampleValue(m.name, i < names.size() ? names[i] : "");
  return s;
}

std::string FriendlyCommand(const MemberInfo& m) {
  struct Row {
    std::string_view member;
    std::string_view command;
  } rows[] = {
      {"VQCSPInternalSignData", "vq sign --token --envelope [--user NAME] TEXT"},
      {"VQ_ContainerName", "vq sign --token --container NAME ..."},
      {"VQ_CSPNAME", "vq sign --token --csp NAME ..."},
      {"VQPFXSignData", "vq sign --pfx FILE TEXT"},
      {"VQPFXSignData_Ex", "vq sign --pfx FILE --envelope [--user NAME] TEXT"},
      {"VQ_PfxOfIESignData", "vq sign --personal TEXT"},
      {"VQCIDSignData", "vq sign --cid CID TEXT"},
      {"VQKEYSignData", "vq sign --token TEXT"},
      {"VQImportPFX", "vq token import-pfx FILE"},
      {"VQReadKeySerial", "vq token serial"},
      {"VQModifyKeyPass", "vq token passwd"},
      {"VQReadSeal", "vq token seal read"},
      {"VQWriteSeal", "vq token seal write FILE"},
      {"VQGenAndExportKey", "vq token keygen CONTAINER"},
      {"VQImportX509Cert", "vq token install-cert FILE"},
      {"VQImportPFXToReg", "vq store import FILE"},
      {"VQGetPFXByCID", "vq store export CID"},
      {"VQGetAllCID", "vq store list"},
      {"VQGetCertInfoFromKey", "vq token info"},
      {"VQGetCertInfoByCID", "vq store show CID"},
      {"VQModifyPFXPassByCID", "vq store passwd CID"},
      {"VQImportSealToReg", "vq store seal CID --import FILE"},
      {"VQGetSealByCID", "vq store seal CID"},
      {"VQDeleteRegKeyByCID", "vq store delete CID"},
      {"VQFormatKey", "vq format"},
  };
  for (const Row& r : rows)
    if (r.member == m.name) return std::string(r.command);
  return {};
}

std::string MembersTable() {
  std::ostringstream out;
  for (const MemberInfo& m : control::Members()) {
    std::string id = std::to_string(m.dispid);
    out << std::string(3 - id.size(), ' ') << id << "  " << KindWord(m.kind)
        << std::string(18 - KindWord(m.kind).size(), ' ') << MemberSignature(m) << "\n";
  }
  return out.str();
}

std::string MemberDetails(const MemberInfo& m) {
  std::ostringstream out;
  const MemberResults* r = control::FindMemberResults(m.name);
  out << m.name << " (dispid " << m.dispid << ", " << KindWord(m.kind) << ")\n"
      << "  " << MemberSignature(m) << "\n";
  if (r != nullptr) {
    out << "  on success: " << r->successEn << " / " << r->successZh << "\n";
    if (!r->nullEn.empty()) out << "  null output: " << r->nullEn << " / " << r->nullZh << "\n";
  }
  for (const CodeRow& c : CodeRows(m))
    out << "  " << (c.code > 0 ? " " : "") << c.code << (c.code > -10 ? "  " : " ") << c.en << " / "
        << c.zh << "\n";
  out << "  example: " << ExampleCall(m) << "\n";
  if (auto f = FriendlyCommand(m); !f.empty()) out << "  friendly: " << f << "\n";
  return out.str();
}

std::string MembersMarkdown() {
  std::ostringstream out;
  out << "<!-- Generated by `vq members --markdown` from the member table and the result-text "
         "table; do not edit. -->\n"
      << "# Members of IVQ_TovrinL\n\n"
      << "The control `VQ_TovrinL` has one dual interface, `IVQ_TovrinL`, of "
      << control::Members().size()
      << " members. Every member returns `S_OK` (0) or `S_FALSE` (1), never an error status, and "
         "gives its result through its last parameter. Byte strings (signed messages, PFX blobs, "
         "certificates, keys, seal images) cross the interface as Base64 text.\n\n"
      << "`vq call MEMBER ARG...` calls one member and prints "
         "`{\"member\", \"hresult\", \"value\", \"lastResultCode\"}`; texts are given as they "
         "are, integers in decimal. The examples use placeholders: a password or PIN on a "
         "command line is visible to other users of the machine, so real ones belong in "
         "`vq session` requests or the friendly commands (`vq sign`, `vq store`, `vq token`), "
         "which read them from a prompt, a file or a descriptor.\n\n"
      << "Each member reports its outcome in one way: the result code (read back as "
         "`LastResultCode`), the `iSuccess` output, or only a null output. The codes:\n\n"
      << "| code | meaning | 含义 |\n|---|---|---|\n";
  for (const control::ResultText& t : control::GeneralResultTexts())
    out << "| " << t.code << " | " << MarkdownCell(t.en) << " | " << MarkdownCell(t.zh) << " |\n";
  out << "\nCodes " << UnusedCodes()
      << " are not used. A member's own wording of a code, where it differs, is given with the "
         "member.\n\n"
      << "| dispid | member | kind | signature |\n|---|---|---|---|\n";
  for (const MemberInfo& m : control::Members())
    out << "| " << m.dispid << " | [`" << m.name << "`](#" << m.dispid << "-" << Anchor(m.name)
        << ") | " << KindWord(m.kind) << " | `" << MemberSignature(m) << "` |\n";
  for (const MemberInfo& m : control::Members()) {
    const MemberResults* r = control::FindMemberResults(m.name);
    out << "\n## " << m.dispid << " " << m.name << "\n\n"
        << KindWord(m.kind) << ": `" << MemberSignature(m) << "`\n\n";
    if (r != nullptr) {
      out << "- Outcome: " << ChannelWords(r->channel) << ".\n"
          << "- On success: " << r->successEn << "（" << r->successZh << "）.\n";
      if (!r->nullEn.empty())
        out << "- A null output: " << r->nullEn << "（" << r->nullZh << "）.\n";
    }
    const auto rows = CodeRows(m);
    if (!rows.empty()) {
      out << "\n| code | meaning | 含义 |\n|---|---|---|\n";
      for (const CodeRow& c : rows)
        out << "| " << c.code << " | " << MarkdownCell(c.en) << " | " << MarkdownCell(c.zh)
            << " |\n";
    }
    out << "\n```sh\n" << ExampleCall(m) << "\n```\n";
    if (auto f = FriendlyCommand(m); !f.empty()) out << "\nFriendly command: `" << f << "`.\n";
  }
  return out.str();
}

nlohmann::json MembersJson() {
  nlohmann::json all = nlohmann::json::array();
  for (const MemberInfo& m : control::Members()) {
    nlohmann::json params = nlohmann::json::array();
    const auto names = ParamNames(m);
    for (std::size_t i = 0; i < m.inputs.size(); ++i)
      params.push_back({{"name", i < names.size() ? names[i] : ""},
                        {"kind", control::ParamKindName(m.inputs[i])}});
    nlohmann::json j{
        {"dispid", m.dispid},
        {"name", m.name},
        {"kind", KindWord(m.kind)},
        {"params", params},
        {"output", m.output ? nlohmann::json(control::ParamKindName(*m.output)) : nlohmann::json()},
        {"outputName", m.outputName},
        {"help", m.help},
        {"signature", MemberSignature(m)},
        {"example", ExampleCall(m)}};
    if (const MemberResults* r = control::FindMemberResults(m.name)) {
      static const char* kChannels[] = {"lastResultCode", "iSuccess", "output", "none"};
      j["outcome"] = kChannels[static_cast<int>(r->channel)];
      j["success"] = {{"en", r->successEn}, {"zh", r->successZh}};
      if (!r->nullEn.empty()) j["nullOutput"] = {{"en", r->nullEn}, {"zh", r->nullZh}};
      nlohmann::json codes = nlohmann::json::array();
      for (const CodeRow& c : CodeRows(m))
        codes.push_back({{"code", c.code}, {"en", c.en}, {"zh", c.zh}});
      j["codes"] = codes;
    }
    all.push_back(j);
  }
  return all;
}

}  // namespace vq::cli
