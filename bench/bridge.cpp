// Member calls through the local web bridge beside the same calls made in process through
// IDispatch (SessionEngine, as `vq session` makes them): VQGetVersion (the cost of the road
// itself) and VQPFXSignData (a real signature with a 2048-bit key), one session, and 8 and 64
// sessions called at once from as many threads. The bridge runs in this process on a loopback
// port; each benchmark thread is a local program with its own keep-alive connection and its own
// session, authenticated with the access token. The kernel's count of listen-queue overflows is
// read before and after the run: connections the bridge did not take in time.
#include "apps/bridge/bridge.h"

#include <httplib.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>

#include "apps/client/session_engine.h"
#include "bench/ratio_report.h"
#include "tests/testing/fixtures.h"

namespace {

using nlohmann::json;

struct World {
  vq::testing::TempDir dir;
  vq::testing::PfxFixture pfx;
  std::unique_ptr<vq::bridge::Bridge> bridge;
  std::string token;
};

World& TheWorld() {
  static World* world = [] {
    auto* w = new World;
    vq::testing::PfxOptions options;
    options.bits = 2048;
    options.password = "bench-pass";
    w->pfx = vq::testing::MakePfx(w->dir, "bench", options);
    vq::bridge::Bridge::Options bridgeOptions;
    bridgeOptions.settings.port = 0;
    bridgeOptions.tokenFile = w->dir / "bridge.token";
    bridgeOptions.decisionsFile = w->dir / "origins.json";
    bridgeOptions.settings.maxSessions = 256;
    std::string error;
    w->bridge = vq::bridge::Bridge::Start(
        [](const std::string&, std::string* e) { return vq::client::SessionEngine::Open(e); },
        bridgeOptions, &error);
    if (!w->bridge) {
      std::fprintf(stderr, "cannot start the bridge: %s\n", error.c_str());
      std::exit(1);
    }
    w->token = std::string(w->bridge->token().Text().view());
    return w;
  }();
  return *world;
}

json VersionCall() {
  return {{"member", "VQGetVersion"}, {"args", json::array()}};
}
json SignCall() {
  World& w = TheWorld();
  return {{"member", "VQPFXSignData"},
          {"args", {"Rand:0123456789&UserName:bench", w.pfx.pfxFile.string(), "bench-pass"}}};
}

// One control object in this process, created and called on the benchmark thread.
void InProcess(benchmark::State& state, const json& call) {
  std::string error;
  auto engine = vq::client::SessionEngine::Open(&error);
  if (!engine) {
    state.SkipWithError(error.c_str());
    return;
  }
  for (auto _ : state) {
    json answer = engine->Handle(call);
    if (answer.value("hresult", -1) != 0 || answer.value("lastResultCode", -1) != 0) {
      state.SkipWithError(("the call failed: " + answer.dump()).c_str());
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}

// One session at the bridge, called over one keep-alive connection.
void ThroughBridge(benchmark::State& state, const json& call) {
  World& w = TheWorld();
  httplib::Client client("127.0.0.1", w.bridge->port());
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);
  client.set_read_timeout(60);
  std::string host = "127.0.0.1:" + std::to_string(w.bridge->port());
  httplib::Headers headers = {{"Host", host}, {"X-VQ-Bridge-Token", w.token}};
  auto opened = client.Post("/v1/session", headers, "{}", "application/json");
  if (!opened || opened->status != 200) {
    state.SkipWithError("cannot open a session");
    return;
  }
  std::string path =
      "/v1/session/" + json::parse(opened->body)["session"].get<std::string>() + "/call";
  std::string body = call.dump();
  for (auto _ : state) {
    auto answer = client.Post(path, headers, body, "application/json");
    if (!answer || answer->status != 200 ||
        json::parse(answer->body).value("lastResultCode", -1) != 0) {
      state.SkipWithError("the call through the bridge failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
  client.Delete(path.substr(0, path.size() - 5), headers);
}

// The HTTP road alone: GET /v1/ping runs no member, so this is the floor under every bridge call.
void HttpOnly(benchmark::State& state) {
  World& w = TheWorld();
  httplib::Client client("127.0.0.1", w.bridge->port());
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);
  httplib::Headers headers = {{"Host", "127.0.0.1:" + std::to_string(w.bridge->port())}};
  for (auto _ : state) {
    auto answer = client.Get("/v1/ping", headers);
    if (!answer || answer->status != 204) {
      state.SkipWithError("the ping failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}

void GetVersion_in_process(benchmark::State& s) {
  InProcess(s, VersionCall());
}
void GetVersion_bridge(benchmark::State& s) {
  ThroughBridge(s, VersionCall());
}
void PFXSignData_in_process(benchmark::State& s) {
  InProcess(s, SignCall());
}
void PFXSignData_bridge(benchmark::State& s) {
  ThroughBridge(s, SignCall());
}

}  // namespace

BENCHMARK(GetVersion_in_process)->Name("GetVersion/in_process")->UseRealTime();
BENCHMARK(GetVersion_bridge)->Name("GetVersion/bridge")->UseRealTime();
BENCHMARK(HttpOnly)->Name("GetVersion/http_ping_only")->UseRealTime();
BENCHMARK(PFXSignData_in_process)->Name("PFXSignData/in_process")->UseRealTime();
BENCHMARK(PFXSignData_bridge)->Name("PFXSignData/bridge")->UseRealTime();
BENCHMARK(GetVersion_in_process)->Name("GetVersion/in_process")->UseRealTime()->Threads(8);
BENCHMARK(GetVersion_bridge)->Name("GetVersion/bridge")->UseRealTime()->Threads(8);
BENCHMARK(HttpOnly)->Name("GetVersion/http_ping_only")->UseRealTime()->Threads(8);
BENCHMARK(PFXSignData_in_process)->Name("PFXSignData/in_process")->UseRealTime()->Threads(8);
BENCHMARK(PFXSignData_bridge)->Name("PFXSignData/bridge")->UseRealTime()->Threads(8);
BENCHMARK(HttpOnly)->Name("GetVersion/http_ping_only")->UseRealTime()->Threads(64);
BENCHMARK(GetVersion_in_process)->Name("GetVersion/in_process")->UseRealTime()->Threads(64);
BENCHMARK(PFXSignData_in_process)->Name("PFXSignData/in_process")->UseRealTime()->Threads(64);
BENCHMARK(PFXSignData_bridge)->Name("PFXSignData/bridge")->UseRealTime()->Threads(64);

// TcpExt ListenOverflows of this network namespace (/proc/net/netstat); -1 when unreadable.
long long ListenOverflows() {
  std::ifstream in("/proc/net/netstat");
  std::string names, values;
  while (std::getline(in, names) && std::getline(in, values)) {
    if (names.rfind("TcpExt:", 0) != 0) continue;
    std::istringstream n(names), v(values);
    std::string name, value;
    while (n >> name && v >> value) {
      if (name == "ListenOverflows") return std::stoll(value);
    }
  }
  return -1;
}

int main(int argc, char** argv) {
  // The bench's own settings and data: nothing of the user's is read or written.
  static vq::testing::TempDir home;
  setenv("VQ_TOVRIN_CONFIG", (home / "no-such-config.toml").c_str(), 1);
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  setenv("HOME", home.path().c_str(), 1);
  TheWorld();
  long long before = ListenOverflows();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  vq::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  long long after = ListenOverflows();
  // Counted for the whole machine's network namespace: other programs' overflows count too.
  if (before >= 0 && after >= 0) {
    std::printf("\nlisten overflows during the run: %lld\n", after - before);
  }
  reporter.PrintRatios("in_process");
  benchmark::Shutdown();
  return 0;
}
