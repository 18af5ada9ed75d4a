// SPDX-License-Identifier: MIT
// transpose_benchmark.cpp: each entry point beside the floor, GLM and the
// plain loop, in one run with the same do-nothing core command; prints each
// as a ratio to the floor.

#include "variants.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

template <typename T> void issue(benchmark::State &state, void (*call)(const T *) noexcept)
{
    T m[16] = {1, 0, 0, 5, 0, 1, 0, 6, 0, 0, 1, 7, 0, 0, 0, 1};
    for (auto _ : state) {
        benchmark::DoNotOptimize(m);
        call(m);
        benchmark::ClobberMemory();
    }
}

template <typename Groups> void register_all(const Groups &groups)
{
    for (const auto &group : groups) {
        for (const auto &variant : group) {
            benchmark::RegisterBenchmark(
                variant.name, [call = variant.call](benchmark::State &s) { issue(s, call); });
        }
    }
}

// The console report, then each function's time as a ratio to its group's
// floor.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            ns_[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
    }

    template <typename Groups> void print_ratios(const Groups &groups) const
    {
        for (const auto &group : groups) {
            const double floor = ns_.at(group[1].name);
            std::printf("%-38s", group[0].name);
            for (const auto &variant : group) {
                std::printf(" %7.2fx", ns_.at(variant.name) / floor);
            }
            std::printf("\n");
        }
    }

  private:
    std::map<std::string, double> ns_;
};

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    register_all(kFloatGroups);
    register_all(kDoubleGroups);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nTime per call as a ratio to the floor (copy_*)\n%-38s %8s %8s %8s %8s\n",
                "entry point", "itself", "floor", "glm", "loop");
    reporter.print_ratios(kFloatGroups);
    reporter.print_ratios(kDoubleGroups);
    benchmark::Shutdown();
    return 0;
}
