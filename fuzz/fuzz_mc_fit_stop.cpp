// stop-fit.dat: any content gives a stop request or none, never a stop of the run.
#include "fit_inputs.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = qorv_fuzz::write_input("stop-fit.dat", data, size);
    // Not inside guarded(): reading the stop file must not stop the run at all.
    volatile bool stop = qorv::stop_requested(path);
    (void)stop;
    return 0;
}
