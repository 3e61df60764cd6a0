#include "apps/vq/token_list.h"

#include <iostream>

#include "apps/cli/report.h"
#include "platform/provider/token_inventory.h"

namespace vq::app {
namespace {

std::string Usage(const provider::ContainerListing& c) {
  std::string out;
  if (c.signature) out += "signature";
  if (c.exchange) out += out.empty() ? "exchange" : " + exchange";
  return out;
}

nlohmann::json ToJson(const provider::Inventory& inventory) {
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
      if (t.present) {
        token["label"] = t.label;
        token["manufacturer"] = t.manufacturer;
        token["model"] = t.model;
        token["serial"] = t.serial;
        token["uri"] = t.uri;
        token["containers"] = containers;
      }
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
    std::cout << "module " << m.path << " (" << m.name << ")";
    if (m.error) std::cout << ": cannot be used (" << provider::StatusName(*m.error) << ")";
    std::cout << "\n";
    if (!m.error && m.tokens.empty()) std::cout << "  no slots\n";
    for (const auto& t : m.tokens) {
      std::cout << "  slot " << t.slot << " \"" << t.slotDescription << "\": ";
      if (!t.present) {
        std::cout << "no token\n";
        continue;
      }
      if (!t.initialised) {
        std::cout << "token not initialised\n";
        continue;
      }
      std::cout << "token \"" << t.label << "\" (" << t.manufacturer << ", " << t.model
                << ", serial " << t.serial << ")" << (t.used ? "  <- used" : "") << "\n";
      std::cout << "    uri " << t.uri << "\n";
      if (t.containersError)
        std::cout << "    containers cannot be read (" << provider::StatusName(*t.containersError)
                  << ")\n";
      else if (t.containers.empty())
        std::cout << "    no containers\n";
      for (const auto& c : t.containers)
        std::cout << "    container \"" << c.name << "\": " << Usage(c)
                  << (c.certificate ? ", certificate" : ", no certificate")
                  << (c.isDefault ? "  <- default" : "") << "\n";
    }
  }
  if (inventory.providerError)
    std::cout << "The provider opens no token (" << provider::StatusName(*inventory.providerError)
              << ").\n";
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
  return report.Finish(cli::kExitOk);
}

}  // namespace vq::app
