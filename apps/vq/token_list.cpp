/*
 * Takes one inventory from the provider and renders it twice: as JSON for the report, and, unless
 * JSON output was asked for, as indented lines on standard output. Both renderings walk modules,
 * then slots, then containers, and record errors at the level where they occurred, so one failing
 * module does not hide the others. They differ in what they leave out, so a new inventory field
 * has to be added to each of them.
 */
#include "apps/vq/token_list.h"

#include <iostream>

#include "apps/cli/report.h"
#include "platform/provider/token_inventory.h"
#include "platform/text/translation.h"

namespace vq::app {

using text::Tr;
namespace {

// The case with both keys has to be tested first, or such a container would be reported as
// "signature" alone. With neither key the result is an empty string.
std::string Usage(const provider::ContainerListing& c) {
  if (c.signature && c.exchange) return Tr("signature + exchange");
  if (c.signature) return Tr("signature");
  if (c.exchange) return Tr("exchange");
  return {};
}

nlohmann::json ToJson(const provider::Inventory& inventory) {
  // Made an array explicitly because a default json value is null: an empty inventory then gives
  // [] and not null. The two inner lists do the same.
  nlohmann::json modules = nlohmann::json::array();
  for (const auto& m : inventory.modules) {
    nlohmann::json tokens = nlohmann::json::array();
    for (const auto& t : m.tokens) {
      nlohmann::json containers = nlohmann::json::array();
      for (const auto& c : t.containers)
        containers.push_back({{"name", c.name},
                              {"ownContainer", c.ours},
                              {"signature", c.signature},
                              {"exchange", c.exchange},
                              {"certificate", c.certificate},
                              {"default", c.isDefault}});
      nlohmann::json token = {{"slot", t.slot},
                              {"slotDescription", t.slotDescription},
                              {"present", t.present},
                              {"initialised", t.initialised},
                              {"used", t.used}};
      // An empty slot keeps only the five keys above, so a reader of the JSON must test "present"
      // before the token's fields. A token that is present but not initialised still gets them
      // here, whereas Print stops at its state.
      if (t.present) {
        token["label"] = t.label;
        token["manufacturer"] = t.manufacturer;
        token["model"] = t.model;
        token["serial"] = t.serial;
        token["uri"] = t.uri;
        token["containers"] = containers;
      }
      // Stands outside the test for presence, so the error is kept even when the "containers" key
      // is left out.
      if (t.containersError) token["containersError"] = provider::StatusName(*t.containersError);
      tokens.push_back(token);
    }
    nlohmann::json module = {{"name", m.name}, {"path", m.path}, {"slots", tokens}};
    if (m.error) module["error"] = provider::StatusName(*m.error);
    modules.push_back(module);
  }
  return modules;
}

void Print(const provider::Inventory& inventory) {
  for (const auto& m : inventory.modules) {
    std::cout << Tr("module {0} ({1})", {m.path, m.name});
    if (m.error) std::cout << Tr(": cannot be used ({0})", {provider::StatusName(*m.error)});
    std::cout << "\n";
    // A module that failed has already had its error printed, so "no slots" is kept for one that
    // works and has none.
    if (!m.error && m.tokens.empty()) std::cout << "  " << Tr("no slots") << "\n";
    for (const auto& t : m.tokens) {
      std::cout << "  " << Tr("slot {0} \"{1}\": ", {std::to_string(t.slot), t.slotDescription});
      // The line was begun above without a line break; each of the three outcomes, no token, not
      // initialised or the token's details, has to end it.
      if (!t.present) {
        std::cout << Tr("no token") << "\n";
        continue;
      }
      if (!t.initialised) {
        std::cout << Tr("token not initialised") << "\n";
        continue;
      }
      std::cout << Tr("token \"{0}\" ({1}, {2}, serial {3})",
                      {t.label, t.manufacturer, t.model, t.serial})
                << (t.used ? Tr("  <- used") : "") << "\n";
      std::cout << "    uri " << t.uri << "\n";
      if (t.containersError)
        std::cout << "    "
                  << Tr("containers cannot be read ({0})",
                        {provider::StatusName(*t.containersError)})
                  << "\n";
      else if (t.containers.empty())
        std::cout << "    " << Tr("no containers") << "\n";
      // Not part of the else chain above: containers that were listed before a read error are
      // still printed after the error line.
      for (const auto& c : t.containers)
        std::cout << "    " << Tr("container \"{0}\": {1}", {c.name, Usage(c)})
                  << (c.certificate ? Tr(", certificate") : Tr(", no certificate"))
                  << (c.isDefault ? Tr("  <- default") : "") << "\n";
    }
  }
  // Comes after the modules because it concerns the provider as a whole, not one slot.
  if (inventory.providerError)
    std::cout << Tr("The provider opens no token ({0}).",
                    {provider::StatusName(*inventory.providerError)})
              << "\n";
}

}  // namespace

int RunTokenList(const std::string& providerName, bool json) {
  cli::Reporter report("token list", json);
  const provider::Inventory inventory = provider::ListTokens(providerName);
  report.Set("provider", providerName);
  report.Set("modules", ToJson(inventory));
  if (inventory.providerError)
    report.Set("providerError", provider::StatusName(*inventory.providerError));
  if (!report.json()) Print(inventory);
  // Module, container and provider errors are findings of the listing and do not change the exit
  // code; a script has to read them from the output.
  return report.Finish(cli::kExitOk);
}

}  // namespace vq::app
