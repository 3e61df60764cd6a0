#include "apps/cli/command_line.h"

#include <iostream>
#include <string_view>

#include "apps/cli/report.h"
#include "platform/text/translation.h"

namespace vq::cli {
namespace {

using text::Tr;

// CLI11 prints group names as they are; the headings it shares with us are replaced whole.
class TranslatedFormatter : public CLI::Formatter {
 public:
  std::string make_help(const CLI::App* app, std::string name,
                        CLI::AppFormatMode mode) const override {
    std::string out = CLI::Formatter::make_help(app, std::move(name), mode);
    for (const auto& [english, translated] :
         {std::pair<std::string, std::string>{"\nOptions:\n", Tr("Options")},
          {"\nSubcommands:\n", Tr("Subcommands")}}) {
      const std::string to = "\n" + translated + ":\n";
      for (auto at = out.find(english); at != std::string::npos; at = out.find(english, at))
        out.replace(at, english.size(), to), at += to.size();
    }
    return out;
  }
};

// CLI11's message names what was wrong in its own words; ours says the kind of error first.
std::string Describe(const CLI::ParseError& e) {
  const std::string name = e.get_name();
  if (name == "ExtrasError") return Tr("unexpected argument: {0}", {e.what()});
  if (name == "RequiredError") return Tr("missing argument: {0}", {e.what()});
  if (name == "ArgumentMismatch") return Tr("wrong number of values: {0}", {e.what()});
  if (name == "ConversionError" || name == "ValidationError")
    return Tr("invalid value: {0}", {e.what()});
  if (name == "ExcludesError") return Tr("options that exclude each other: {0}", {e.what()});
  if (name == "RequiresError") return Tr("an option needs another: {0}", {e.what()});
  return Tr("wrong command line: {0}", {e.what()});
}

}  // namespace

void UseTranslatedCommandLine(CLI::App& app) {
  auto f = std::make_shared<TranslatedFormatter>();
  f->label("Usage", Tr("Usage"));
  f->label("OPTIONS", Tr("OPTIONS"));
  f->label("SUBCOMMAND", Tr("SUBCOMMAND"));
  f->label("SUBCOMMANDS", Tr("SUBCOMMANDS"));
  f->label("Positionals", Tr("Positionals"));
  f->label("REQUIRED", Tr("REQUIRED"));
  f->label("Env", Tr("Env"));
  f->label("Needs", Tr("Needs"));
  f->label("Excludes", Tr("Excludes"));
  app.formatter(f);
  app.set_help_flag("-h,--help", Tr("Print this help message and exit"));
}

int ExitOfParse(const CLI::App& app, const CLI::ParseError& e) {
  const std::string name = e.get_name();
  if (name == "RuntimeError" || name == "CallForHelp" || name == "CallForAllHelp" ||
      name == "CallForVersion" || e.get_exit_code() == 0)
    return app.exit(e);
  std::cout.flush();
  std::cerr << "vq: " << Describe(e) << "\n"
            << Tr("Run `vq --help` (or `vq COMMAND --help`) to see how to call it.") << "\n";
  return kExitUsage;
}

}  // namespace vq::cli
