// Fuzzes the bridge's request handler with requests of any shape: the first line is the method,
// the second the path, then "Name: value" header lines up to an empty line, then the body.
// Whatever arrives is answered exactly once with a status the surface knows and, where the answer
// is JSON, with a body that parses; members run only on the fake control object.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "apps/bridge/bridge_service.h"
#include "apps/bridge/testing/fake_engine.h"

namespace {

using namespace vq;

struct World {
  std::shared_ptr<bridge::testing::EngineLog> engines =
      std::make_shared<bridge::testing::EngineLog>();
  bridge::SessionRegistry sessions{bridge::testing::FakeEngineFactory(engines), 4,
                                   std::chrono::seconds(60)};
  bridge::OriginPolicy origins{
      27460,
      {"https://sign.example"},
      bridge::OriginDecisions("/nonexistent/origins.json"),
      [](const std::string&) { return dialog::Answer::NoAnswer; },
      nullptr,
      bridge::QuestionTiming{std::chrono::milliseconds(50), std::chrono::seconds(0)}};
  bridge::BridgeService service{27460, 4096, origins, nullptr, sessions, nullptr};
};

std::string_view NextLine(std::string_view& text) {
  std::size_t end = text.find('\n');
  std::string_view line = text.substr(0, end);
  text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static World* world = new World;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  http::HttpRequest request;
  request.method = std::string(NextLine(text));
  request.path = std::string(NextLine(text));
  for (std::string_view line = NextLine(text); !line.empty(); line = NextLine(text)) {
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) break;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    request.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  request.body = std::string(text);

  http::HttpResponse response;
  if (auto refused = world->service.Precheck(request)) {
    response = *refused;
  } else {
    response = world->service.Handle(request);
  }
  static const int kKnown[] = {200, 204, 400, 403, 404, 405, 413, 415, 500, 503};
  bool known = false;
  for (int status : kKnown) known = known || status == response.status;
  if (!known) std::abort();
  if (response.contentType == "application/json" &&
      nlohmann::json::parse(response.body, nullptr, false).is_discarded()) {
    std::abort();
  }
  return 0;
}
