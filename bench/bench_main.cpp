// Runs the benchmarks and prints, per kernel, the times of its three forms, the speed-up
// of the fast form on all threads over the straightforward form, and the Gaussian rate
// beside the vectorised exp rate measured in the same run.
//
// On a shared machine other work only ever adds time, so with repetitions the summary
// takes each form's best repetition ("min"); random interleaving of the repetitions
// spreads slow spells over all forms instead of one.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <streambuf>
#include <vector>

#include "bench_support.hpp"
#include "parallel.hpp"
#include "run_context.hpp"

#include <unistd.h>

namespace qorv_bench {

bool smoke() {
    const char* s = std::getenv("QORV_BENCH_SMOKE");
    return s && *s == '1';
}

namespace {

class NullBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return c; }
};

}  // namespace

std::ostream& null_stream() {
    static NullBuffer buffer;
    static std::ostream stream(&buffer);
    return stream;
}

void in_scratch_directory(const std::function<void()>& body) {
    static const std::string dir = [] {
        std::string d = (std::filesystem::temp_directory_path() / "qorv_bench_XXXXXX").string();
        if (!mkdtemp(d.data())) std::abort();
        return d;
    }();
    const std::filesystem::path back = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    body();
    std::filesystem::current_path(back);
}

namespace {

// Gaussian evaluations of one call of each kernel.
std::map<std::string, double>& gaussians_of() {
    static std::map<std::string, double> g;
    return g;
}

double smallest(const std::vector<double>& v) { return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end()); }

}  // namespace

void register_kernel(const std::string& name, std::function<void()> reference, std::function<void(int threads)> fast,
                     double gaussians) {
    gaussians_of()[name] = gaussians;
    auto add = [&](const std::string& form, std::function<void(int)> body, int threads) {
        benchmark::RegisterBenchmark((name + "/" + form).c_str(),
                                     [body, threads, gaussians](benchmark::State& state) {
                                         for (auto _ : state) body(threads);
                                         if (gaussians > 0)
                                             state.counters["gauss_per_s"] = benchmark::Counter(
                                                 gaussians * state.iterations(), benchmark::Counter::kIsRate);
                                     })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MeasureProcessCPUTime()
            ->ComputeStatistics("min", smallest);
    };
    add("reference", [reference](int) { reference(); }, 1);
    add("fast_1_thread", fast, 1);
    add("fast_all_threads", fast, qorv::all_threads);
}

namespace {

// Collects the runs for the summary: a single run, or the best of the repetitions.
class Collector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "min") continue;
            seconds[r.run_name.function_name] = r.GetAdjustedRealTime() * 1e-3;  // reported in ms
        }
    }
    std::map<std::string, double> seconds;
};

void print_summary(const Collector& c) {
    // Gaussian evaluations per second of a kernel's fast form on all threads.
    auto rate = [&](const std::string& kernel) {
        const auto g = gaussians_of().find(kernel);
        const auto t = c.seconds.find(kernel + "/fast_all_threads");
        if (g == gaussians_of().end() || g->second <= 0 || t == c.seconds.end()) return std::nan("");
        return g->second / t->second;
    };
    const double exp_rate = rate("exp_throughput");
    std::printf("\n%-24s %13s %13s %13s %9s %9s %14s %8s\n", "kernel", "reference", "fast 1 thr", "fast all",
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
        const double g = rate(kernel);
        std::printf("%-24s %10.3f ms %10.3f ms %10.3f ms %8.1fx %8.1fx %14.3g %7.0f%%\n", kernel.c_str(), 1e3 * ref,
                    1e3 * one, 1e3 * all,
                    ref / one, ref / all, g, 100 * g / exp_rate);
    }
    std::printf("\nThreads: %d. \"of exp\": Gaussian rate as a share of the vectorised exp rate on all threads.\n",
                qorv::thread_count(qorv::all_threads));
}

}  // namespace

}  // namespace qorv_bench

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    qorv_bench::Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    qorv_bench::print_summary(collector);
    benchmark::Shutdown();
    return 0;
}
