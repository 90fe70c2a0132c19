#include "parallel.hpp"

#include <thread>

#include "frame.hpp"

#ifdef _OPENMP
#include <omp.h>
#endif

namespace qorv {

int thread_count() {
    int n = run_options().threads;
    if (n > 0) return n;
#ifdef _OPENMP
    return omp_get_num_procs();
#else
    unsigned h = std::thread::hardware_concurrency();
    return h > 0 ? static_cast<int>(h) : 1;
#endif
}

}  // namespace qorv
