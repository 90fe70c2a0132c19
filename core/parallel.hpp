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

// The vector exp takes arguments below -708.39 (results under the smallest normal double)
// one lane at a time on a slow path, some fifty times slower than its vector path. The far
// tails of narrow Gaussians are such arguments, and they are most of a grid.
constexpr double kVectorExpFloor = -708.0;

// True when Gaussian exponents -d2 * inv_two_s2 of squared distances d2 <= 4 (between unit
// vectors) can fall below kVectorExpFloor: components narrower than FWHM 0.12 or so.
inline bool gauss_tails_below_floor(double inv_two_s2) { return !(4.0 * inv_two_s2 < 700.0); }

// e[k] = exp(x[k]) for n exponents, the same values as the vector exp gives, with the
// exponents below kVectorExpFloor kept off the vector exp's slow path: those below -745.2
// (whose exp is 0) give 0 and the few between are taken by the scalar exp, as the vector
// exp itself takes them. x and e may be the same array.
void gauss_exps(const double* x, double* e, int n);

// sum[k] += coef exp(-|g_k - e|^2 inv_two_s2) at the n unit vectors g_k = (gx[k], gy[k],
// gz[k]): the peak Gaussian of one normal e along a run of samples, one exponential of the
// summed squares, vectorised across the samples. A narrow Gaussian takes its exponents into
// X (n values of scratch) and their exponentials apart, off the vector exp's slow path.
inline void add_peak_gaussians(const double* gx, const double* gy, const double* gz, int n, double ex, double ey,
                               double ez, double inv_two_s2, double coef, double* sum, double* X) {
    if (!gauss_tails_below_floor(inv_two_s2)) {
#pragma omp simd
        for (int k = 0; k < n; ++k) {
            const double dx = gx[k] - ex, dy = gy[k] - ey, dz = gz[k] - ez;
            sum[k] += coef * exp(-(dx * dx + dy * dy + dz * dz) * inv_two_s2);
        }
        return;
    }
#pragma omp simd
    for (int k = 0; k < n; ++k) {
        const double dx = gx[k] - ex, dy = gy[k] - ey, dz = gz[k] - ez;
        X[k] = -(dx * dx + dy * dy + dz * dz) * inv_two_s2;
    }
    gauss_exps(X, X, n);
#pragma omp simd
    for (int k = 0; k < n; ++k) sum[k] += coef * X[k];
}

// The number of threads a run asks for (RunContext::threads, --threads=N): `requested`,
// or all hardware threads when it is 0.
int thread_count(int requested);

// Runs body(i) for i = begin .. end-1 on `requested` threads (0: all; see thread_count),
// in static chunks. With `worth_threads` false (too little work to pay for waking the
// threads) it runs here.
template <class Body>
void parallel_for(int requested, long begin, long end, const Body& body, bool worth_threads = true) {
    const int threads = thread_count(requested);
#pragma omp parallel for schedule(static) num_threads(threads) if (worth_threads && threads > 1 && end - begin > 1)
    for (long i = begin; i < end; ++i) body(i);
}

// The same for items of unequal cost (blocks of rings with few and with many planes, image
// columns crossing few or many rings): the threads take shrinking chunks of the range as
// they come free, so no thread is left alone with the heavy end. Every item is still
// computed alike whichever thread takes it.
template <class Body>
void parallel_for_uneven(int requested, long begin, long end, const Body& body, bool worth_threads = true) {
    const int threads = thread_count(requested);
#pragma omp parallel for schedule(guided) num_threads(threads) if (worth_threads && threads > 1 && end - begin > 1)
    for (long i = begin; i < end; ++i) body(i);
}

}  // namespace qorv
