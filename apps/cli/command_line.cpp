#include "apps/cli/command_line.h"

#include <iostream>
#include <regex>
#include <string_view>
#include <vector>

#include "apps/cli/report.h"
#include "platform/text/translation.h"

namespace vq::cli {
namespace {

using text::Tr;
using text::TrNoop;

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

// CLI11's messages, English only, with the names and values they carry taken apart and put into
// the same message of the catalogues (so English reads as CLI11 writes it). A message of no known
// shape is shown as it came.
std::string Cli11Words(const std::string& what) {
  struct Shape {
    std::regex pattern;
    const char* english;
  };
  static const std::vector<Shape> kShapes = [] {
    std::vector<Shape> shapes;
    auto add = [&](const char* re, const char* english) {
      shapes.push_back({std::regex(re), english});
    };
    add("^(.+) is required$", TrNoop("{0} is required"));
    add("^(.+): ([0-9]+) required (.+) missing$", TrNoop("{0}: {1} required {2} missing"));
    add("^(.+) excludes (.+)$", TrNoop("{0} excludes {1}"));
    add("^(.+) requires (.+)$", TrNoop("{0} requires {1}"));
    add("^The following argument was not expected: (.+)$",
        TrNoop("The following argument was not expected: {0}"));
    add("^The following arguments were not expected: (.+)$",
        TrNoop("The following arguments were not expected: {0}"));
    add("^(.+): Value (.+) not in range (.+) to (.+)$",
        TrNoop("{0}: Value {1} not in range {2} to {3}"));
    add("^(.+): (.*) not in (\\{.*\\})$", TrNoop("{0}: {1} not in {2}"));
    add("^Could not convert: (.+) = (.*)$", TrNoop("Could not convert: {0} = {1}"));
    add("^(.+): Expected exactly ([0-9]+) arguments to (.+), got ([0-9]+)$",
        TrNoop("{0}: Expected exactly {1} arguments to {2}, got {3}"));
    return shapes;
  }();
  std::smatch m;
  for (const Shape& shape : kShapes) {
    if (!std::regex_match(what, m, shape.pattern)) continue;
    std::vector<std::string> parts;
    for (std::size_t i = 1; i < m.size() && i <= 4; ++i) parts.push_back(m[i].str());
    parts.resize(4);
    return text::FillPlaceholders(Tr(shape.english), {parts[0], parts[1], parts[2], parts[3]});
  }
  return what;
}

// The deepest command that was named on the command line.
const CLI::App* LastCommand(const CLI::App& app) {
  const CLI::App* at = &app;
  for (;;) {
    auto named = at->get_subcommands([](const CLI::App* sub) { return sub->parsed(); });
    if (named.empty()) return at;
    at = named.front();
  }
}

// CLI11's message names what was wrong in its own words; ours says the kind of error first.
std::string Describe(const CLI::App& app, const CLI::ParseError& e) {
  const std::string name = e.get_name();
  const std::string what = Cli11Words(e.what());
  if (name == "RequiredError" && std::string_view(e.what()) == "A subcommand is required") {
    // A word that names no command of its parent: said as such, not as a missing one.
    const CLI::App* last = LastCommand(app);
    for (const std::string& word : last->remaining())
      if (!word.empty() && word[0] != '-') return Tr("unknown command: {0}", {word});
    return Tr("no command given");
  }
  if (name == "ExtrasError") return Tr("unexpected argument: {0}", {what});
  if (name == "RequiredError") return Tr("missing argument: {0}", {what});
  if (name == "ArgumentMismatch") return Tr("wrong number of values: {0}", {what});
  if (name == "ConversionError" || name == "ValidationError")
    return Tr("invalid value: {0}", {what});
  if (name == "ExcludesError") return Tr("options that exclude each other: {0}", {what});
  if (name == "RequiresError") return Tr("an option needs another: {0}", {what});
  return Tr("wrong command line: {0}", {what});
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
  std::cerr << "vq: " << Describe(app, e) << "\n"
            << Tr("Run `vq --help` (or `vq COMMAND --help`) to see how to call it.") << "\n";
  return kExitUsage;
}

}  // namespace vq::cli
