// Threads and vector units for the hot kernels.
//
// Work is split into independent items (grid rows, pixel columns, orientations) that
// each produce their own output; reductions are summed in a fixed order afterwards, so
// results do not depend on the number of threads.
#pragma once

#include <cstddef>

// Lets the compiler use the 4-wide vector exp of the C library inside loops marked
// "#pragma omp simd" (glibc provides the vector variants of exp).
extern "C" {
#pragma omp declare simd notinbranch
double exp(double) noexcept;
}

// A kernel compiled twice, for AVX2 and for any x86-64, picked at run time.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__APPLE__) && !defined(QORV_NATIVE_BUILD) && \
    !defined(__clang__)
#define QORV_VECTOR_KERNEL __attribute__((target_clones("avx2", "default")))
#else
#define QORV_VECTOR_KERNEL
#endif

namespace qorv {

// Number of threads of this run: --threads=N, or all hardware threads.
int thread_count();

// Runs body(i) for i = begin .. end-1 on the threads of the run, in static chunks. With
// `worth_threads` false (too little work to pay for waking the threads) it runs here.
template <class Body>
void parallel_for(long begin, long end, const Body& body, bool worth_threads = true) {
    const int threads = thread_count();
#pragma omp parallel for schedule(static) num_threads(threads) if (worth_threads && threads > 1 && end - begin > 1)
    for (long i = begin; i < end; ++i) body(i);
}

// The same for items of unequal cost (blocks of rings with few and with many planes): each
// thread takes the next free item, so no thread is left with the heavy end of the range.
// Every item is still computed alike whichever thread takes it.
template <class Body>
void parallel_for_uneven(long begin, long end, const Body& body, bool worth_threads = true) {
    const int threads = thread_count();
#pragma omp parallel for schedule(dynamic) num_threads(threads) if (worth_threads && threads > 1 && end - begin > 1)
    for (long i = begin; i < end; ++i) body(i);
}

}  // namespace qorv
