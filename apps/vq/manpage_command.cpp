// vq manpage (hidden): prints the vq(1) manual page, generated from this very command tree, so
// `man vq` says what `--help` says. The build runs it to make share/man/man1/vq.1.
#include <iostream>

#include "apps/cli/manpage.h"
#include "apps/vq/commands.h"
#include "platform/text/translation.h"

namespace vq::app {

using text::Tr;
namespace {

constexpr const char* kSections = R"(.SH "EXIT STATUS"
.TP
0
The command did what was asked.
.TP
1
A member or a check failed; the message names the member, its code and what the code means.
.TP
2
The command line or its input was wrong: an unknown command or option, an unreadable file, a
file that is not a PFX, no password, or a question that nobody was there to answer.
.TP
3
You answered No when asked whether to overwrite a stored certificate, seal or token container.
.SH ENVIRONMENT
.TP
.B VQ_TOVRIN_CONFIG
The settings file (TOML); default \fI$XDG_CONFIG_HOME/vq_tovrin/config.toml\fR.
.TP
.B VQ_TOVRIN_MODULE
The module to load instead of the registered one or the one beside \fBvq\fR.
.TP
.B XDG_DATA_HOME
Per-user data live in \fI$XDG_DATA_HOME/vq_tovrin\fR (\fI~/.local/share/vq_tovrin\fR); see
FILES.
.TP
.BR LANGUAGE ", " LC_ALL ", " LC_MESSAGES ", " LANG
The language of every text (help, prompts, questions, outcomes), as gettext chooses it; English
when none is set. Chinese (\fBzh_CN\fR) is provided.
.SH FILES
What VQ_Tovrin keeps for each user, under \fI~/.local/share/vq_tovrin/\fR (the settings can move
the first two):
.TP
.I registry.db
The registry with the credential store: the stored PFX records (each still under its
password) and seals, and the module's registration (setting \fBregistry.path\fR).
.TP
.I token/
The soft token (SoftHSM2) with its keys and certificates (setting \fBtoken.directory\fR).
.TP
.I bridge.token
The local web bridge's access token.
.TP
.I bridge-origins.json
The web origins that you allowed or refused.
.TP
.I demo/
What \fBvq demo\fR made: a CA, a signer certificate, its PFX, the PFX's password in
\fIpassword.txt\fR (readable by you alone), a seal picture and signatures.
.PP
\fBvq reset\fR removes all of these (after asking; \fB\-\-yes\fR without asking,
\fB\-\-keep\-store\fR keeps the store). Uninstalling the package does not remove them: run
\fBvq reset\fR first, as each user. The settings file
\fI~/.config/vq_tovrin/config.toml\fR is yours and is kept.
.SH SECURITY
Passwords and PINs are never taken from the command line of the friendly commands: they are
asked for on the terminal without echo, or read from the first line of a file
(\fB\-\-password\-file\fR, \fB\-\-pin\-file\fR) or of an open descriptor (\fB\-\-password\-fd\fR,
\fB\-\-pin\-fd\fR). Arguments of \fBvq call\fR are visible to other users; use \fBvq session\fR to
pass secrets from a script.
.SH "SEE ALSO"
\fBopenssl\fR(1), \fBsofthsm2\-util\fR(1), \fBpkcs11\-tool\fR(1); the member reference
\fImembers.md\fR and the settings \fIsettings.md\fR in the package documentation.
)";

}  // namespace

void AddManpageCommand(CLI::App& app) {
  CLI::App* man = app.add_subcommand("manpage", Tr("Print the vq(1) manual page (roff)"));
  man->group("");  // hidden: a build step, not a user command
  CLI::App* root = &app;
  man->callback([root] {
    std::cout << cli::ManPage(*root, VQ_PRODUCT_VERSION, kSections);
    throw CLI::RuntimeError(0);
  });
}

}  // namespace vq::app
