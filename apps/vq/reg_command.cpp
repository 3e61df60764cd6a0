// vq reg export [KEY]: the registry, or the subtree at KEY, in the registry editor's text form.
#include <iostream>

#include "apps/vq/commands.h"
#include "platform/registry/reg_export.h"
#include "platform/text/translation.h"

namespace vq::app {

using text::Tr;
namespace {

// Writes registry text to standard output for one key or for everything, and reports failures on
// standard error. AddRegCommand puts export under reg and keeps the key in a shared string, which
// the parser fills before the callback passes it to RunExport; the return value, 0 or 1, becomes
// the exit code.
int RunExport(const std::string& key) {
  auto text = registry::ExportText(key);
  if (!text) {
    const registry::Status st = text.status();
    // A malformed name is reported like a missing key, since either way KEY is what the user has
    // to change; other statuses point at the database file instead.
    if (st == registry::Status::NotFound || st == registry::Status::InvalidName) {
      std::cerr << "vq reg export: " << Tr("no such key: {0}", {key}) << "\n";
    } else {
      std::cerr << "vq reg export: "
                << Tr("the registry {0} cannot be read", {registry::DatabasePath()}) << "\n";
    }
    return 1;
  }
  std::cout << *text << std::flush;
  return 0;
}

}  // namespace

void AddRegCommand(CLI::App& app) {
  CLI::App* reg = app.add_subcommand("reg", Tr("Look into the registry the component keeps"));
  reg->require_subcommand(1);
  auto key = std::make_shared<std::string>();
  CLI::App* exp = reg->add_subcommand(
      "export",
      Tr("Print the registry, or the key KEY and everything below it, as the Windows registry "
         "editor exports it (texts in UTF-8)"));
  exp->add_option("key", *key,
                  Tr("A hive (HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, or HKCR, "
                     "HKCU, HKLM) and a key path below it, e.g. HKEY_CLASSES_ROOT\\CLSID; "
                     "default: everything"));
  exp->callback([key] { throw CLI::RuntimeError(RunExport(*key)); });
}

}  // namespace vq::app
