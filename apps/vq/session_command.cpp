// vq session: member calls as JSON lines on standard input, one control object for all of them.
#include <iostream>

#include "apps/client/request_json.h"
#include "apps/client/session_engine.h"
#include "apps/vq/commands.h"
#include "platform/common/secret.h"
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
    client::JsonRead request = client::ReadRequestJson(line);
    // Lines carry passwords and PINs: neither the line nor the parsed request outlives the call.
    WipeMemory(line.data(), line.capacity());
    if (!request.ok()) {
      answer = {{"error", request.failure.status == client::JsonReadStatus::TooDeep
                              ? client::DescribeJsonFailure("", request.failure)
                              : std::string("malformed JSON")}};
    } else {
      answer = engine->Handle(request.value);
      client::WipeJson(request.value);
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
