// The C library's vector sine and cosine (glibc's vector math, next to the vector exp of
// parallel.hpp), so that loops marked "#pragma omp simd" over azimuths and scattering
// angles call them four or two lanes at a time.
#pragma once

#include "parallel.hpp"

extern "C" {
#pragma omp declare simd notinbranch
double sin(double) noexcept;
#pragma omp declare simd notinbranch
double cos(double) noexcept;
}
