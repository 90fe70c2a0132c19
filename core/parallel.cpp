#include "parallel.hpp"

#include <algorithm>
#include <cmath>
#include <thread>

#ifdef _OPENMP
#include <omp.h>
#endif

namespace qorv {

int thread_count(int requested) {
    if (requested > 0) return requested;
#ifdef _OPENMP
    return omp_get_num_procs();
#else
    unsigned h = std::thread::hardware_concurrency();
    return h > 0 ? static_cast<int>(h) : 1;
#endif
}

namespace {

// Below this the double exp is 0 (the smallest subnormal is exp(-744.44)).
constexpr double kExpIsZero = -745.2;
constexpr int kExpChunk = 256;

}  // namespace

QORV_VECTOR_KERNEL
void gauss_exps(const double* x, double* e, int n) {
    alignas(64) double given[kExpChunk], a[kExpChunk];
    for (int k0 = 0; k0 < n; k0 += kExpChunk) {
        const int m = std::min(kExpChunk, n - k0);
        // Separate loops: a test inside the loop of the vector exp would keep the compiler
        // from vectorising it.
        int between = 0;  // exponents from -745.2 to the floor: the scalar exp's
#pragma omp simd reduction(+ : between)
        for (int k = 0; k < m; ++k) {
            given[k] = x[k0 + k];
            const bool tail = given[k] < kVectorExpFloor;
            a[k] = tail ? kVectorExpFloor : given[k];
            between += static_cast<int>(tail) & static_cast<int>(given[k] >= kExpIsZero);
        }
        double* ek = e + k0;
#pragma omp simd
        for (int k = 0; k < m; ++k) ek[k] = exp(a[k]);
#pragma omp simd
        for (int k = 0; k < m; ++k) ek[k] = given[k] < kVectorExpFloor ? 0.0 : ek[k];
        if (between == 0) continue;
        for (int k = 0; k < m; ++k)
            if (given[k] < kVectorExpFloor && given[k] >= kExpIsZero) ek[k] = std::exp(given[k]);
    }
}

}  // namespace qorv
