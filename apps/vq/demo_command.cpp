// vq demo: the main job on a fresh machine, end to end on the embedded defaults — make a demo
// certificate and PFX, store it, sign a text and a challenge with it, verify both as their
// receiver would, show the certificate report, and say what to try next.
//
// Every run uses a signer name of its own, so the import never meets an existing record and never
// has to ask whether to overwrite one; the record of the previous run is deleted first, so demo
// records do not pile up.
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "apps/cli/cert_report.h"
#include "apps/cli/files.h"
#include "apps/cli/member_call.h"
#include "apps/cli/report.h"
#include "apps/cli/verification.h"
#include "apps/client/module_loader.h"
#include "apps/vq/commands.h"
#include "codec/base64.h"
#include "platform/clientcrypto/demo_credentials.h"
#include "platform/common/private_file.h"
#include "platform/settings/settings.h"
#include "platform/text/translation.h"

namespace vq::app {

using text::Tr;
namespace {

namespace fs = std::filesystem;
using cli::Args;

// A picture to keep as a seal record in the tour (`vq store seal CID --import seal.png`): one
// transparent pixel.
constexpr const char* kSealPicture =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg"
    "==";

struct DemoOptions {
  // Empty selects the demo folder under the data directory; see Run.
  std::string dir;
  bool json = false;
};

// Closes the quotes around an inner quote, adds it escaped and opens them again: it's becomes
// 'it'\''s'. Nothing else needs escaping inside single quotes.
std::string ShellQuote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// UTC time to the second, 15 characters. Two calls within one second give the same text, so a
// caller that needs a unique name must add something to it.
std::string Stamp() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
  return buf;
}

// How to start this vq again: "vq" when PATH finds it, else its full path (a build tree).
std::string ProgramName() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return "vq";
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "";
  while (!rest.empty()) {
    // Takes one PATH entry per turn. Without a colon, substr(0, npos) yields the whole remainder,
    // and rest then becomes empty, which ends the loop.
    const auto colon = rest.find(':');
    const fs::path dir(rest.substr(0, colon));
    // equivalent compares the files themselves rather than their paths, so a symlink to this
    // program in a PATH directory counts too. The ec form lets entries without a vq pass as false
    // instead of throwing.
    if (fs::equivalent(dir / "vq", self, ec)) return "vq";
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
  }
  return ShellQuote(self.string());
}

// One run of the demo. MakeCredentials fills cid_, password_, ca_, pfx_ and pfxFile_, which the
// later steps read, so the steps work only in the order Run gives them. A step that returns false
// has already printed its reason and set failure_.
class Demo {
 public:
  Demo(const DemoOptions& o) : o_(o), report_("demo", o.json) {}

  int Run() {
    dir_ = o_.dir.empty() ? settings::DataDirectory() / "demo" : fs::path(o_.dir);
    if (auto made = CreatePrivateDirectories(dir_); !made)
      return report_.Fail(cli::kExitUsage, made.message());
    std::string error;
    std::error_code ec;
    // Replaces the mode rather than adding to it, so a directory that was there before with wider
    // permissions is narrowed to its owner as well.
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::replace, ec);

    session_ = cli::MemberSession::Open(&error);
    if (!session_) return report_.Fail(cli::kExitFailed, error);

    // This outcome does not go through Check: a failed version call shows as "?" here and as an
    // empty string in the JSON, and the demo goes on.
    auto version = session_->Call("VQGetVersion", Args());
    Step(Tr("VQ_Tovrin {0}, module {1}, demo files in {2}",
            {version.output.value_or("?"), client::FindModule().string(), dir_.string()}));
    report_.Set("version", version.output.value_or(""));
    report_.Set("directory", dir_.string());

    // The || chain stops at the first step that fails, and Finish then gets the exit code that
    // step left in failure_.
    if (!RemovePreviousRecord() || !MakeCredentials() || !Import() || !SignText() ||
        !SignChallenge() || !ShowReport())
      return report_.Finish(failure_);
    TryNext();
    return report_.Finish(cli::kExitOk);
  }

 private:
  // Step and Line stay silent with --json, so standard output carries only the JSON object; the
  // same facts reach it through report_.
  void Step(const std::string& text) {
    if (!o_.json) std::cout << "\n== " << text << "\n";
  }
  void Line(const std::string& text) {
    if (!o_.json) std::cout << "   " << text << "\n";
  }
  // Puts the outcome of a member call into the report, prints it and, on failure, keeps its exit
  // code. Callers return false at once when this does, before they touch the output.
  bool Check(const cli::CallOutcome& outcome) {
    report_.Record(outcome);
    Line(cli::DescribeOutcome(outcome, report_.chinese()));
    if (!outcome.ok) failure_ = cli::ExitCodeOf(outcome);
    return outcome.ok;
  }
  // For failures outside a member call. The result is false in every case, so a step can end with
  // return Fail(...).
  bool Fail(const std::string& message) {
    Line(Tr("FAILED: {0}", {message}));
    report_.Set("error", message);
    failure_ = cli::kExitFailed;
    return false;
  }
  fs::path LastCidFile() const { return dir_ / "last-cid"; }

  bool RemovePreviousRecord() {
    std::ifstream in(LastCidFile());
    std::string previous;
    // No file or an empty first line means that no earlier run stored a record, which is not a
    // failure.
    if (!std::getline(in, previous) || previous.empty()) return true;
    Step(Tr("Removing the record of the previous demo run"));
    auto outcome = session_->Call("VQDeleteRegKeyByCID", Args(previous));
    // Already gone (-32) is as good as deleted.
    if (outcome.code == -32) {
      Line(Tr("already gone: {0}", {previous}));
      return true;
    }
    if (!Check(outcome)) return false;
    Line(Tr("deleted CID {0}", {previous}));
    return true;
  }

  bool MakeCredentials() {
    Step(Tr("Making a demo CA, a signer certificate and its PFX with OpenSSL"));
    // The random suffix keeps two runs within the same second apart, since Stamp alone would give
    // both the same CID.
    cid_ = "VQ Demo Signer " + Stamp() + "-" + std::string(clientcrypto::RandomPassword(4).view());
    password_ = clientcrypto::RandomPassword(16);
    auto creds = clientcrypto::MakeDemoCredentials("VQ Demo CA", cid_, password_);
    if (!creds) return Fail(creds.message());
    std::string error;
    // creds is local to this function, so what the later steps need is copied into members: the CA
    // for Verified, the PFX for Import.
    ca_ = creds->caCertPem;
    pfx_ = creds->pfx;
    pfxFile_ = dir_ / "demo.pfx";
    // The flag is true for the two files that carry secrets, the PFX and its password, and false
    // for the certificates and the picture. The first write that fails stops the chain, and its
    // message is the one reported.
    if (!cli::WriteOutput(pfxFile_, pfx_, true, &error) ||
        !cli::WriteOutput(dir_ / "password.txt", AsBytes(std::string(password_.view()) + "\n"),
                          true, &error) ||
        !cli::WriteOutput(dir_ / "demo-ca.pem", AsBytes(ca_), false, &error) ||
        !cli::WriteOutput(dir_ / "signer.pem", AsBytes(creds->signerCertPem), false, &error) ||
        !cli::WriteOutput(dir_ / "seal.png", codec::Base64Decode(kSealPicture), false, &error))
      return Fail(error);
    Line(Tr("signer: CN={0}, issued by CN=VQ Demo CA", {cid_}));
    Line(Tr("PFX:    {0} (its password only in {1}, readable by you alone)",
            {pfxFile_.string(), (dir_ / "password.txt").string()}));
    report_.Set("pfx", pfxFile_.string());
    return true;
  }

  bool Import() {
    Step(Tr("Storing the PFX in the credential store (VQImportPFXToReg)"));
    auto outcome = session_->Call("VQImportPFXToReg",
                                  Args(codec::Base64Encode(pfx_), std::string(password_.view())));
    if (!Check(outcome)) return false;
    // Written as soon as the import has succeeded, before the listing is checked, so the next run
    // can delete this record even if a later step fails.
    std::ofstream(LastCidFile()) << cid_ << "\n";
    auto all = session_->Call("VQGetAllCID", Args());
    if (!Check(all)) return false;
    // The list is one string joined by &. Wrapping both sides in & makes the search match whole
    // names: "&A1&B&" contains "&B&" but not "&A&", so a CID that merely begins another one is not
    // taken for it.
    if (("&" + *all.output + "&").find("&" + cid_ + "&") == std::string::npos)
      return Fail(Tr("the store does not list the new CID"));
    Line(Tr("stored under CID \"{0}\"; the store lists it (VQGetAllCID)", {cid_}));
    report_.Set("cid", cid_);
    return true;
  }

  // Checks a signature against the demo CA and the exact content that was signed. The result goes
  // into the report under key before it is judged, so the JSON shows the details of a failed
  // verification too.
  bool Verified(const std::string& output, const std::string& expected, const std::string& key) {
    const cli::Verification v = cli::VerifySignedOutput(output, ca_, expected);
    report_.Set(key, v.ToJson());
    for (const std::string& line : v.Describe()) Line(line);
    for (const std::string& p : v.problems) Line(Tr("PROBLEM: {0}", {p}));
    if (!v.ok()) return Fail(Tr("the signature does not verify"));
    Line(
        Tr("verified with OpenSSL: signed by the demo signer, chain to the demo CA, content as "
           "sent"));
    return true;
  }

  bool SignText() {
    Step(Tr("Signing a text with the stored PFX (VQCIDSignData) and verifying it"));
    // The same string goes to the signing call and to Verified. Building it a second time could
    // give another second in the stamp and a mismatch.
    const std::string text = "VQ_Tovrin demo: signed at " + Stamp();
    auto outcome = session_->Call("VQCIDSignData", Args(text, cid_, std::string(password_.view())));
    if (!Check(outcome)) return false;
    std::string error;
    cli::WriteOutput(dir_ / "text-signature.txt", AsBytes(*outcome.output + "\n"), false, &error);
    Line(Tr("output: {0}...", {outcome.output->substr(0, 72)}));
    return Verified(*outcome.output, text, "textSignature");
  }

  bool SignChallenge() {
    Step(
        Tr("Signing a challenge with the PFX file (VQPFXSignData_Ex, variant 1) and verifying it"));
    const std::string random = std::string(clientcrypto::RandomPassword(12).view());
    const char* user = std::getenv("USER");
    const std::string userName = user != nullptr && *user != '\0' ? user : "demo-user";
    // Signs from the PFX file rather than from the stored record, so this step does not depend on
    // the CID. The path is made absolute so that it does not hang on the working directory.
    auto outcome = session_->Call(
        "VQPFXSignData_Ex",
        Args(1, random, userName, fs::absolute(pfxFile_).string(), std::string(password_.view())));
    if (!Check(outcome)) return false;
    std::string error;
    cli::WriteOutput(dir_ / "challenge-signature.txt", AsBytes(*outcome.output + "\n"), false,
                     &error);
    // The signed content is the two values behind fixed labels with nothing between them: random
    // "abc" and user "alice" give "Rand:abcUser:alice".
    return Verified(*outcome.output, "Rand:" + random + "User:" + userName, "challengeSignature");
  }

  bool ShowReport() {
    Step(Tr("The certificate report of the stored PFX (VQGetCertInfoByCID)"));
    auto outcome = session_->Call("VQGetCertInfoByCID", Args(cid_, std::string(password_.view())));
    if (!Check(outcome)) return false;
    for (const std::string& line : cli::CertInfoLines(*outcome.output, 11)) Line(line);
    report_.Set("certInfo", *outcome.output);
    return true;
  }

  void TryNext() {
    const std::string d = dir_.string();
    const std::string pw = "--password-file " + ShellQuote((dir_ / "password.txt").string());
    const std::string cid = ShellQuote(cid_);
    const std::string vq = ProgramName();
    // Paths and the CID are shell-quoted because these lines are meant to be pasted and the CID
    // contains spaces. The explanations after # are comments to the shell.
    const std::vector<std::string> next = {
        vq + " sign --cid " + cid + " " + pw + " 'hello' | " + vq + " verify --ca " +
            ShellQuote(d + "/demo-ca.pem"),
        vq + " sign --pfx " + ShellQuote(pfxFile_.string()) + " " + pw +
            " --envelope --user alice 123456 | " + vq + " verify",
        vq + " verify --ca " + ShellQuote(d + "/demo-ca.pem") + " " +
            ShellQuote(d + "/challenge-signature.txt"),
        vq + " store list",
        vq + " store show " + cid + " " + pw,
        vq + " members VQCIDSignData",
        vq + " token info          # " + Tr("the soft token (SoftHSM2) of the embedded defaults"),
        vq + " store delete " + cid + "   # " + Tr("remove the demo record"),
    };
    // Set before the early return, so the JSON output carries the suggestions as well.
    report_.Set("tryNext", next);
    if (o_.json) return;
    std::cout << "\n" << Tr("The demo worked. Try next:") << "\n";
    for (const std::string& line : next) std::cout << "  " << line << "\n";
    std::cout << Tr("Every command has --help; `man vq` and docs/members.md describe all of them. "
                    "`vq reset` removes the demo files and everything else VQ_Tovrin keeps for "
                    "you.")
              << std::endl;
  }

  // A reference, not a copy: the options must outlive the Demo. The callback's shared pointer sees
  // to that.
  const DemoOptions& o_;
  cli::Reporter report_;
  std::unique_ptr<cli::MemberSession> session_;
  fs::path dir_;
  fs::path pfxFile_;
  std::string cid_;
  SecretString password_;
  std::string ca_;
  Bytes pfx_;
  // Starts as a failure, so a step that returned false without setting it would still not end in
  // success.
  int failure_ = cli::kExitFailed;
};

}  // namespace

void AddDemoCommand(CLI::App& app) {
  // Shared with the callback because the options are filled in, and the demo run, only after this
  // function has returned.
  auto o = std::make_shared<DemoOptions>();
  CLI::App* demo = app.add_subcommand(
      "demo",
      Tr("Make a demo certificate and PFX, store it, sign and verify a text and a challenge "
         "with it, show its certificate report, and say what to try next"));
  demo->add_option("--dir", o->dir,
                   Tr("Keep the demo files in DIR (default: the data folder's demo/)"))
      ->type_name("DIR");
  demo->add_flag("--json", o->json, Tr("Print one JSON object with every step"));
  demo->callback([o] { throw CLI::RuntimeError(Demo(*o).Run()); });
}

}  // namespace vq::app
