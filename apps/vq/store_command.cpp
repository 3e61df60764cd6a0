// vq store: the credential store on this machine — PFX and seal records under their CID —
// through the store members.
#include <algorithm>
#include <iostream>

#include "apps/cli/cert_report.h"
#include "apps/cli/files.h"
#include "apps/cli/member_call.h"
#include "apps/cli/report.h"
#include "apps/cli/secret_option.h"
#include "apps/vq/commands.h"
#include "codec/base64.h"
#include "platform/text/translation.h"

namespace vq::app {

using text::Tr;
namespace {

using cli::Args;
using cli::kExitFailed;
using cli::kExitUsage;

// Cuts the member's '&'-joined list into its pieces: "A&B" gives "A" and "B". Empty input gives an
// empty vector rather than one empty CID, which RunList relies on to tell that the store is empty.
// Empty pieces are kept, so "A&" gives "A" and "".
std::vector<std::string> SplitCids(const std::string& joined) {
  std::vector<std::string> cids;
  if (joined.empty()) return cids;
  std::size_t start = 0;
  for (;;) {
    const std::size_t amp = joined.find('&', start);
    // For the last piece amp is npos, so the length wraps to a huge unsigned value; substr cuts it
    // at the end of the string, which yields the rest.
    cids.push_back(joined.substr(start, amp - start));
    if (amp == std::string::npos) break;
    start = amp + 1;
  }
  return cids;
}

// "label:" and its value in a column for English; Chinese labels take their own width.
std::string Field(const std::string& label, const std::string& value) {
  return cli::ReportField(label, value, 11);
}

struct Common {
  bool json = false;
};

// On failure the error is already reported and *exitCode holds the code the caller must return at
// once; on success *exitCode is left alone. Callers test the returned pointer, not the code.
std::unique_ptr<cli::MemberSession> OpenSession(cli::Reporter& report, int* exitCode) {
  std::string error;
  auto session = cli::MemberSession::Open(&error);
  if (!session) *exitCode = report.Fail(kExitFailed, error);
  return session;
}

// An empty optional means the member call failed; an empty vector means it succeeded and listed
// nothing.
std::optional<std::vector<std::string>> ListCids(cli::MemberSession& session) {
  auto all = session.Call("VQGetAllCID", Args());
  if (!all.ok) return std::nullopt;
  return SplitCids(all.output.value_or(""));
}

// --- import ---
struct ImportOptions : Common {
  std::string file;
  // Held by pointer because a SecretOption is built on its subcommand, which does not exist yet
  // when this struct is created. AddStoreCommand must fill it before the callback runs, since
  // RunImport dereferences it unchecked.
  std::unique_ptr<cli::SecretOption> password;
};

// File and password are obtained before the session opens, so bad input ends with the usage code
// and the store is not touched. The CID is then found by comparing the list before and after: {A}
// followed by {A, B} names B.
int RunImport(const ImportOptions& o) {
  cli::Reporter report("store import", o.json);
  std::string error;
  auto pfx = cli::ReadInput(o.file, &error);
  if (!pfx) return report.Fail(kExitUsage, error);
  auto password = o.password->Get(&error);
  if (!password) return report.Fail(kExitUsage, error);
  int exitCode = 0;
  auto session = OpenSession(report, &exitCode);
  if (!session) return exitCode;
  // This snapshot has to precede the import; taken later it would already contain the new CID and
  // nothing would stand out.
  const auto before = ListCids(*session).value_or(std::vector<std::string>{});
  // Member arguments are text, so the PFX bytes travel as Base64.
  auto outcome =
      session->Call("VQImportPFXToReg", Args(codec::Base64Encode(*pfx), cli::SecretArg(password)));
  report.Outcome(outcome);
  if (outcome.ok) {
    // The member does not name the CID it derived: it is the one that was not there before.
    bool named = false;
    for (const std::string& cid : ListCids(*session).value_or(std::vector<std::string>{})) {
      if (std::find(before.begin(), before.end(), cid) == before.end()) {
        report.Set("cid", cid);
        report.Note(Tr("stored under CID: {0}", {cid}));
        named = true;
      }
    }
    // An import under a CID that was already listed leaves the list unchanged, so the loop finds
    // no newcomer.
    if (!named) report.Note(Tr("an existing record was replaced"));
  }
  return report.Finish(cli::ExitCodeOf(outcome));
}

// --- list ---
int RunList(const Common& o) {
  cli::Reporter report("store list", o.json);
  int exitCode = 0;
  auto session = OpenSession(report, &exitCode);
  if (!session) return exitCode;
  // The member is called directly instead of through ListCids, because a failure needs the full
  // outcome for the report and the exit code, and ListCids drops it.
  auto all = session->Call("VQGetAllCID", Args());
  if (!all.ok) {
    report.Outcome(all);
    return report.Finish(cli::ExitCodeOf(all));
  }
  const auto cids = SplitCids(all.output.value_or(""));
  // The report gets the list in both modes, while the bare lines below are printed only without
  // --json. An empty store still counts as success; it just adds a note.
  report.Set("cids", cids);
  if (!o.json) {
    for (const std::string& cid : cids) std::cout << cid << "\n";
    if (cids.empty()) report.Note(Tr("the store holds no record"));
  }
  return report.Finish(cli::kExitOk);
}

// --- show ---
struct CidOptions : Common {
  std::string cid;
  std::unique_ptr<cli::SecretOption> password;
};

// The certificate query decides the result. The seal query that follows only answers whether a
// seal is there, so its failure shows as "none" and the exit code stays kExitOk.
int RunShow(const CidOptions& o) {
  cli::Reporter report("store show", o.json);
  std::string error;
  auto password = o.password->Get(&error);
  if (!password) return report.Fail(kExitUsage, error);
  int exitCode = 0;
  auto session = OpenSession(report, &exitCode);
  if (!session) return exitCode;
  auto info = session->Call("VQGetCertInfoByCID", Args(o.cid, cli::SecretArg(password)));
  report.Outcome(info);
  if (!info.ok) return report.Finish(cli::ExitCodeOf(info));
  // The output may be dereferenced only past the ok check above; a failed call has already
  // returned.
  report.Set("certificate", cli::CertInfoFields(*info.output));
  auto seal = session->Call("VQGetSealByCID", Args(o.cid));
  report.Set("hasSeal", seal.ok);
  if (!o.json) {
    std::cout << Field("CID", o.cid) << "\n";
    // The 11 is the same width that Field passes on, so change both together to keep the
    // certificate lines in step with the CID and seal lines.
    for (const std::string& line : cli::CertInfoLines(*info.output, 11)) std::cout << line << "\n";
    std::cout << Field(Tr("seal"), seal.ok ? Tr("stored") : Tr("none")) << std::endl;
  }
  return report.Finish(cli::kExitOk);
}

// --- export ---
struct ExportOptions : Common {
  std::string cid;
  std::string out;
};

// Without an output file the Base64 text goes to the report as it came from the member; with one
// it is decoded, so the file holds the binary PFX. A failed write gives kExitFailed even though
// the member call itself succeeded.
int RunExport(const ExportOptions& o) {
  cli::Reporter report("store export", o.json);
  int exitCode = 0;
  auto session = OpenSession(report, &exitCode);
  if (!session) return exitCode;
  auto pfx = session->Call("VQGetPFXByCID", Args(o.cid));
  report.Outcome(pfx);
  if (!pfx.ok) return report.Finish(cli::ExitCodeOf(pfx));
  if (o.out.empty()) {
    report.Data("pfx", *pfx.output);
  } else {
    std::string error;
    // The PFX is still protected by its password, but it is a private key: owner only.
    if (!cli::WriteOutput(o.out, codec::Base64Decode(*pfx.output), true, &error))
      return report.Fail(kExitFailed, error);
    // With -o the report carries only the path; the PFX text itself stays out of it.
    report.Set("file", o.out);
    report.Note(Tr("PFX written to {0}", {o.out}));
  }
  return report.Finish(cli::kExitOk);
}

// --- delete ---
struct DeleteOptions : Common {
  std::string cid;
};

// The CID is passed on as typed, and the member's outcome alone decides the exit code.
int RunDelete(const DeleteOptions& o) {
  cli::Reporter report("store delete", o.json);
  int exitCode = 0;
  auto session = OpenSession(report, &exitCode);
  if (!session) return exitCode;
  auto outcome = session->Call("VQDeleteRegKeyByCID", Args(o.cid));
  report.Outcome(outcome);
  return report.Finish(cli::ExitCodeOf(outcome));
}

// --- seal ---
struct SealOptions : Common {
  std::string cid;
  // importFile and text are two sources for the same seal argument. The parser rejects a command
  // line that gives both.
  std::string importFile;
  std::string text;
  std::string out;
  // Looked at only when a stored seal is written to a file; it has no effect on printed output or
  // when storing.
  bool decode = false;
};

// One command both stores and reads: a source option selects storing, its absence reading. The
// subcommand is passed in because the options struct alone cannot tell an absent --text from an
// empty one.
int RunSeal(const SealOptions& o, CLI::App* command) {
  cli::Reporter report("store seal", o.json);
  // --text is counted rather than tested for content, so an empty TEXT is still a request to
  // store; testing o.text would turn it into a read.
  const bool setting = !o.importFile.empty() || command->count("--text") > 0;
  std::string seal = o.text;
  std::string error;
  // A file replaces the text with its Base64 form, whereas --text goes to the member unchanged.
  // Reading it before the session opens makes an unreadable file a usage error.
  if (!o.importFile.empty()) {
    auto bytes = cli::ReadInput(o.importFile, &error);
    if (!bytes) return report.Fail(kExitUsage, error);
    seal = codec::Base64Encode(*bytes);
  }
  int exitCode = 0;
  auto session = OpenSession(report, &exitCode);
  if (!session) return exitCode;
  // Storing returns from inside this branch, so -o and --decode matter only for reading.
  if (setting) {
    auto outcome = session->Call("VQImportSealToReg", Args(o.cid, seal));
    report.Outcome(outcome);
    return report.Finish(cli::ExitCodeOf(outcome));
  }
  auto got = session->Call("VQGetSealByCID", Args(o.cid));
  report.Outcome(got);
  if (!got.ok) return report.Finish(cli::ExitCodeOf(got));
  if (o.out.empty()) {
    report.Data("seal", *got.output);
  } else {
    // With --decode a stored "QUJD" becomes the three bytes "ABC"; without it the file receives
    // the four characters themselves.
    const Bytes bytes =
        o.decode ? codec::Base64Decode(*got.output) : Bytes(got.output->begin(), got.output->end());
    // The flag is false here, unlike in RunExport, where the file holds a private key and is
    // limited to its owner.
    if (!cli::WriteOutput(o.out, bytes, false, &error)) return report.Fail(kExitFailed, error);
    report.Set("file", o.out);
  }
  return report.Finish(cli::kExitOk);
}

// --- passwd ---
struct PasswdOptions : Common {
  std::string cid;
  std::unique_ptr<cli::SecretOption> oldPassword;
  std::unique_ptr<cli::SecretOption> newPassword;
};

// Both passwords are obtained before the session opens, the current one first, so a missing one
// ends the run with the usage code and the stored PFX unchanged.
int RunPasswd(const PasswdOptions& o) {
  cli::Reporter report("store passwd", o.json);
  std::string error;
  auto oldPassword = o.oldPassword->Get(&error);
  if (!oldPassword) return report.Fail(kExitUsage, error);
  auto newPassword = o.newPassword->Get(&error);
  if (!newPassword) return report.Fail(kExitUsage, error);
  int exitCode = 0;
  auto session = OpenSession(report, &exitCode);
  if (!session) return exitCode;
  auto outcome = session->Call("VQModifyPFXPassByCID", Args(o.cid, cli::SecretArg(oldPassword),
                                                            cli::SecretArg(newPassword)));
  report.Outcome(outcome);
  return report.Finish(cli::ExitCodeOf(outcome));
}

// The parser keeps a reference to json and writes to it later, so the options object must outlive
// parsing. The callbacks see to that by holding a shared_ptr to it.
void AddJson(CLI::App* command, bool& json) {
  command->add_flag("--json", json, Tr("Print one JSON object with the outcome and the data"));
}

}  // namespace

// Each subcommand follows one pattern: create shared options, bind them to the parser, then set a
// callback that runs the command. The callback throws CLI::RuntimeError to carry the exit code out
// of the parser, and it does so for success too, with code 0 if kExitOk is 0.
void AddStoreCommand(CLI::App& app) {
  CLI::App* store = app.add_subcommand(
      "store", Tr("The credential store on this machine: PFX and seal records under their CID"));
  // Exactly one subcommand is needed, so a bare "vq store" is a parse error.
  store->require_subcommand(1);

  // Shared ownership is needed because this function returns before parsing starts; the copy in
  // the callback keeps the options alive until then.
  auto imp = std::make_shared<ImportOptions>();
  CLI::App* c = store->add_subcommand(
      "import", Tr("Store a PFX file under the CID its certificate gives (VQImportPFXToReg); an "
                   "existing record is replaced only when you answer yes"));
  c->add_option("file", imp->file, Tr("The PFX file (\"-\": standard input)"))
      ->type_name("FILE")
      ->required();
  imp->password = std::make_unique<cli::SecretOption>(c, "password", Tr("PFX password"));
  AddJson(c, imp->json);
  c->callback([imp] { throw CLI::RuntimeError(RunImport(*imp)); });

  auto list = std::make_shared<Common>();
  c = store->add_subcommand("list", Tr("List the CIDs in the store, one a line (VQGetAllCID)"));
  AddJson(c, list->json);
  c->callback([list] { throw CLI::RuntimeError(RunList(*list)); });

  auto show = std::make_shared<CidOptions>();
  c = store->add_subcommand("show",
                            Tr("Show who a stored certificate belongs to, its issuer and "
                               "validity (VQGetCertInfoByCID), and whether a seal is stored"));
  c->add_option("cid", show->cid, Tr("The CID"))->required();
  show->password = std::make_unique<cli::SecretOption>(c, "password", Tr("PFX password"));
  AddJson(c, show->json);
  c->callback([show] { throw CLI::RuntimeError(RunShow(*show)); });

  auto exp = std::make_shared<ExportOptions>();
  c = store->add_subcommand("export", Tr("Give the stored PFX of a CID (VQGetPFXByCID): its Base64 "
                                         "text, or the PFX file with -o"));
  c->add_option("cid", exp->cid, Tr("The CID"))->required();
  c->add_option("-o,--output", exp->out, Tr("Write the PFX file (binary, owner-only) to FILE"))
      ->type_name("FILE");
  AddJson(c, exp->json);
  c->callback([exp] { throw CLI::RuntimeError(RunExport(*exp)); });

  auto del = std::make_shared<DeleteOptions>();
  c = store->add_subcommand("delete",
                            Tr("Delete the record of a CID, PFX and seal (VQDeleteRegKeyByCID)"));
  c->add_option("cid", del->cid, Tr("The CID"))->required();
  AddJson(c, del->json);
  c->callback([del] { throw CLI::RuntimeError(RunDelete(*del)); });

  auto seal = std::make_shared<SealOptions>();
  c = store->add_subcommand("seal",
                            Tr("Show the seal stored under a CID (VQGetSealByCID), or store one "
                               "(VQImportSealToReg) with --import FILE or --text TEXT"));
  c->add_option("cid", seal->cid, Tr("The CID (it must hold a PFX)"))->required();
  auto* importOpt = c->add_option("--import", seal->importFile,
                                  Tr("Store the seal image in FILE (Base64-encoded for the store)"))
                        ->type_name("FILE");
  // The exclusion spares RunSeal from having to choose between two seals.
  c->add_option("--text", seal->text, Tr("Store TEXT as the seal text, as given"))
      ->type_name("TEXT")
      ->excludes(importOpt);
  c->add_option("-o,--output", seal->out, Tr("Write the stored seal text to FILE"))
      ->type_name("FILE");
  c->add_flag("--decode", seal->decode,
              Tr("With -o: Base64-decode the seal text (a stored picture)"));
  AddJson(c, seal->json);
  // c is captured by value because the variable is reassigned for the next subcommand; a reference
  // would also dangle once this function returns.
  c->callback([seal, c] { throw CLI::RuntimeError(RunSeal(*seal, c)); });

  auto pw = std::make_shared<PasswdOptions>();
  c = store->add_subcommand("passwd",
                            Tr("Change the password of a stored PFX (VQModifyPFXPassByCID)"));
  c->add_option("cid", pw->cid, Tr("The CID"))->required();
  // The two option names must differ, since both are registered on the same subcommand.
  pw->oldPassword = std::make_unique<cli::SecretOption>(c, "password", Tr("current PFX password"));
  pw->newPassword =
      std::make_unique<cli::SecretOption>(c, "new-password", Tr("new PFX password"), true);
  AddJson(c, pw->json);
  c->callback([pw] { throw CLI::RuntimeError(RunPasswd(*pw)); });
}

}  // namespace vq::app
