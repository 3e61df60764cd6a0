// vq sign: sign a text with a PFX file, a stored PFX, the token or the personal store, through
// the signing members.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "apps/cli/files.h"
#include "apps/cli/member_call.h"
#include "apps/cli/pfx_failure.h"
#include "apps/cli/report.h"
#include "apps/cli/secret_option.h"
#include "apps/vq/commands.h"
#include "platform/console/secret_input.h"
#include "platform/provider/provider_name.h"
#include "platform/provider/token_inventory.h"
#include "platform/text/translation.h"

namespace vq::app {
namespace {

using cli::kExitUsage;
using text::Tr;

// Turns one command line into one signing call on the module and reports the result. RunSign
// checks that the options fit together, then reads the PFX file, the secret and the text in that
// order; ApplySigningForm puts the form options into the environment before the session opens. The
// chosen source and --envelope pick the member to call. On failure ExplainFailure may ask more
// through the same session, because one code covers several causes. AddSignCommand binds the
// options and must create the two secret options, which RunSign dereferences.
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
  std::string digest;
  bool attributes = false;
  std::string timestamp;
  std::unique_ptr<cli::SecretOption> password;
  std::unique_ptr<cli::SecretOption> pin;
};

// A text too large for the signature area fails with the code of every other signing failure;
// what is left once the file or record and its password are known to be good is the size.
std::string TooLarge(const std::string& text) {
  return Tr(
      "the text is too large: its signature does not fit the {0}-byte signature area; sign "
      "a shorter text (this one has {1} bytes)",
      {std::to_string(cli::kSignatureAreaBytes), std::to_string(text.size())});
}

// Adds a likely cause to a failed outcome; a source or code not handled here, such as the personal
// store, gets none. For --pfx, pfxBytes and secret are dereferenced without a test, which holds
// because RunSign returns early when either is missing.
void ExplainFailure(cli::Reporter& report, cli::MemberSession& session, const SignOptions& o,
                    const std::optional<Bytes>& pfxBytes, const std::string& text,
                    const std::optional<SecretString>& secret, const cli::CallOutcome& outcome) {
  if (!o.pfx.empty() && outcome.code == -2) {
    // A false result means that the PFX and its password gave no explanation, which leaves the
    // size.
    if (!cli::ExplainPfxFailure(report, o.pfx, *pfxBytes, *secret)) report.Cause(TooLarge(text));
  } else if (!o.cid.empty() && outcome.code == -14) {
    auto all = session.Call("VQGetAllCID", cli::Args());
    // The list is joined with &, so both sides are wrapped in & to match whole names: with AB and
    // CD stored, the CID B is not found, since &AB&CD& does not contain &B&. If the list call
    // itself fails, nothing is concluded from it and the password is tried next.
    if (all.ok &&
        ("&" + all.output.value_or("") + "&").find("&" + o.cid + "&") == std::string::npos)
      return report.Cause(
          Tr("no PFX is stored under the CID \"{0}\"; `vq store list` shows the "
             "stored CIDs",
             {o.cid}));
    // The record is there: its report opens with the right password only.
    auto info = session.Call("VQGetCertInfoByCID", cli::Args(o.cid, cli::SecretArg(secret)));
    if (!info.ok)
      return report.Cause(
          Tr("wrong password for the PFX stored under \"{0}\": give the password it was stored "
             "with",
             {o.cid}));
    if (info.ok) report.Cause(TooLarge(text));
  } else if (o.token && (outcome.code == -13 || outcome.code == -14 || outcome.code == -2)) {
    // The members cannot tell "no token" from "no key" from "no certificate"; the token list
    // can, read without a PIN.
    const provider::Inventory inventory =
        provider::ListTokens(o.csp.empty() ? provider::kDefaultProviderName : o.csp);
    // Stays null when no listed token is marked as used. It points into inventory, which therefore
    // has to live as long as it does.
    const provider::TokenListing* used = nullptr;
    for (const auto& module : inventory.modules)
      for (const auto& token : module.tokens)
        if (token.used) used = &token;
    if (used == nullptr || !used->present)
      return report.Cause(
          Tr("no token was found: plug in your token (or check the provider's settings); "
             "`vq token list` shows the modules and slots that were looked at"));
    const bool anyKey =
        std::any_of(used->containers.begin(), used->containers.end(),
                    [](const provider::ContainerListing& c) { return c.signature || c.exchange; });
    // An empty container list proves nothing if reading it went wrong, hence the test of
    // containersError before blaming a missing key.
    if (!anyKey && !used->containersError)
      return report.Cause(
          Tr("the token \"{0}\" holds no key pair: make one with `vq token keygen`, or "
             "import a PFX with `vq token import-pfx`",
             {used->label}));
    // The certificate question fits only code -14 of the PIN form; RunSign collects no PIN for the
    // envelope form. The other cases end here without a cause.
    if (o.envelope || outcome.code != -14) return;
    // The PIN was taken; a signature key whose certificate cannot be read is the usual cause.
    auto cert = session.Call("VQGetCertInfoFromKey", cli::Args(2));
    if (!cert.ok)
      report.Cause(
          Tr("the token's signature key has no certificate (or there is no such key): "
             "install its certificate with `vq token install-cert FILE`, or make a key "
             "pair with `vq token keygen`"));
  }
}

// A TOML basic string holding `text` exactly.
std::string TomlString(const std::string& text) {
  std::string out = "\"";
  // The unsigned type matters: as negative signed values, bytes from 0x80 up would fall under c <
  // 0x20 and be escaped. As it is they pass unchanged, so UTF-8 text is kept.
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      static const char kHex[] = "0123456789ABCDEF";
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// The signing form asked for on the command line goes to the module as settings of this
// process only (VQ_TOVRIN_SETTINGS), laid over the user's settings file.
void ApplySigningForm(const SignOptions& o) {
  // Collects one TOML line for each option given: --digest sha256 adds signing.digest = "sha256".
  // Texts go through TomlString, so that a quote or line break in a URL cannot end the string
  // early.
  std::string overlay;
  if (!o.digest.empty()) overlay += "signing.digest = " + TomlString(o.digest) + "\n";
  if (o.attributes) overlay += "signing.attributes = true\n";
  if (!o.timestamp.empty()) overlay += "signing.timestamp_url = " + TomlString(o.timestamp) + "\n";
  // Without a form option the environment stays as it was, and the user's own settings decide.
  if (overlay.empty()) return;
  if (const char* given = std::getenv("VQ_TOVRIN_SETTINGS"); given != nullptr && *given != '\0')
    overlay = std::string(given) + "\n" + overlay;
  // This replaces the variable, but an earlier value already stands at the front of overlay. The
  // line break put after it keeps its last line apart from the first new one.
  setenv("VQ_TOVRIN_SETTINGS", overlay.c_str(), 1);
}

int RunSign(SignOptions& o, CLI::App* command) {
  cli::Reporter report("sign", o.json);
  // Each test counts as 0 or 1: --pfx with --token gives 2 and no source gives 0, and both are
  // refused. The branches below rely on there being exactly one source.
  const int sources = !o.pfx.empty() + !o.cid.empty() + o.token + o.personal;
  if (sources != 1)
    return report.Fail(kExitUsage,
                       Tr("say what to sign with: one of --pfx FILE, --cid CID, --token, "
                          "--personal"));
  if (command->count("text") > 0 && !o.file.empty())
    return report.Fail(kExitUsage, Tr("give the text or --file, not both"));
  if (!o.envelope && !o.personal && !o.user.empty())
    return report.Fail(kExitUsage, Tr("--user belongs to the challenge form: add --envelope"));
  if (o.envelope && !o.cid.empty())
    return report.Fail(kExitUsage,
                       Tr("a stored PFX signs texts only; the challenge form needs --pfx, "
                          "--token or --personal"));
  if (o.personal && !o.user.empty())
    return report.Fail(kExitUsage, Tr("the personal-store challenge has no user name"));
  if ((!o.container.empty() || !o.csp.empty()) && !o.token)
    return report.Fail(kExitUsage, Tr("--container and --csp apply to --token"));

  // The file before its password: nobody should type a password for a file that is not there.
  std::string error;
  std::optional<Bytes> pfxBytes;
  if (!o.pfx.empty()) {
    // A bare - would stand for standard input, while ./- names a file called "-". That agrees with
    // the absolute path built from o.pfx for the member further down.
    pfxBytes = cli::ReadInput(o.pfx == "-" ? "./-" : o.pfx, &error);
    if (!pfxBytes) return report.Fail(kExitUsage, error);
  }

  // The secret first: from --password-fd 0 it is the first line, and the text the rest.
  std::optional<SecretString> secret;
  // Only these sources need a secret: the calls for --personal and for --token with --envelope
  // pass none, so nobody is asked for one.
  if (!o.pfx.empty() || !o.cid.empty()) {
    secret = o.password->Get(&error);
  } else if (o.token && !o.envelope) {
    secret = o.pin->Get(&error);
  }
  // The same cases as above; in the others an empty secret is normal and not an error.
  if ((!o.pfx.empty() || !o.cid.empty() || (o.token && !o.envelope)) && !secret)
    return report.Fail(kExitUsage, error);
  // The member answers -2 for all of these alike; the file itself tells which one it is.
  std::string text = o.text;
  // count asks whether the argument was given, not whether it is empty: an explicit "" is passed
  // on as an empty text instead of making vq read standard input.
  if (command->count("text") == 0) {
    const std::string from = o.file.empty() ? "-" : o.file;
    if (from == "-" && console::StandardInputIsTerminal())
      report.Note(Tr("Type the text to sign, then Ctrl-D."));
    auto read = cli::ReadInputText(from, &error);
    if (!read) return report.Fail(kExitUsage, error);
    text = std::move(*read);
  }

  // This has to come before the session opens, so that the settings are in the environment by the
  // time the module is used.
  ApplySigningForm(o);
  auto session = cli::MemberSession::Open(&error);
  if (!session) return report.Fail(cli::kExitFailed, error);

  // With --user ann the type is 1, without a user name 2. Only the two envelope calls that take a
  // user name pass it on.
  const int type = o.user.empty() ? 2 : 1;
  cli::CallOutcome outcome;
  if (!o.pfx.empty()) {
    // The member gets an absolute path, so its meaning does not depend on the current directory of
    // the code that opens it.
    const std::string path = std::filesystem::absolute(o.pfx).string();
    outcome = o.envelope
                  ? session->Call("VQPFXSignData_Ex",
                                  cli::Args(type, text, o.user, path, cli::SecretArg(secret)))
                  : session->Call("VQPFXSignData", cli::Args(text, path, cli::SecretArg(secret)));
  } else if (!o.cid.empty()) {
    outcome = session->Call("VQCIDSignData", cli::Args(text, o.cid, cli::SecretArg(secret)));
  } else if (o.token) {
    // The container and provider names are set on the session first, since the signing calls have
    // no argument for them. A refused container name ends the run, because signing could otherwise
    // use a key that the user did not name.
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
  // With --timestamp this note takes the place of ExplainFailure, so no further member calls are
  // made to look for a cause.
  if (!outcome.ok && !o.timestamp.empty()) {
    report.Note(
        Tr("A signature with --timestamp needs a time-stamp token from {0}: if the "
           "authority did not answer, refused, or stamped something else, nothing is "
           "signed. Check the URL, or sign without --timestamp.",
           {o.timestamp}));
  } else if (!outcome.ok) {
    ExplainFailure(report, *session, o, pfxBytes, text, secret, outcome);
  }
  // With -o the report carries the file name, otherwise the signature itself. If the file cannot
  // be written the command fails, although the member did sign.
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
      "sign", Tr("Sign a text as PKCS#7 (content attached; MD5 unless --digest or the settings say "
                 "otherwise) with a PFX file, a stored PFX, the token or the personal certificate "
                 "store"));
  sign->add_option("text", o->text,
                   Tr("The text to sign, byte for byte (default: --file, else standard input)"));
  sign->add_option("-f,--file", o->file, Tr("Sign the contents of FILE (\"-\": standard input)"))
      ->type_name("FILE");
  sign->add_option("--pfx", o->pfx, Tr("Sign with the PFX file FILE (VQPFXSignData)"))
      ->type_name("FILE");
  sign->add_option("--cid", o->cid, Tr("Sign with the PFX stored under CID (VQCIDSignData)"))
      ->type_name("CID");
  sign->add_flag("--token", o->token, Tr("Sign with the token's key (VQKEYSignData)"));
  sign->add_flag("--personal", o->personal,
                 Tr("Sign a challenge with the personal store's certificate bound to this "
                    "machine (VQ_PfxOfIESignData)"));
  sign->add_flag("--envelope", o->envelope,
                 Tr("Sign the text as the random part of a challenge and give the signature "
                    "envelope (VQPFXSignData_Ex, VQCSPInternalSignData)"));
  sign->add_option("--user", o->user,
                   Tr("With --envelope: the user name of the challenge (variant 1; without it "
                      "variant 2)"))
      ->type_name("NAME");
  sign->add_option("--container", o->container,
                   Tr("With --token: the key container to use (VQ_ContainerName)"))
      ->type_name("NAME");
  sign->add_option("--csp", o->csp, Tr("With --token: the provider to open (VQ_CSPNAME)"))
      ->type_name("NAME");
  sign->add_option("-o,--output", o->out,
                   Tr("Write the signature to FILE instead of standard output"))
      ->type_name("FILE");
  sign->add_flag("--json", o->json, Tr("Print one JSON object with the outcome and the output"));
  // The check turns down other names during parsing, so RunSign sees one of these four or an empty
  // string, which leaves the digest to the settings.
  sign->add_option("--digest", o->digest,
                   Tr("Digest of this signature: md5 (the default, as the receiving servers "
                      "expect), sha256, sha384 or sha512 (setting signing.digest)"))
      ->check(CLI::IsMember({"md5", "sha256", "sha384", "sha512"}))
      ->type_name("NAME");
  sign->add_flag("--attributes", o->attributes,
                 Tr("Add signed attributes: content type, message digest, signing time, and with "
                    "SHA-2 the signing certificate (setting signing.attributes)"));
  sign->add_option("--timestamp", o->timestamp,
                   Tr("Add an RFC 3161 timestamp from the time-stamping authority at URL; the "
                      "signature fails when none is granted (setting signing.timestamp_url)"))
      ->type_name("URL");
  // Both are made here, before parsing, because they are attached to the command; RunSign calls
  // Get only later, and only on the one that the source needs.
  o->password = std::make_unique<cli::SecretOption>(sign, "password", Tr("PFX password"));
  o->pin = std::make_unique<cli::SecretOption>(sign, "pin", Tr("token PIN"));
  sign->footer(
      Tr("The output is what the member gives: \"NAME&BASE64\" for --cid and --token, Base64 "
         "for --pfx and every --envelope form. Check it with `vq verify`."));
  // The command is captured beside the options because RunSign asks it whether the text argument
  // was given, which the string alone cannot tell.
  sign->callback([o, sign] { throw CLI::RuntimeError(RunSign(*o, sign)); });
}

}  // namespace vq::app
