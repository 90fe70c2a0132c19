// The machine's exp throughput and the component integral.
#include <cmath>
#include <vector>

#include "bench_support.hpp"
#include "intensity.hpp"
#include "reference_kernels.hpp"

namespace {

std::vector<double> g_args;
double g_sink = 0;

QORV_VECTOR_KERNEL
double vector_exp_sum(const double* x, long n) {
    double s = 0;
#pragma omp simd reduction(+ : s)
    for (long i = 0; i < n; ++i) s += exp(x[i]);
    return s;
}

double scalar_exp_sum(const double* x, long n) {
    double s = 0;
    for (long i = 0; i < n; ++i) s += std::exp(x[i]);
    return s;
}

// The arguments fit in the first-level cache and are swept `g_sweeps` times, so that the
// figure is the rate of exp itself, not of the memory.
long g_sweeps = 1;

double scalar_exp_sweeps() {
    double s = 0;
    for (long r = 0; r < g_sweeps; ++r) s += scalar_exp_sum(g_args.data(), static_cast<long>(g_args.size()));
    return s;
}

// Vectorised exp, the sweeps shared out on `threads` threads.
void exp_on_threads(int threads) {
    const long chunks = 64;
    std::vector<double> part(chunks, 0.0);
    qorv::parallel_for(threads, 0, chunks, [&](long c) {
        for (long r = g_sweeps * c / chunks; r < g_sweeps * (c + 1) / chunks; ++r)
            part[c] += vector_exp_sum(g_args.data(), static_cast<long>(g_args.size()));
    });
    for (double p : part) g_sink += p;
}

const bool registered = [] {
    const long n = 2048;  // 16 kB of arguments
    g_sweeps = qorv_bench::smoke() ? 2 : 2048;
    g_args.resize(n);
    for (long i = 0; i < n; ++i) g_args[i] = -0.01 * static_cast<double>(i);
    qorv_bench::register_kernel(
        "exp_throughput", [] { g_sink += scalar_exp_sweeps(); }, exp_on_threads, static_cast<double>(n * g_sweeps));

    const double FWHM = 0.05;  // a narrow component: 197 x 395 nodes
    const int count = qorv::integral_grid_count(FWHM);
    const double nodes = (2 * (count / 2) + 1.0) * (2 * count + 1.0);
    qorv_bench::register_kernel(
        "component_integral", [FWHM] { g_sink += qorv_reference::component_integral(FWHM, true); },
        [FWHM](int threads) { g_sink += qorv::component_integral(FWHM, "peak", threads); }, nodes);
    return true;
}();

}  // namespace
