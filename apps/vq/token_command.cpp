// vq token: the USB token through its cryptographic provider — serial, PIN, key pair,
// certificate, PFX import and seal — through the token members.
#include <iostream>

#include "apps/cli/cert_report.h"
#include "apps/cli/files.h"
#include "apps/cli/member_call.h"
#include "apps/cli/report.h"
#include "apps/cli/secret_option.h"
#include "apps/vq/commands.h"
#include "apps/vq/token_limits_text.h"
#include "apps/vq/token_list.h"
#include "codec/base64.h"
#include "platform/clientcrypto/signed_message_check.h"
#include "platform/provider/provider_name.h"
#include "platform/text/translation.h"
#include "result_codes/result_codes.h"

namespace vq::app {

using text::Tr;
namespace {

using cli::Args;
using cli::kExitFailed;
using cli::kExitUsage;

// One struct serves all token subcommands, each of which fills only the part it registers. The
// SecretOption pointers stay null elsewhere, so a Run function may dereference only those that
// AddTokenCommand sets for its subcommand.
struct TokenOptions {
  bool json = false;
  // Holds the key container name for keygen, but the provider name for list.
  std::string container;
  std::string file;
  std::string out;
  // The same numbering as --key-spec: 1 is the exchange pair, 2 the signature pair. The default is
  // therefore the signature pair.
  unsigned keySpec = 2;
  bool noPin = false;
  std::unique_ptr<cli::SecretOption> pin;
  std::unique_ptr<cli::SecretOption> newPin;
  std::unique_ptr<cli::SecretOption> password;
};

// The token's own limits, read only after a refusal, to say which one it hit.
std::optional<provider::TokenLimits> Limits() {
  // A failed read is turned into an empty optional, and callers then leave out the hint; the
  // refusal itself is still reported.
  auto limits = provider::ReadTokenLimits(provider::kDefaultProviderName);
  if (!limits) return std::nullopt;
  return limits.value();
}

// An empty limit means there is nothing to explain, so callers can pass the result of a check
// straight in. The "limit" field takes the English text, while the note gets both languages.
void SayLimit(cli::Reporter& report, const std::optional<LimitText>& limit) {
  if (!limit) return;
  report.Set("limit", limit->en);
  report.Note(limit->en, limit->zh);
}

// A PIN the token refused (-13): said in words when its length is outside the token's limits.
void SayPinLimit(cli::Reporter& report, const cli::CallOutcome& outcome, const SecretString& pin) {
  // Leaving on other codes comes first, so the token's limits are not read when the PIN was not
  // the reason.
  if (outcome.code != Number(ResultCode::PinRejected)) return;
  // The final false marks the PIN in use; RunPasswd passes true when it checks the new one.
  if (auto limits = Limits()) SayLimit(report, PinLengthLimit(*limits, pin.size(), false));
}

// Creates the reporter and session, lends both to body and returns its exit code. Body does not
// run if the session cannot open. It runs before this function returns, so the callers' lambdas
// can capture their locals by reference, but must not keep the reporter or session.
template <typename Body>
int WithSession(const std::string& name, const TokenOptions& o, Body body) {
  cli::Reporter report(name, o.json);
  std::string error;
  auto session = cli::MemberSession::Open(&error);
  if (!session) return report.Fail(kExitFailed, error);
  return body(report, *session);
}

// A result that is the output of one member, printed as it comes (or written to -o as bytes).
int OutputResult(cli::Reporter& report, const cli::CallOutcome& outcome, const std::string& key,
                 const std::string& out) {
  // The outcome is recorded here, so callers must not record it themselves first. A failed call
  // ends before output is touched.
  report.Outcome(outcome);
  if (!outcome.ok) return report.Finish(cli::ExitCodeOf(outcome));
  if (out.empty()) {
    report.Data(key, *outcome.output);
  } else {
    std::string error;
    // The member returns Base64 and the file gets the decoded bytes. The false leaves out the
    // owner-only restriction that the store's PFX export asks for.
    if (!cli::WriteOutput(out, codec::Base64Decode(*outcome.output), false, &error))
      return report.Fail(kExitFailed, error);
    report.Set("file", out);
  }
  return report.Finish(cli::kExitOk);
}

// Only the serial decides success: if it cannot be read the run stops there. A key pair without a
// readable certificate is an ordinary result, and the exit code stays kExitOk.
int RunInfo(const TokenOptions& o) {
  return WithSession("token info", o, [&](cli::Reporter& report, cli::MemberSession& s) {
    auto serial = s.Call("VQReadKeySerial", Args());
    report.Outcome(serial);
    if (!serial.ok) return report.Finish(cli::ExitCodeOf(serial));
    report.Set("serial", *serial.output);
    if (!report.json()) std::cout << Tr("serial:        {0}", {*serial.output}) << "\n";
    // These are the --key-spec values, 1 for exchange and 2 for signature.
    for (unsigned spec : {1u, 2u}) {
      const char* kind = spec == 1 ? "exchange" : "signature";
      auto info = s.Call("VQGetCertInfoFromKey", Args(spec));
      // A failed lookup is stored as JSON null, so once the serial is read both
      // exchangeCertificate and signatureCertificate are present in the data.
      report.Set(std::string(kind) + "Certificate",
                 info.ok ? nlohmann::json(*info.output) : nlohmann::json());
      if (report.json()) continue;
      // Left empty when a certificate exists: the heading then stands alone and the details
      // follow, indented by two spaces.
      const std::string cert = info.ok ? "" : std::string(Tr("no certificate"));
      std::cout << (spec == 1 ? Tr("exchange key:  {0}", {cert}) : Tr("signature key: {0}", {cert}))
                << "\n";
      if (info.ok)
        for (const std::string& line : cli::CertInfoLines(*info.output, 11))
          std::cout << "  " << line << "\n";
    }
    return report.Finish(cli::kExitOk);
  });
}

int RunSerial(const TokenOptions& o) {
  return WithSession("token serial", o, [&](cli::Reporter& report, cli::MemberSession& s) {
    // The empty file name selects the printing branch of OutputResult.
    return OutputResult(report, s.Call("VQReadKeySerial", Args()), "serial", "");
  });
}

// Both PINs are obtained before the session opens, so a missing one ends the run without
// presenting anything to the token. The early reporter serves only those failures; after that
// WithSession makes its own under the same name.
int RunPasswd(const TokenOptions& o) {
  cli::Reporter early("token passwd", o.json);
  std::string error;
  auto pin = o.pin->Get(&error);
  if (!pin) return early.Fail(kExitUsage, error);
  auto newPin = o.newPin->Get(&error);
  if (!newPin) return early.Fail(kExitUsage, error);
  return WithSession("token passwd", o, [&](cli::Reporter& report, cli::MemberSession& s) {
    auto outcome = s.Call("VQModifyKeyPass", Args(cli::SecretArg(pin), cli::SecretArg(newPin)));
    report.Outcome(outcome);
    // Each refusal code is matched with its own PIN: PinRejected checks the length of the current
    // one, NewPinOrPfxFailed that of the new one. Swapping them would explain the failure with the
    // wrong length.
    SayPinLimit(report, outcome, *pin);
    if (outcome.code == Number(ResultCode::NewPinOrPfxFailed))
      if (auto limits = Limits()) SayLimit(report, PinLengthLimit(*limits, newPin->size(), true));
    return report.Finish(cli::ExitCodeOf(outcome));
  });
}

int RunKeygen(const TokenOptions& o) {
  cli::Reporter early("token keygen", o.json);
  std::string error;
  auto pin = o.pin->Get(&error);
  if (!pin) return early.Fail(kExitUsage, error);
  return WithSession("token keygen", o, [&](cli::Reporter& report, cli::MemberSession& s) {
    auto outcome = s.Call("VQGenAndExportKey", Args(o.container, cli::SecretArg(pin), o.keySpec));
    // No result code is tested here: after any failure both the PIN length and the key size are
    // compared with the token's limits, and whatever is exceeded is said.
    if (!outcome.ok) {
      // The member asks the token for a 1024-bit key pair, always.
      if (auto limits = Limits()) {
        SayLimit(report, PinLengthLimit(*limits, pin->size(), false));
        SayLimit(report, KeySizeLimit(*limits, 1024, true));
      }
    }
    // OutputResult records the outcome, which is why this function, unlike its neighbours, does
    // not do so itself.
    return OutputResult(report, outcome, "publicKey", o.out);
  });
}

int RunInstallCert(const TokenOptions& o) {
  cli::Reporter early("token install-cert", o.json);
  std::string error;
  auto bytes = cli::ReadInput(o.file, &error);
  if (!bytes) return early.Fail(kExitUsage, error);
  // Either input form is reduced to DER before the PIN is asked for, so a file that is no
  // certificate fails early. DER is also what is sent and measured against the token's limit
  // below, not the file, whose PEM text would be longer.
  auto der = clientcrypto::CertificateDer(*bytes);
  if (!der) return early.Fail(kExitUsage, Tr("{0} is not a certificate (PEM or DER)", {o.file}));
  auto pin = o.pin->Get(&error);
  if (!pin) return early.Fail(kExitUsage, error);
  return WithSession("token install-cert", o, [&](cli::Reporter& report, cli::MemberSession& s) {
    auto outcome =
        s.Call("VQImportX509Cert", Args(codec::Base64Encode(*der), cli::SecretArg(pin), o.keySpec));
    report.Outcome(outcome);
    SayPinLimit(report, outcome, *pin);
    // PinRejected is handled by the call above; this code points to the certificate, so its size
    // is checked instead of the PIN length.
    if (outcome.code == Number(ResultCode::CertInstallFailed))
      if (auto limits = Limits()) SayLimit(report, ObjectSizeLimit(*limits, der->size(), false));
    return report.Finish(cli::ExitCodeOf(outcome));
  });
}

int RunImportPfx(const TokenOptions& o) {
  cli::Reporter early("token import-pfx", o.json);
  std::string error;
  auto pfx = cli::ReadInput(o.file, &error);
  if (!pfx) return early.Fail(kExitUsage, error);
  auto password = o.password->Get(&error);
  if (!password) return early.Fail(kExitUsage, error);
  // Stays empty with --no-pin, and the PIN option is then not consulted even if one was given. The
  // empty optional is handed to SecretArg as it is.
  std::optional<SecretString> pin;
  if (!o.noPin) {
    pin = o.pin->Get(&error);
    if (!pin) return early.Fail(kExitUsage, error);
  }
  return WithSession("token import-pfx", o, [&](cli::Reporter& report, cli::MemberSession& s) {
    auto outcome = s.Call("VQImportPFX", Args(codec::Base64Encode(*pfx), cli::SecretArg(password),
                                              cli::SecretArg(pin)));
    report.Outcome(outcome);
    // Dereferencing the empty optional left by --no-pin would be undefined behaviour, so the
    // length check runs only when a PIN was presented.
    if (pin) SayPinLimit(report, outcome, *pin);
    // This limit takes no argument, so the token's own limits are not read for it.
    if (outcome.code == Number(ResultCode::PfxCannotOpen)) SayLimit(report, ImportableKeyLimit());
    return report.Finish(cli::ExitCodeOf(outcome));
  });
}

int RunSealRead(const TokenOptions& o) {
  return WithSession("token seal read", o, [&](cli::Reporter& report, cli::MemberSession& s) {
    return OutputResult(report, s.Call("VQReadSeal", Args()), "seal", o.out);
  });
}

// Two codes can concern the size: SealTooLarge is explained from the byte count alone,
// SealWriteFailed needs the token's limits. Both use the image's raw size, not its Base64 text: a
// 3000-byte image is sent as 4000 characters but judged as 3000.
int RunSealWrite(const TokenOptions& o) {
  cli::Reporter early("token seal write", o.json);
  std::string error;
  auto bytes = cli::ReadInput(o.file, &error);
  if (!bytes) return early.Fail(kExitUsage, error);
  auto pin = o.pin->Get(&error);
  if (!pin) return early.Fail(kExitUsage, error);
  return WithSession("token seal write", o, [&](cli::Reporter& report, cli::MemberSession& s) {
    auto outcome = s.Call("VQWriteSeal", Args(codec::Base64Encode(*bytes), cli::SecretArg(pin)));
    report.Outcome(outcome);
    SayPinLimit(report, outcome, *pin);
    if (outcome.code == Number(ResultCode::SealTooLarge))
      SayLimit(report, SealRecordLimit(bytes->size()));
    if (outcome.code == Number(ResultCode::SealWriteFailed))
      if (auto limits = Limits()) SayLimit(report, ObjectSizeLimit(*limits, bytes->size(), true));
    return report.Finish(cli::ExitCodeOf(outcome));
  });
}

// Registers what the token subcommands share: the help, --json and the callback that throws the
// exit code. The callback's copy of o keeps the options alive until parsing. Because run is a
// plain function pointer, a lambda passed for it must capture nothing.
CLI::App* Sub(CLI::App* parent, const std::string& name, const std::string& help,
              const std::shared_ptr<TokenOptions>& o, int (*run)(const TokenOptions&)) {
  CLI::App* c = parent->add_subcommand(name, help);
  c->add_flag("--json", o->json, Tr("Print one JSON object with the outcome and the data"));
  c->callback([o, run] { throw CLI::RuntimeError(run(*o)); });
  return c;
}

// The parser refuses values other than 1 and 2, so the Run functions pass keySpec on unchecked.
// The help text shows the value keySpec holds at this moment, which is 2 unless the caller changed
// it before.
void AddKeySpec(CLI::App* c, TokenOptions& o) {
  c->add_option("--key-spec", o.keySpec,
                Tr("Which key pair: 1 = exchange (AT_KEYEXCHANGE), 2 = signature (AT_SIGNATURE)"))
      ->check(CLI::IsMember({1u, 2u}))
      ->capture_default_str();
}

}  // namespace

// Within each subcommand Sub comes first, because the options and SecretOption objects are
// attached to the subcommand it returns. Setting the PIN pointers after the callback is registered
// is fine: it reads them only once parsing has run.
void AddTokenCommand(CLI::App& app) {
  CLI::App* token = app.add_subcommand(
      "token", Tr("The USB token through its provider: serial, PIN, key pair, certificate, PFX "
                  "import and seal"));
  token->require_subcommand(1);
  token->footer(
      Tr("Members without a PIN argument (info, serial, seal read) rely on the provider: "
         "when the token wants a PIN it asks for it itself (setting dialog.mode)."));

  auto info = std::make_shared<TokenOptions>();
  Sub(token, "info",
      Tr("Show the token serial and the certificates of its two key pairs "
         "(VQReadKeySerial, VQGetCertInfoFromKey)"),
      info, RunInfo);

  auto list = std::make_shared<TokenOptions>();
  CLI::App* listCommand =
      Sub(token, "list",
          Tr("Show the PKCS#11 modules, slots, tokens and containers the provider reaches, and "
             "which token and container it uses"),
          list, [](const TokenOptions& o) { return RunTokenList(o.container, o.json); });
  // Must be set before capture_default_str, which takes the value held at that moment; otherwise
  // the help would show an empty default.
  list->container = provider::kDefaultProviderName;
  listCommand->add_option("--provider", list->container, Tr("The provider name"))
      ->capture_default_str();

  auto serial = std::make_shared<TokenOptions>();
  Sub(token, "serial", Tr("Print the token serial (VQReadKeySerial)"), serial, RunSerial);

  auto pw = std::make_shared<TokenOptions>();
  CLI::App* c = Sub(token, "passwd", Tr("Change the token PIN (VQModifyKeyPass)"), pw, RunPasswd);
  pw->pin = std::make_unique<cli::SecretOption>(c, "pin", Tr("current token PIN"));
  pw->newPin = std::make_unique<cli::SecretOption>(c, "new-pin", Tr("new token PIN"), true);

  auto keygen = std::make_shared<TokenOptions>();
  c = Sub(token, "keygen",
          Tr("Generate a key pair on the token and print its Base64 public "
             "modulus (VQGenAndExportKey)"),
          keygen, RunKeygen);
  c->add_option("container", keygen->container, Tr("The key container name"))->required();
  AddKeySpec(c, *keygen);
  c->add_option("-o,--output", keygen->out, Tr("Write the modulus bytes to FILE"))
      ->type_name("FILE");
  keygen->pin = std::make_unique<cli::SecretOption>(c, "pin", Tr("token PIN"));

  auto cert = std::make_shared<TokenOptions>();
  c = Sub(token, "install-cert",
          Tr("Install a certificate (PEM or DER file) with a key pair of the "
             "token (VQImportX509Cert)"),
          cert, RunInstallCert);
  c->add_option("file", cert->file, Tr("The certificate file (\"-\": standard input)"))
      ->type_name("FILE")
      ->required();
  AddKeySpec(c, *cert);
  cert->pin = std::make_unique<cli::SecretOption>(c, "pin", Tr("token PIN"));

  auto pfx = std::make_shared<TokenOptions>();
  c = Sub(token, "import-pfx",
          Tr("Put a PFX's key and certificate on the token (VQImportPFX); the "
             "token's certificate is replaced only when you answer yes"),
          pfx, RunImportPfx);
  c->add_option("file", pfx->file, Tr("The PFX file (\"-\": standard input)"))
      ->type_name("FILE")
      ->required();
  // Takes precedence over the PIN option below: RunImportPfx tests this flag first.
  c->add_flag("--no-pin", pfx->noPin, Tr("Present no PIN (the provider asks, or one is in force)"));
  pfx->password = std::make_unique<cli::SecretOption>(c, "password", Tr("PFX password"));
  pfx->pin = std::make_unique<cli::SecretOption>(c, "pin", Tr("token PIN"));

  // A nested group with its own requirement, so "token seal" needs read or write after it. Since
  // it is a plain group, it is added directly and not through Sub, which would give it a callback.
  CLI::App* seal = token->add_subcommand("seal", Tr("The seal image kept on the token"));
  seal->require_subcommand(1);
  auto read = std::make_shared<TokenOptions>();
  c = Sub(seal, "read", Tr("Print the token's seal as Base64 (VQReadSeal)"), read, RunSealRead);
  c->add_option("-o,--output", read->out, Tr("Write the seal image bytes to FILE"))
      ->type_name("FILE");
  auto write = std::make_shared<TokenOptions>();
  c = Sub(seal, "write", Tr("Write a seal image file to the token (VQWriteSeal)"), write,
          RunSealWrite);
  c->add_option("file", write->file, Tr("The seal image (\"-\": standard input)"))
      ->type_name("FILE")
      ->required();
  // Only write gets a PIN option; RunSealRead calls its member without one, so its pin pointer
  // stays null.
  write->pin = std::make_unique<cli::SecretOption>(c, "pin", Tr("token PIN"));
}

}  // namespace vq::app
