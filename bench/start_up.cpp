// A whole `vq call VQGetVersion` process beside a whole `openssl version` process: start, load,
// the one member call (or the version line), exit. Both run as children of this program, output
// to /dev/null, on a registry of their own (VQ_TOVRIN_CONFIG names a settings file in a temporary
// folder; the first run, which makes the registry, is not timed).
//
// Fairness: every timed sample runs the two programs one after the other, in turns (vq first,
// then openssl first), so that a change in the machine's load meets both alike; a sample is the
// median of kPairs such runs. "StartWall" compares the time from spawn to exit, "StartCpu" the
// children's own CPU time (user + system, from wait4): the latter is what the loader, the
// program and the kernel spend for them, whatever else the machine runs.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bench/ratio_report.h"
#include "tests/testing/fixtures.h"

extern char** environ;

namespace {

constexpr int kPairs = 9;

struct Sample {
  double wall = 0;  // seconds
  double cpu = 0;   // seconds
};

// One run of `argv` with the environment `env`; a negative wall time when it failed.
Sample RunOnce(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  std::vector<char*> argv, envp;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return {-1, -1};
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return {-1, -1};
  const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {-1, -1};
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return {wall.count(), seconds(usage.ru_utime) + seconds(usage.ru_stime)};
}

struct World {
  vq::testing::TempDir dir;
  std::vector<std::string> env;
  std::vector<std::string> vq{std::string(VQ_BUILD_DIR) + "/bin/vq", "call", "VQGetVersion"};
  std::vector<std::string> openssl{"openssl", "version"};
  bool ready = false;
  World() {
    const auto config = dir / "config.toml";
    std::ofstream(config) << "[registry]\npath = \"" << (dir / "registry.db").string()
                          << "\"\n[dialog]\nmode = \"none\"\n";
    for (char** e = environ; *e != nullptr; ++e) {
      if (std::string(*e).rfind("VQ_TOVRIN_CONFIG=", 0) != 0) env.emplace_back(*e);
    }
    env.push_back("VQ_TOVRIN_CONFIG=" + config.string());
    ready = RunOnce(vq, env).wall >= 0 && RunOnce(openssl, env).wall >= 0;
  }
};
World& TheWorld() {
  static World w;
  return w;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// kPairs runs of each program in turns: the medians of {vq wall, vq cpu, openssl wall, openssl
// cpu}; none when a run failed.
std::optional<std::array<double, 4>> MeasurePairs() {
  World& w = TheWorld();
  std::array<std::vector<double>, 4> samples;
  for (int i = 0; i < kPairs; ++i) {
    Sample a, b;
    if (i % 2 == 0) {
      a = RunOnce(w.vq, w.env);
      b = RunOnce(w.openssl, w.env);
    } else {
      b = RunOnce(w.openssl, w.env);
      a = RunOnce(w.vq, w.env);
    }
    if (a.wall < 0 || b.wall < 0) return std::nullopt;
    samples[0].push_back(a.wall);
    samples[1].push_back(a.cpu);
    samples[2].push_back(b.wall);
    samples[3].push_back(b.cpu);
  }
  return std::array<double, 4>{Median(samples[0]), Median(samples[1]), Median(samples[2]),
                               Median(samples[3])};
}

// The benchmark that reports piece `which` of each measurement as its time.
template <int which>
void Start(benchmark::State& state) {
  if (!TheWorld().ready) {
    state.SkipWithError("vq call or openssl version failed");
    return;
  }
  for (auto _ : state) {
    auto m = MeasurePairs();
    if (!m) {
      state.SkipWithError("a run failed");
      return;
    }
    state.SetIterationTime((*m)[which]);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Manual times: the ratio block by wall time holds both cases; StartCpu's "wall" is the
  // children's CPU time.
  using Fn = void (*)(benchmark::State&);
  const std::pair<const char*, Fn> cases[] = {{"StartWall/vq", Start<0>},
                                              {"StartWall/openssl", Start<2>},
                                              {"StartCpu/vq", Start<1>},
                                              {"StartCpu/openssl", Start<3>}};
  for (const auto& [name, fn] : cases)
    benchmark::RegisterBenchmark(name, fn)->UseManualTime()->Iterations(5)->Unit(
        benchmark::kMillisecond);
  return vq::bench::RunWithRatios(argc, argv, "openssl",
                                  {{"StartWall", "vq", 1.5, /*byCpuTime=*/false},
                                   {"StartCpu", "vq", 1.5, /*byCpuTime=*/false}});
}
