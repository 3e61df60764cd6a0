// vq-bridge: the local web bridge's own program, which `vq bridge` runs in its place (same
// process, same arguments after "bridge"). Only this program links the HTTP parser and the service
// manager's library, so that every other vq command starts without loading them.
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>

#include "apps/bridge/bridge.h"
#include "apps/bridge/origin_workers.h"
#include "platform/common/child_process.h"
#include "platform/settings/settings.h"
#include "platform/text/translation.h"

int main(int argc, char** argv) {
  using vq::text::Tr;
  vq::text::UseLanguageOfEnvironment();
  std::optional<int> port;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    std::string value;
    if (arg == "--port" && i + 1 < argc) {
      value = argv[++i];
    } else if (arg.rfind("--port=", 0) == 0) {
      value = arg.substr(7);
    } else {
      std::cerr << "vq bridge: " << Tr("unknown argument {0}", {arg}) << "\n";
      return 2;
    }
    char* end = nullptr;
    const long n = std::strtol(value.c_str(), &end, 10);
    if (value.empty() || *end != '\0' || n < 0 || n > 65535) {
      std::cerr << "vq bridge: --port: " << Tr("{0} is not a port (0 to 65535)", {value}) << "\n";
      return 2;
    }
    port = static_cast<int>(n);
  }
  if (std::string error = vq::settings::LoadError(); !error.empty()) {
    std::cerr << Tr("vq: settings file: {0}", {error}) << "\n";
    return 2;
  }
  // Each caller's control objects live in a worker process of its own (origin_workers.h): `vq
  // bridge worker`, run by the vq beside this program, which needs no HTTP library.
  vq::bridge::OriginWorkers workers(vq::RunningProgram().parent_path() / "vq");
  return vq::bridge::RunBridgeInForeground(workers.Factory(), port, std::cout, std::cerr);
}
