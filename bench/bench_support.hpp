// Registration helpers: every kernel is measured in three forms (straightforward on one
// thread, fast on one thread, fast on all threads), and Gaussian evaluations are counted
// so that their rate can be set beside the machine's vectorised exp throughput.
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <ostream>
#include <string>

#include "frame.hpp"
#include "parallel.hpp"

namespace qorv_bench {

// Small sizes for a quick check that every benchmark runs (QORV_BENCH_SMOKE=1).
bool smoke();

// A stream that drops everything written to it (the consoles and reports of the runs).
std::ostream& null_stream();

// Runs the body in a private working directory of this benchmark process (the programs'
// temporary tables have fixed names), then returns to the directory it was called from.
void in_scratch_directory(const std::function<void()>& body);

// Registers name/reference, name/fast_1_thread and name/fast_all_threads. `gaussians` is
// the number of Gaussian evaluations of one call (0 when not counted).
void register_kernel(const std::string& name, std::function<void()> reference, std::function<void(int threads)> fast,
                     double gaussians);

}  // namespace qorv_bench
