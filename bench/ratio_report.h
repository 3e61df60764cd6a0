// Runs the registered benchmarks and then prints, for each group, the time of every variant as
// a ratio to a named baseline of the same run. Benchmark names are "group/variant[/arg]".
//
//   int main(int argc, char** argv) { return vq::bench::RunWithRatios(argc, argv, "openssl"); }
//
// Fairness: the whole list runs `rounds` times over (variants of one case registered next to each
// other, so that a change in the machine's load meets every variant alike), and each name's
// median over the rounds is compared. Ratios are printed by wall time (the block "Ratios to
// BASELINE"), then by CPU time, then the goals with whether this run met them.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace vq::bench {

// A goal: the ratio of `variant` to the baseline in every case whose name starts with
// `casePrefix` ("Lookup/", "DecodeWrapped76/") stays at or below `limit`, by CPU or wall time.
struct Goal {
  std::string casePrefix;
  std::string variant;
  double limit = 1.0;
  bool byCpuTime = true;
};

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
      real_[r.benchmark_name()].push_back(r.GetAdjustedRealTime());
      cpu_[r.benchmark_name()].push_back(r.GetAdjustedCPUTime());
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // Ratios of each variant to `baseline` within group and arg, by wall time (the block other
  // programs read) and by CPU time; then the goals. False when a goal was missed.
  bool PrintRatios(const std::string& baseline, const std::vector<Goal>& goals = {}) const {
    const auto wall = RatiosOf(real_, baseline);
    const auto cpu = RatiosOf(cpu_, baseline);
    std::printf("\nRatios to %s (time of the variant / time of %s; below 1 is faster):\n",
                baseline.c_str(), baseline.c_str());
    for (const auto& [key, ratio] : wall)
      std::printf("  %-40s %-18s %8.3f\n", key.first.c_str(), key.second.c_str(), ratio);
    std::printf("\nRatios to %s by CPU time:\n", baseline.c_str());
    for (const auto& [key, ratio] : cpu)
      std::printf("  %-40s %-18s %8.3f\n", key.first.c_str(), key.second.c_str(), ratio);
    bool allMet = true;
    if (!goals.empty()) std::printf("\nGoals:\n");
    for (const Goal& goal : goals) {
      const auto& table = goal.byCpuTime ? cpu : wall;
      for (const auto& [key, ratio] : table) {
        if (key.second != goal.variant || key.first.rfind(goal.casePrefix, 0) != 0) continue;
        const bool met = ratio <= goal.limit;
        allMet = allMet && met;
        std::printf("  %-40s %-18s %8.3f  goal <= %.2f by %s time: %s\n", key.first.c_str(),
                    key.second.c_str(), ratio, goal.limit, goal.byCpuTime ? "CPU" : "wall",
                    met ? "met" : "MISSED");
      }
    }
    return allMet;
  }

 private:
  using Times = std::map<std::string, std::vector<double>>;

  static double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  }

  // (group+arg, variant) -> ratio of the medians.
  static std::map<std::pair<std::string, std::string>, double> RatiosOf(
      const Times& times, const std::string& baseline) {
    std::map<std::string, std::map<std::string, double>> byKey;  // group+arg -> variant -> time
    for (const auto& [name, samples] : times) {
      auto first = name.find('/');
      if (first == std::string::npos || samples.empty()) continue;
      auto second = name.find('/', first + 1);
      std::string group = name.substr(0, first);
      std::string variant = name.substr(
          first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
      std::string arg = second == std::string::npos ? "" : name.substr(second);
      byKey[group + arg][variant] = Median(samples);
    }
    std::map<std::pair<std::string, std::string>, double> out;
    for (const auto& [key, variants] : byKey) {
      auto base = variants.find(baseline);
      if (base == variants.end() || base->second <= 0) continue;
      for (const auto& [variant, t] : variants) {
        if (variant != baseline) out[{key, variant}] = t / base->second;
      }
    }
    return out;
  }

  Times real_;
  Times cpu_;
};

// Rounds: VQ_BENCH_ROUNDS, else 3.
inline int RunWithRatios(int argc, char** argv, const std::string& baseline,
                         const std::vector<Goal>& goals = {}) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  int rounds = 3;
  if (const char* r = std::getenv("VQ_BENCH_ROUNDS")) rounds = std::max(1, std::atoi(r));
  RatioReporter reporter;
  for (int i = 0; i < rounds; ++i) benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios(baseline, goals);
  benchmark::Shutdown();
  return 0;
}

// As above with several baselines, one block each, in the order given: the last one closes the
// report.
inline int RunWithRatios(int argc, char** argv, const std::vector<std::string>& baselines) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const std::string& baseline : baselines) reporter.PrintRatios(baseline);
  benchmark::Shutdown();
  return 0;
}

}  // namespace vq::bench
