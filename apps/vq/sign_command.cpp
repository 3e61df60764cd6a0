// vq sign: sign a text with a PFX file, a stored PFX, the token or the personal store, through
// the signing members.
#include <filesystem>
#include <iostream>

#include "apps/cli/files.h"
#include "apps/cli/member_call.h"
#include "apps/cli/report.h"
#include "apps/cli/secret_option.h"
#include "apps/vq/commands.h"
#include "platform/console/secret_input.h"

namespace vq::app {
namespace {

using cli::kExitUsage;

struct SignOptions {
  std::string text;
  std::string file;
  std::string pfx;
  std::string cid;
  bool token = false;
  bool personal = false;
  bool envelope = false;
  std::string user;
  std::string container;
  std::string csp;
  std::string out;
  bool json = false;
  std::unique_ptr<cli::SecretOption> password;
  std::unique_ptr<cli::SecretOption> pin;
};

int RunSign(SignOptions& o, CLI::App* command) {
  cli::Reporter report("sign", o.json);
  const int sources = !o.pfx.empty() + !o.cid.empty() + o.token + o.personal;
  if (sources != 1)
    return report.Fail(kExitUsage,
                       "say what to sign with: one of --pfx FILE, --cid CID, --token, "
                       "--personal");
  if (command->count("text") > 0 && !o.file.empty())
    return report.Fail(kExitUsage, "give the text or --file, not both");
  if (!o.envelope && !o.personal && !o.user.empty())
    return report.Fail(kExitUsage, "--user belongs to the challenge form: add --envelope");
  if (o.envelope && !o.cid.empty())
    return report.Fail(kExitUsage,
                       "a stored PFX signs texts only; the challenge form needs --pfx, "
                       "--token or --personal");
  if (o.personal && !o.user.empty())
    return report.Fail(kExitUsage, "the personal-store challenge has no user name");
  if ((!o.container.empty() || !o.csp.empty()) && !o.token)
    return report.Fail(kExitUsage, "--container and --csp apply to --token");

  // The secret first: from --password-fd 0 it is the first line, and the text the rest.
  std::string error;
  std::optional<SecretString> secret;
  if (!o.pfx.empty() || !o.cid.empty()) {
    secret = o.password->Get(&error);
  } else if (o.token && !o.envelope) {
    secret = o.pin->Get(&error);
  }
  if ((!o.pfx.empty() || !o.cid.empty() || (o.token && !o.envelope)) && !secret)
    return report.Fail(kExitUsage, error);

  std::string text = o.text;
  if (command->count("text") == 0) {
    const std::string from = o.file.empty() ? "-" : o.file;
    if (from == "-" && console::StandardInputIsTerminal())
      report.Note("Type the text to sign, then Ctrl-D.", "请输入要签名的文本，然后按 Ctrl-D。");
    auto read = cli::ReadInputText(from, &error);
    if (!read) return report.Fail(kExitUsage, error);
    text = std::move(*read);
  }

  auto session = cli::MemberSession::Open(&error);
  if (!session) return report.Fail(cli::kExitFailed, error);

  const int type = o.user.empty() ? 2 : 1;
  cli::CallOutcome outcome;
  if (!o.pfx.empty()) {
    const std::string path = std::filesystem::absolute(o.pfx).string();
    outcome = o.envelope
                  ? session->Call("VQPFXSignData_Ex",
                                  cli::Args(type, text, o.user, path, cli::SecretArg(secret)))
                  : session->Call("VQPFXSignData", cli::Args(text, path, cli::SecretArg(secret)));
  } else if (!o.cid.empty()) {
    outcome = session->Call("VQCIDSignData", cli::Args(text, o.cid, cli::SecretArg(secret)));
  } else if (o.token) {
    if (!o.container.empty()) {
      auto set = session->Call("VQ_ContainerName", cli::Args(o.container));
      report.Outcome(set);
      if (!set.ok) return report.Finish(cli::ExitCodeOf(set));
    }
    if (!o.csp.empty()) report.Outcome(session->Call("VQ_CSPNAME", cli::Args(o.csp)));
    outcome = o.envelope ? session->Call("VQCSPInternalSignData", cli::Args(type, text, o.user))
                         : session->Call("VQKEYSignData", cli::Args(text, cli::SecretArg(secret)));
  } else {
    outcome = session->Call("VQ_PfxOfIESignData", cli::Args(text));
  }
  report.Outcome(outcome);
  if (outcome.ok && outcome.output) {
    if (!o.out.empty()) {
      if (!cli::WriteOutput(o.out, AsBytes(*outcome.output), false, &error))
        return report.Fail(cli::kExitFailed, error);
      report.Set("file", o.out);
    } else {
      report.Data("output", *outcome.output);
    }
  }
  return report.Finish(cli::ExitCodeOf(outcome));
}

}  // namespace

void AddSignCommand(CLI::App& app) {
  auto o = std::make_shared<SignOptions>();
  CLI::App* sign = app.add_subcommand(
      "sign",
      "Sign a text as PKCS#7 (MD5, content attached) with a PFX file, a stored PFX, the "
      "token or the personal certificate store");
  sign->add_option("text", o->text,
                   "The text to sign, byte for byte (default: --file, else standard input)");
  sign->add_option("-f,--file", o->file, "Sign the contents of FILE (\"-\": standard input)")
      ->type_name("FILE");
  sign->add_option("--pfx", o->pfx, "Sign with the PFX file FILE (VQPFXSignData)")
      ->check(CLI::ExistingFile)
      ->type_name("FILE");
  sign->add_option("--cid", o->cid, "Sign with the PFX stored under CID (VQCIDSignData)")
      ->type_name("CID");
  sign->add_flag("--token", o->token, "Sign with the token's key (VQKEYSignData)");
  sign->add_flag("--personal", o->personal,
                 "Sign a challenge with the personal store's certificate bound to this machine "
                 "(VQ_PfxOfIESignData)");
  sign->add_flag("--envelope", o->envelope,
                 "Sign the text as the random part of a challenge and give the signature "
                 "envelope (VQPFXSignData_Ex, VQCSPInternalSignData)");
  sign->add_option("--user", o->user,
                   "With --envelope: the user name of the challenge (variant 1; without it "
                   "variant 2)")
      ->type_name("NAME");
  sign->add_option("--container", o->container,
                   "With --token: the key container to use (VQ_ContainerName)")
      ->type_name("NAME");
  sign->add_option("--csp", o->csp, "With --token: the provider to open (VQ_CSPNAME)")
      ->type_name("NAME");
  sign->add_option("-o,--output", o->out, "Write the signature to FILE instead of standard output")
      ->type_name("FILE");
  sign->add_flag("--json", o->json, "Print one JSON object with the outcome and the output");
  o->password = std::make_unique<cli::SecretOption>(sign, "password", "PFX password");
  o->pin = std::make_unique<cli::SecretOption>(sign, "pin", "token PIN");
  sign->footer(
      "The output is what the member gives: \"NAME&BASE64\" for --cid and --token, Base64 for "
      "--pfx and every --envelope form. Check it with `vq verify`.");
  sign->callback([o, sign] { throw CLI::RuntimeError(RunSign(*o, sign)); });
}

}  // namespace vq::app
