// A measured file: its line count, its label and intensity pairs, and the WSSR of a
// small copper-like model (two reflections, one component) against it, which matches
// the labels and forms the percentages.
#include <cmath>

#include "fit_inputs.hpp"
#include "fuzz_support.hpp"
#include "wssr.hpp"

namespace {

qorv::WssrModel small_model(const qorv::MeasuredFile& file) {
    qorv::WssrModel model;
    model.n = 1;
    model.type = {"", "peak"};
    model.P = 2;
    model.first = {0, 2, 4};
    const double r = 1 / std::sqrt(3.0);
    model.e = {{r, r, r}, {-r, r, r}, {1, 0, 0}, {0, 1, 0}};
    model.F2 = {900, 900, 500, 500};
    model.two_theta = {43.3, 50.4};
    model.label = {"1,1,1", "2,0,0"};
    model.files = {file, file};
    model.files[1].orientation = qorv::EulerTriple{30, 20, 0};
    model.phi_a = {8, 7, 1000, 7};
    model.phi_b = {-8, -7, 1000, 6.95};
    model.L = 100;
    model.B = 26.6;
    return model;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = qorv_fuzz::write_input("measured.dat", data, size);
    std::ostream& out = qorv_fuzz::null_stream();
    qorv_fuzz::guarded([&] {
        std::vector<qorv::MeasuredFile> files(1);
        files[0].name = path;
        qorv::read_measured_files(files, 2, out);
        if (files[0].lines.size() != static_cast<std::size_t>(files[0].line_count)) __builtin_trap();
        const qorv::WssrModel model = small_model(files[0]);
        const qorv::FitParameters par{{0.5, 0.5}, {0, 10}, {0, 20}, {0, 0}, {0, 0.3}};
        std::vector<double> calc, meas;
        qorv::compute_wssr(model, par, calc, meas, qorv::all_threads);
        if (calc.size() != 4 || meas.size() != 4) __builtin_trap();
    });
    return 0;
}
