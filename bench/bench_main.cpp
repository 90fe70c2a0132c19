// Runs the benchmarks and prints, per kernel, the times of its three forms, the speed-up
// of the fast form on all threads over the straightforward form, and the Gaussian rate
// beside the vectorised exp rate measured in the same run.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

#include "bench_support.hpp"

namespace qorv_bench {

bool smoke() {
    const char* s = std::getenv("QORV_BENCH_SMOKE");
    return s && *s == '1';
}

void register_kernel(const std::string& name, std::function<void()> reference, std::function<void()> fast,
                     double gaussians) {
    auto add = [&](const std::string& form, std::function<void()> body, int threads) {
        benchmark::RegisterBenchmark((name + "/" + form).c_str(),
                                     [body, threads, gaussians](benchmark::State& state) {
                                         qorv::run_options().threads = threads;
                                         for (auto _ : state) body();
                                         if (gaussians > 0)
                                             state.counters["gauss_per_s"] = benchmark::Counter(
                                                 gaussians * state.iterations(), benchmark::Counter::kIsRate);
                                     })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MeasureProcessCPUTime();
    };
    add("reference", reference, 1);
    add("fast_1_thread", fast, 1);
    add("fast_all_threads", fast, 0);
}

namespace {

// Collects every run for the summary.
class Collector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            const std::string name = r.run_name.function_name;
            seconds[name] = r.GetAdjustedRealTime() * 1e-3;  // milliseconds
            auto it = r.counters.find("gauss_per_s");
            if (it != r.counters.end()) rate[name] = it->second.value;
        }
    }
    std::map<std::string, double> seconds, rate;
};

void print_summary(const Collector& c) {
    const auto exp_it = c.rate.find("exp_throughput/fast_all_threads");
    const double exp_rate = exp_it == c.rate.end() ? 0 : exp_it->second;
    std::printf("\n%-24s %12s %12s %12s %9s %9s %14s %8s\n", "kernel", "reference", "fast 1 thr", "fast all",
                "1 thr x", "all x", "Gauss/s all", "of exp");
    std::map<std::string, bool> kernels;
    for (const auto& entry : c.seconds) kernels[entry.first.substr(0, entry.first.find('/'))] = true;
    for (const auto& entry : kernels) {
        const std::string& kernel = entry.first;
        auto get = [&](const char* form) {
            auto it = c.seconds.find(kernel + "/" + form);
            return it == c.seconds.end() ? std::nan("") : it->second;
        };
        const double ref = get("reference"), one = get("fast_1_thread"), all = get("fast_all_threads");
        auto r = c.rate.find(kernel + "/fast_all_threads");
        const double g = r == c.rate.end() ? std::nan("") : r->second;
        std::printf("%-24s %10.3f s %10.3f s %10.3f s %8.1fx %8.1fx %14.3g %7.0f%%\n", kernel.c_str(), ref, one, all,
                    ref / one, ref / all, g, exp_rate > 0 ? 100 * g / exp_rate : std::nan(""));
    }
    std::printf("\nThreads: %d. \"of exp\": Gaussian rate as a share of the vectorised exp rate on all threads.\n",
                qorv::thread_count());
}

}  // namespace

}  // namespace qorv_bench

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    qorv_bench::Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    qorv::run_options().threads = 0;
    qorv_bench::print_summary(collector);
    benchmark::Shutdown();
    return 0;
}
