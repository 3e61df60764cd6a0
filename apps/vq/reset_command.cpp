// vq reset: removes what the component keeps for this user, so that an uninstall leaves nothing
// behind. Only what lies in the data folder is removed; a store or token that the settings put
// elsewhere is named and left alone, since such a place may hold more than ours.
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "apps/cli/report.h"
#include "apps/vq/commands.h"
#include "platform/console/secret_input.h"
#include "platform/settings/settings.h"
#include "platform/text/translation.h"

namespace vq::app {
namespace {

namespace fs = std::filesystem;
using text::Tr;

// Deletes a user's data in four steps: collect what exists, show it, ask, remove. RunReset passes
// the candidates through its add lambda, which uses Inside and Exists to put each on the list to
// remove or the list to keep, or to drop it. Nothing is deleted before ReadYes or --yes has
// agreed. The reporter gathers the lists, notes and outcome, and its result becomes the exit code.
struct ResetOptions {
  bool yes = false;
  bool keepStore = false;
  bool json = false;
};

// An Item is made only with at least one path that existed when it was collected, which the uses
// of paths[0] rely on.
struct Item {
  std::string what;
  std::vector<fs::path> paths;  // the first names the item; the rest go with it (SQLite's files)
};

// Compares whole path components by name, without looking at the disk. For the folder /d/vq,
// /d/vq/token is inside, while /d/vqx and /d/vq/../x are not. The folder itself does not count
// either, or a setting that points at it would have everything in it removed as one item.
bool Inside(const fs::path& path, const fs::path& folder) {
  const fs::path p = path.lexically_normal();
  const fs::path f = folder.lexically_normal();
  auto [fEnd, pIt] = std::mismatch(f.begin(), f.end(), p.begin(), p.end());
  return fEnd == f.end() && pIt != p.end();
}

bool Exists(const fs::path& p) {
  // symlink_status looks at the link, not at its target, so a dangling link still counts as
  // present. A path that cannot be examined counts as absent.
  std::error_code ec;
  return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

bool ReadYes(const std::string& question) {
  std::cout.flush();
  std::cerr << question << " " << Tr("[y/N]") << " " << std::flush;
  std::string line;
  // End of input means no, as do an empty line and any answer not listed below.
  if (!std::getline(std::cin, line)) return false;
  return line == "y" || line == "Y" || line == "yes" || line == Tr("y") || line == Tr("yes");
}

int RunReset(const ResetOptions& o) {
  cli::Reporter report("reset", o.json);
  const fs::path data = settings::DataDirectory();
  const auto& s = settings::Current();
  const fs::path registry = s.String("registry.path").value_or((data / "registry.db").string());
  const fs::path token = s.String("token.directory").value_or((data / "token").string());

  std::vector<Item> items;
  std::vector<fs::path> kept;
  auto add = [&](std::string what, std::vector<fs::path> paths) {
    // The first path decides for its whole group. One that lies outside and does not exist is
    // dropped without a note.
    if (!Inside(paths.front(), data)) {
      if (Exists(paths.front())) kept.push_back(paths.front());
      return;
    }
    // If the first path is gone but a companion remains, the companion names the item: without
    // registry.db the list shows registry.db-wal.
    std::vector<fs::path> present;
    for (const auto& p : paths)
      if (Exists(p)) present.push_back(p);
    if (!present.empty()) items.push_back({std::move(what), std::move(present)});
  };
  if (!o.keepStore) {
    fs::path wal = registry, shm = registry, journal = registry;
    // += appends to a path without a separator, so registry.db gives registry.db-wal; the /
    // operator would name a file below it.
    wal += "-wal", shm += "-shm", journal += "-journal";
    add(Tr("the credential store (stored PFX and seal records, the registration)"),
        {registry, wal, shm, journal});
  }
  add(Tr("the soft token (its keys, certificates and PIN)"), {token});
  add(Tr("the bridge's access token"), {data / "bridge.token"});
  add(Tr("the bridge's decisions about web origins"), {data / "bridge-origins.json"});
  add(Tr("the demo files (CA, PFX, password file, signatures)"), {data / "demo"});

  nlohmann::json list = nlohmann::json::array();
  for (const auto& item : items) list.push_back({{"what", item.what}, {"path", item.paths[0]}});
  report.Set("remove", list);
  nlohmann::json keptList = nlohmann::json::array();
  for (const auto& p : kept) keptList.push_back(p.string());
  report.Set("kept", keptList);
  for (const auto& p : kept)
    report.Note(Tr("kept (the settings put it outside the data folder; remove it yourself): {0}",
                   {p.string()}));

  // This ends the run before the question, so having nothing to remove is a success even without
  // --yes or a terminal.
  if (items.empty()) {
    report.Note(Tr("Nothing to remove: {0} holds no data of VQ_Tovrin.", {data.string()}));
    return report.Finish(cli::kExitOk);
  }
  if (!o.json) {
    std::cerr << Tr("This removes the data of VQ_Tovrin that {0} holds for you:", {data.string()})
              << "\n";
    for (const auto& item : items)
      std::cerr << "  " << item.what << ": " << item.paths[0].string() << "\n";
  }
  if (!o.yes) {
    // With --json the question is not asked even on a terminal, so --json needs --yes once there
    // is something to remove.
    if (o.json || !console::StandardInputIsTerminal())
      return report.Fail(cli::kExitUsage,
                         Tr("no one to answer the question: run `vq reset --yes` to remove "
                            "without asking"));
    if (!ReadYes(Tr("Remove them? This cannot be undone."))) {
      report.Note(Tr("Nothing was removed."));
      report.Set("removed", false);
      return report.Finish(cli::kExitDeclined);
    }
  }

  int failures = 0;
  for (const auto& item : items)
    for (const auto& p : item.paths) {
      std::error_code ec;
      // A failure is counted and the loop goes on, so one stubborn path does not hold back the
      // rest. A path that has vanished since it was collected is no error to remove_all.
      fs::remove_all(p, ec);
      if (ec) {
        ++failures;
        report.Note(Tr("cannot remove {0}: {1}", {p.string(), ec.message()}));
      }
    }
  std::error_code ec;
  // The folder goes only when it is empty; a store kept by --keep-store, for one, holds it in
  // place. A failure here is not counted.
  if (fs::is_empty(data, ec) && !ec) fs::remove(data, ec);
  report.Set("removed", failures == 0);
  if (failures != 0) return report.Fail(cli::kExitFailed, Tr("some files could not be removed"));
  report.Note(
      Tr("Removed. The settings file, if any, stays: {0}", {settings::ConfigFilePath().string()}));
  return report.Finish(cli::kExitOk);
}

}  // namespace

void AddResetCommand(CLI::App& app) {
  auto o = std::make_shared<ResetOptions>();
  CLI::App* reset = app.add_subcommand(
      "reset", Tr("Remove this user's data of VQ_Tovrin: the credential store, the soft token, the "
                  "bridge's access token and origin decisions, and the demo files (asks first)"));
  reset->add_flag("-y,--yes", o->yes, Tr("Remove without asking"));
  reset->add_flag("--keep-store", o->keepStore,
                  Tr("Keep the credential store (its PFX and seal records)"));
  reset->add_flag("--json", o->json, Tr("Print one JSON object with what was removed"));
  reset->footer(
      Tr("Stop the bridge first (systemctl --user stop vq-bridge.socket vq-bridge) so that it does "
         "not "
         "write its files again. The settings file and the personal certificate store "
         "(the browsers' NSS database) are never touched."));
  reset->callback([o] { throw CLI::RuntimeError(RunReset(*o)); });
}

}  // namespace vq::app
