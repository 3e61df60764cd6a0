// vq verify: the receiver's check of what vq sign (or any signing member) gave: the signed
// message verified with OpenSSL, and who signed what.
#include <iostream>

#include "apps/cli/files.h"
#include "apps/cli/report.h"
#include "apps/cli/verification.h"
#include "apps/vq/commands.h"
#include "platform/text/translation.h"

namespace vq::app {

using text::Tr;
namespace {

struct VerifyOptions {
  std::string input = "-";
  std::string ca;
  std::string expect;
  // Tells an expected text that is empty from no expectation at all, which `expect` alone cannot
  // do.
  bool hasExpect = false;
  bool showCert = false;
  bool json = false;
};

// Reads the inputs, verifies once, then reports the same result as JSON or as text. An unreadable
// input or CA file ends with the usage code, which keeps it apart from a signature that was
// checked and failed.
int RunVerify(const VerifyOptions& o) {
  cli::Reporter report("verify", o.json);
  std::string error;
  auto text = cli::ReadInputText(o.input, &error);
  if (!text) return report.Fail(cli::kExitUsage, error);
  std::string trusted;
  // Without --ca, `trusted` stays empty and is passed on like that.
  if (!o.ca.empty()) {
    auto ca = cli::ReadInputText(o.ca, &error);
    if (!ca) return report.Fail(cli::kExitUsage, error);
    trusted = std::move(*ca);
  }
  const cli::Verification v = cli::VerifySignedOutput(
      *text, trusted, o.hasExpect ? std::optional<std::string>(o.expect) : std::nullopt);
  if (o.json) {
    report.Set("verification", v.ToJson());
    // The signer may be absent, so the certificate is added only when there is one; asking for it
    // is then no error.
    if (o.showCert && v.check.signer) report.Set("certificate", v.check.signer->pem);
  } else {
    for (const std::string& line : v.Describe()) std::cout << line << "\n";
    if (o.showCert && v.check.signer) std::cout << v.check.signer->pem;
    for (const std::string& p : v.problems) std::cout << Tr("PROBLEM:     {0}", {p}) << "\n";
    std::cout << (v.ok() ? Tr("verified") : Tr("NOT verified")) << std::endl;
  }
  // The exit code and the printed verdict both come from v.ok(), so they cannot disagree.
  return report.Finish(v.ok() ? cli::kExitOk : cli::kExitFailed);
}

}  // namespace

void AddVerifyCommand(CLI::App& app) {
  // Shared because parsing happens after this function has returned: CLI11 writes into these
  // fields then, and the lambdas below hold copies of the pointer that keep them alive.
  auto o = std::make_shared<VerifyOptions>();
  CLI::App* verify = app.add_subcommand(
      "verify", Tr("Check a signature made by the signing members with OpenSSL and say who signed "
                   "what"));
  verify
      ->add_option("input", o->input,
                   Tr("File with the signing member's output (default \"-\": standard input)"))
      ->type_name("FILE");
  verify
      ->add_option("--ca", o->ca,
                   Tr("Also check that the signer's certificate was issued by a CA in FILE (PEM)"))
      ->type_name("FILE");
  verify->add_option("--expect", o->expect, Tr("Also check that exactly TEXT was signed"))
      ->type_name("TEXT")
      ->each([o](const std::string&) { o->hasExpect = true; });
  verify->add_flag("--show-cert", o->showCert, Tr("Print the signer's certificate (PEM)"));
  verify->add_flag("--json", o->json, Tr("Print one JSON object with every finding"));
  verify->footer(Tr(
      "Reads all four output forms: NAME&BASE64 (VQCIDSignData, VQKEYSignData), Base64 "
      "(VQPFXSignData), the Base64 signature envelope (VQPFXSignData_Ex, VQ_PfxOfIESignData) and "
      "NAME&envelope (VQCSPInternalSignData). Exit code 0 when the signature verifies and its "
      "parts agree, 1 otherwise."));
  // Thrown on success too: the exception is how CLI11 carries an exit code out of parsing, here 0
  // as well as a failure.
  verify->callback([o] { throw CLI::RuntimeError(RunVerify(*o)); });
}

}  // namespace vq::app
