// Runs the registered benchmarks and then prints, for each group, the time of every variant as
// a ratio to a named baseline of the same run. Benchmark names are "group/variant[/arg]".
//
//   int main(int argc, char** argv) { return vq::bench::RunWithRatios(argc, argv, "openssl"); }
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace vq::bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
      times_[r.benchmark_name()] = r.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // "group/variant/arg" -> time; ratios of each variant to `baseline` within group and arg.
  void PrintRatios(const std::string& baseline) const {
    std::map<std::string, std::map<std::string, double>> byKey;  // group+arg -> variant -> time
    for (const auto& [name, t] : times_) {
      auto first = name.find('/');
      if (first == std::string::npos) continue;
      auto second = name.find('/', first + 1);
      std::string group = name.substr(0, first);
      std::string variant = name.substr(
          first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
      std::string arg = second == std::string::npos ? "" : name.substr(second);
      byKey[group + arg][variant] = t;
    }
    std::printf("\nRatios to %s (time of the variant / time of %s; below 1 is faster):\n",
                baseline.c_str(), baseline.c_str());
    for (const auto& [key, variants] : byKey) {
      auto base = variants.find(baseline);
      if (base == variants.end() || base->second <= 0) continue;
      for (const auto& [variant, t] : variants) {
        if (variant == baseline) continue;
        std::printf("  %-40s %-18s %8.3f\n", key.c_str(), variant.c_str(), t / base->second);
      }
    }
  }

 private:
  std::map<std::string, double> times_;
};

inline int RunWithRatios(int argc, char** argv, const std::string& baseline) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios(baseline);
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
