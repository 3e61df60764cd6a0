// vq session: member calls as JSON lines on standard input, one control object for all of them.
#include <iostream>

#include "apps/client/session_engine.h"
#include "apps/vq/commands.h"
#include "platform/text/translation.h"

namespace vq::app {

using text::Tr;
namespace {

int RunSession() {
  std::string error;
  auto engine = client::SessionEngine::Open(&error);
  if (!engine) {
    std::cerr << "vq session: " << error << "\n";
    return 1;
  }
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    nlohmann::json answer;
    nlohmann::json request = nlohmann::json::parse(line, nullptr, false);
    if (request.is_discarded()) {
      answer = {{"error", "malformed JSON"}};
    } else {
      answer = engine->Handle(request);
    }
    std::cout << answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << std::endl;
  }
  return 0;
}

}  // namespace

void AddSessionCommand(CLI::App& app) {
  CLI::App* session =
      app.add_subcommand("session", Tr("Read {\"member\": NAME, \"args\": [...]} lines on standard "
                                       "input and answer each with one "
                                       "JSON line, all on one control object"));
  session->callback([] { throw CLI::RuntimeError(RunSession()); });
}

}  // namespace vq::app
