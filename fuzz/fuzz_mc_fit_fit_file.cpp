// qorv_fit.dat through its three passes (measurement rows, flag rows, steps) for 0 to 7
// texture components (the first byte), then the size check and the azimuth limits of
// the strips it names for two reflections.
#include "fit_inputs.hpp"
#include "fuzz_support.hpp"
#include "wssr.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const int n = data[0] % 8;
    const std::string path = qorv_fuzz::write_input("qorv_fit.dat", data + 1, size - 1);
    std::ostream& out = qorv_fuzz::null_stream();
    qorv_fuzz::guarded([&] {
        const qorv::FitSettings settings = qorv::read_fit_file(path, n, out);
        if (settings.flags.fraction.size() != static_cast<std::size_t>(n) + 1) __builtin_trap();
        qorv::check_measurement_count(path, settings.files.size(), 2);
        std::vector<double> phi_a, phi_b;
        qorv::measured_phi_limits(settings.files, {43.3, 50.4}, 100, phi_a, phi_b);
    });
    return 0;
}
