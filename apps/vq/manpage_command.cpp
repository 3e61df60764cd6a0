// vq manpage (hidden): prints the vq(1) manual page, generated from this very command tree, so
// `man vq` says what `--help` says. The build runs it to make share/man/man1/vq.1.
#include <iostream>

#include "apps/cli/manpage.h"
#include "apps/vq/commands.h"

namespace vq::app {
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
The command line or its input was wrong (an unknown member, an unreadable file, no password).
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
Per-user data (registry database, soft token, demo files) live in \fI$XDG_DATA_HOME/vq_tovrin\fR
(\fI~/.local/share/vq_tovrin\fR).
.TP
.BR LANGUAGE ", " LC_ALL ", " LC_MESSAGES ", " LANG
Outcomes are told in Chinese when the first of these that is set begins with "zh".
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
  CLI::App* man = app.add_subcommand("manpage", "Print the vq(1) manual page (roff)");
  man->group("");  // hidden: a build step, not a user command
  CLI::App* root = &app;
  man->callback([root] {
    std::cout << cli::ManPage(*root, VQ_PRODUCT_VERSION, kSections);
    throw CLI::RuntimeError(0);
  });
}

}  // namespace vq::app
