/*
 * Turns a CLI11 command tree into one roff page. ManPage writes the heading, NAME, SYNOPSIS and
 * command list, then hands the root and each visible subcommand to Describe, which recurses depth
 * first and lengthens the command path on the way down. Descriptions go through RoffEscape before
 * roff markup is put around them, so the markup itself stays active. When the texts are Chinese,
 * ChineseLayout reworks the finished page as a last pass.
 */
#include "apps/cli/manpage.h"

#include <sstream>

#include "platform/text/translation.h"

namespace vq::cli {

using text::Tr;
namespace {

// The filter overload looks at the declared subcommands; without a filter CLI11 would return only
// those parsed from a command line.
std::vector<const CLI::App*> Visible(const CLI::App& app) {
  return app.get_subcommands([](const CLI::App* sub) { return !sub->get_group().empty(); });
}

std::string OptionTerm(const CLI::Option& opt) {
  std::string term;
  for (const std::string& s : opt.get_snames()) term += (term.empty() ? "" : ", ") + ("\\-" + s);
  for (const std::string& l : opt.get_lnames())
    term += (term.empty() ? "" : ", ") + ("\\-\\-" + RoffEscape(l));
  // A flag takes no value, so its maximum is 0 and no placeholder follows: "--json" stays alone,
  // while "--password-file" of type FILE gets an italic FILE after it.
  if (opt.get_expected_max() > 0) {
    std::string type = opt.get_type_name();
    if (type.empty()) type = "VALUE";
    term += " \\fI" + RoffEscape(type) + "\\fR";
  }
  return term;
}

std::string Synopsis(const CLI::App& app, const std::string& path) {
  std::string s = "\\fB" + RoffEscape(path) + "\\fR";
  bool hasFlags = false;
  // Flags are looked for in a pass of their own, so that the single OPTIONS marker comes before
  // the positionals whatever the order of declaration.
  for (const CLI::Option* opt : app.get_options()) {
    if (opt->get_positional()) continue;
    hasFlags = true;
  }
  if (hasFlags) s += " [\\fI" + RoffEscape(Tr("OPTIONS")) + "\\fR]";
  for (const CLI::Option* opt : app.get_options()) {
    if (!opt->get_positional()) continue;
    std::string name = RoffEscape(opt->get_name(true));
    s += opt->get_required() ? " \\fI" + name + "\\fR" : " [\\fI" + name + "\\fR]";
    // The dots stand outside the brackets, so an optional repeatable argument reads "[name]...".
    if (opt->get_items_expected_max() > 1) s += "...";
  }
  if (!Visible(app).empty()) s += " \\fI" + RoffEscape(Tr("COMMAND")) + "\\fR";
  return s;
}

void Describe(std::ostringstream& out, const CLI::App& app, const std::string& path, bool top) {
  if (!top) {
    out << ".SS \"" << RoffEscape(path) << "\"\n"
        << Synopsis(app, path) << "\n.PP\n"
        << RoffEscape(app.get_description()) << "\n";
  }
  for (const CLI::Option* opt : app.get_options()) {
    // Only an option whose single long name is one of these is skipped; an extra long name would
    // bring it back into the page.
    if (opt->get_lnames().size() == 1 &&
        (opt->get_lnames()[0] == "help" || opt->get_lnames()[0] == "help-all"))
      continue;
    if (opt->get_positional()) {
      out << ".TP\n\\fI" << RoffEscape(opt->get_name(true)) << "\\fR\n"
          << RoffEscape(opt->get_description()) << "\n";
    } else {
      std::string text = opt->get_description();
      // The default is joined on before escaping, so a backslash or hyphen in it is escaped along
      // with the description.
      if (!opt->get_default_str().empty()) text += Tr(" (default: {0})", {opt->get_default_str()});
      out << ".TP\n" << OptionTerm(*opt) << "\n" << RoffEscape(text) << "\n";
    }
  }
  if (!app.get_footer().empty()) out << ".PP\n" << RoffEscape(app.get_footer()) << "\n";
  // ManPage starts the walk below the root itself, under a later heading. Recursing here too would
  // print each subcommand twice, first under OPTIONS.
  if (top) return;
  for (const CLI::App* sub : Visible(app)) Describe(out, *sub, path + " " + sub->get_name(), false);
}

// Chinese has no spaces to break or stretch lines at: the page is set ragged-right, and a line
// may break after a Chinese punctuation mark.
// The NAME line stays as it is, for whatis.
std::string ChineseLayout(const std::string& page) {
  static const char* const kMarks[] = {"，", "。", "；", "：", "、", "）"};
  std::string out;
  std::istringstream lines(page);
  bool nameLine = false;
  for (std::string line; std::getline(lines, line);) {
    // Lines starting with a dot are roff requests and must stay as they are; a break escape
    // belongs in running text only.
    if (!line.empty() && line[0] != '.' && !nameLine) {
      for (const char* mark : kMarks) {
        const std::string m(mark), with = m + "\\:";
        // The search resumes behind the inserted escape. Resuming at the mark itself would find it
        // again and never end.
        for (auto at = line.find(m); at != std::string::npos; at = line.find(m, at + with.size()))
          line.replace(at, m.size(), with);
      }
    }
    // Set after the current line was handled, so it protects just the one line that follows the
    // NAME heading.
    nameLine = line.rfind(".SH ", 0) == 0 && line.find(Tr("NAME")) != std::string::npos;
    out += line + "\n";
    if (line.rfind(".TH ", 0) == 0) out += ".ad l\n";
  }
  return out;
}

}  // namespace

std::string RoffEscape(const std::string& text) {
  std::string out;
  // The start of the text counts as the start of a line, since callers often put it there; each
  // newline sets the state again.
  bool lineStart = true;
  for (char c : text) {
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else if (lineStart && (c == '.' || c == '\'')) {
      // A zero-width escape keeps the dot or quote from being first on the line, where roff would
      // take the text for a request and not print it.
      out += "\\&";
      out += c;
    } else {
      out += c;
    }
    lineStart = c == '\n';
  }
  return out;
}

std::string ManPage(const CLI::App& app, const std::string& version, const std::string& extra) {
  std::ostringstream out;
  // The program's own name, not the path it was started by.
  const std::string name = "vq";
  std::string summary = app.get_description();
  // "vq - a test" loses 2 + 3 characters and becomes "a test"; otherwise the NAME line would show
  // the program name twice.
  if (summary.rfind(name + " - ", 0) == 0) summary.erase(0, name.size() + 3);
  // The headings in the language of the texts, like the rest of the page.
  out << ".TH " << RoffEscape(name) << R"( 1 "" "VQ_Tovrin )" << RoffEscape(version) << "\" \""
      << RoffEscape(Tr("User Commands")) << "\"\n"
      << ".SH " << Tr("NAME") << "\n"
      << RoffEscape(name) << " \\- " << RoffEscape(summary) << "\n"
      << ".SH " << Tr("SYNOPSIS") << "\n"
      << Synopsis(app, name) << " [\\fI" << RoffEscape(Tr("ARGS")) << "\\fR]\n"
      << ".SH " << Tr("COMMANDS") << "\n";
  for (const CLI::App* sub : Visible(app)) {
    out << ".TP\n\\fB" << RoffEscape(sub->get_name()) << "\\fR\n"
        << RoffEscape(sub->get_description()) << "\n";
  }
  out << ".SH " << Tr("OPTIONS") << "\n";
  Describe(out, app, name, true);
  out << ".SH \"" << Tr("COMMANDS IN DETAIL") << "\"\n";
  for (const CLI::App* sub : Visible(app)) Describe(out, *sub, name + " " + sub->get_name(), false);
  // Goes in unescaped, so it must already be valid roff and end with its own newline.
  out << extra;
  if (!text::ChineseTexts()) return out.str();
  return ChineseLayout(out.str());
}

}  // namespace vq::cli
