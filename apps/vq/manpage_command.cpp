// vq manpage (hidden): prints the vq(1) manual page, generated from this very command tree, so
// `man vq` says what `--help` says. The build runs it to make share/man/man1/vq.1.
#include <iostream>

#include "apps/cli/manpage.h"
#include "apps/vq/commands.h"
#include "platform/text/translation.h"

namespace vq::app {

using text::Tr;
namespace {

// The sections after the commands, each one text of the catalogues (roff and all), so that a
// page in another language is made the same way as the English one.
std::string Sections() {
  std::string out;
  // Adjacent literals join into a single argument of Tr, so the section is translated as a whole.
  // In the result a request such as .TP counts only at the start of a line: without the \n before
  // it, roff would print it as text. A \n inside a sentence merely ends an input line, since roff
  // fills the lines again.
  out +=
      Tr(".SH \"EXIT STATUS\"\n"
         ".TP\n"
         "0\n"
         "The command did what was asked.\n"
         ".TP\n"
         "1\n"
         "A member or a check failed; the message names the member, its code and what the code "
         "means.\n"
         ".TP\n"
         "2\n"
         "The command line or its input was wrong: an unknown command or option, an unreadable "
         "file, a\n"
         "file that is not a PFX, no password, or a question that nobody was there to answer.\n"
         ".TP\n"
         "3\n"
         "You answered No when asked whether to overwrite a stored certificate, seal or token "
         "container.\n");
  // .BR sets its arguments in bold and roman by turns, so the variable names come out bold and the
  // commas roman; the quotes keep the space after each comma within its argument. The backslash of
  // \\fI is doubled for C++, so that roff receives \fI.
  out +=
      Tr(".SH ENVIRONMENT\n"
         ".TP\n"
         ".B VQ_TOVRIN_CONFIG\n"
         "The settings file (TOML); default \\fI$XDG_CONFIG_HOME/vq_tovrin/config.toml\\fR.\n"
         ".TP\n"
         ".B VQ_TOVRIN_MODULE\n"
         "The module to load instead of the registered one or the one beside \\fBvq\\fR.\n"
         ".TP\n"
         ".B XDG_DATA_HOME\n"
         "Per-user data live in \\fI$XDG_DATA_HOME/vq_tovrin\\fR "
         "(\\fI~/.local/share/vq_tovrin\\fR); see\n"
         "FILES.\n"
         ".TP\n"
         ".BR LANGUAGE \", \" LC_ALL \", \" LC_MESSAGES \", \" LANG\n"
         "The language of every text (help, prompts, questions, outcomes), as gettext chooses it; "
         "English\n"
         "when none is set. Chinese (\\fBzh_CN\\fR) is provided.\n");
  // These five entries are the ones RunReset collects: registry.db, token, bridge.token,
  // bridge-origins.json and demo. A new kind of stored data needs an entry in both places, or the
  // page and the command part ways. The settings registry.path and token.directory move the first
  // two, and RunReset leaves them alone once they lie outside the data folder.
  out += Tr(
      ".SH FILES\n"
      "What VQ_Tovrin keeps for each user, under \\fI~/.local/share/vq_tovrin/\\fR (the settings "
      "can move\n"
      "the first two):\n"
      ".TP\n"
      ".I registry.db\n"
      "The registry with the credential store: the stored PFX records (each still under its\n"
      "password) and seals, and the module's registration (setting \\fBregistry.path\\fR).\n"
      ".TP\n"
      ".I token/\n"
      "The soft token (SoftHSM2) with its keys and certificates (setting "
      "\\fBtoken.directory\\fR).\n"
      ".TP\n"
      ".I bridge.token\n"
      "The local web bridge's access token.\n"
      ".TP\n"
      ".I bridge-origins.json\n"
      "The web origins that you allowed or refused.\n"
      ".TP\n"
      ".I demo/\n"
      "What \\fBvq demo\\fR made: a CA, a signer certificate, its PFX, the PFX's password in\n"
      "\\fIpassword.txt\\fR (readable by you alone), a seal picture and signatures.\n"
      ".PP\n"
      "\\fBvq reset\\fR removes all of these (after asking; \\fB\\-\\-yes\\fR without asking,\n"
      "\\fB\\-\\-keep\\-store\\fR keeps the store). Stop the bridge first\n"
      "(\\fBsystemctl \\-\\-user stop vq\\-bridge.socket vq\\-bridge\\fR), so that it does not "
      "write\n"
      "them again.\n"
      ".PP\n"
      "Removing the package (\\fBapt purge vq\\-tovrin\\fR) removes the program, the module, the\n"
      "bridge's units and this page, but not what each user keeps: run \\fBvq reset \\-\\-yes\\fR "
      "first,\n"
      "as each user. The settings file \\fI~/.config/vq_tovrin/config.toml\\fR and the personal\n"
      "certificate store (the browsers' NSS database \\fI~/.pki/nssdb\\fR) are yours and are "
      "kept.\n");
  // \- gives a plain minus sign, where a bare - may be set as a hyphen; an option copied from the
  // page then still works in a shell.
  out +=
      Tr(".SH SECURITY\n"
         "Passwords and PINs are never taken from the command line of the friendly commands: they "
         "are\n"
         "asked for on the terminal without echo, or read from the first line of a file\n"
         "(\\fB\\-\\-password\\-file\\fR, \\fB\\-\\-pin\\-file\\fR) or of an open descriptor "
         "(\\fB\\-\\-password\\-fd\\fR,\n"
         "\\fB\\-\\-pin\\-fd\\fR). Arguments of \\fBvq call\\fR are visible to other users; use "
         "\\fBvq session\\fR to\n"
         "pass secrets from a script.\n");
  out +=
      Tr(".SH \"SEE ALSO\"\n"
         "\\fBopenssl\\fR(1), \\fBsofthsm2\\-util\\fR(1), \\fBpkcs11\\-tool\\fR(1); the member "
         "reference\n"
         "\\fImembers.md\\fR and the settings \\fIsettings.md\\fR in the package documentation.\n");
  return out;
}

}  // namespace

void AddManpageCommand(CLI::App& app) {
  CLI::App* man = app.add_subcommand("manpage", Tr("Print the vq(1) manual page (roff)"));
  man->group("");  // hidden: a build step, not a user command
  CLI::App* root = &app;
  // The page is made when parse runs this callback, not at registration, because further commands
  // are added to the tree after this one. It covers them all because main adds every command when
  // the first argument is manpage.
  man->callback([root] {
    std::cout << cli::ManPage(*root, VQ_PRODUCT_VERSION, Sections());
    // RuntimeError is a CLI::ParseError, so main catches it and hands it to ExitOfParse. This is
    // how a callback ends vq with an exit code of its choice, here 0.
    throw CLI::RuntimeError(0);
  });
}

}  // namespace vq::app
