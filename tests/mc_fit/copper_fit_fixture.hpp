// A small copper fit for the fit tests: four reflections, two measurements at different
// sample orientations through a strip of +-10 mm at 100 mm; two peak components and the
// random part. Its measured intensities are set from a known parameter set by measure().
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "fit_setup.hpp"
#include "frame.hpp"
#include "monte_carlo.hpp"
#include "params.hpp"
#include "scattering.hpp"
#include "test_support.hpp"

namespace qorv_test {

using namespace qorv;

// Copper, four reflections, two measurements at different sample orientations through a
// strip of +-10 mm at 100 mm; two peak components and the random part.
struct CopperFit {
    TextureTable table;
    WssrModel model;
};

inline CopperFit copper_fit(const FitParameters& start) {
    CopperFit fit;
    fit.table.resize(3);
    for (int i = 1; i <= 2; ++i) {
        fit.table[i].text_type = "peak";
        fit.table[i].FWHM = start.FWHM[i];
    }
    std::ostringstream quiet;
    const std::vector<Reflection> reflections = reflection_geometry(
        {"1,1,1", "2,0,0", "2,2,0", "3,1,1"}, "fcc", 0.36149, 0, 0.154056, ReflectionParser::Separator);
    Scatterer cu;
    cu.table = empty_scattering_table();
    EXPECT_TRUE(read_scattering_factors(
        qorv_test::source_path("examples/Materials_Data/qorv_atomic_sc_f_data.dat"), "Cu", quiet, cu.table));
    std::vector<double> s, f;
    interpolate_scattering_factors(cu.table, reflections, 0.154056, s, f);
    const std::vector<PlaneList> planes = fit_permutations("fcc", reflections, quiet);
    const auto F2 = compute_structure_factors("fcc", cu, reflections, f, planes, StructureFactorForm::PerPermutation);
    const std::vector<Vec3> normals = crystal_frame_normals("fcc", reflections, planes, 2, 0.36149, 0, quiet);

    std::vector<MeasuredFile> files(2);
    files[1].orientation = EulerTriple{30, 20, 0};
    for (MeasuredFile& file : files) {
        file.ymin = -10;
        file.ymax = 10;
        for (const Reflection& r : reflections) file.lines.push_back({r.text, 1.0});
        file.line_count = static_cast<int>(file.lines.size());
    }
    std::vector<double> phi_a, phi_b;
    measured_phi_limits(files, bragg_angles(reflections), 100, phi_a, phi_b);
    fit.model = make_wssr_model(fit.table, reflections, planes, normals, F2, files, phi_a, phi_b, 100, 26.6);
    return fit;
}

// The percentages that the model gives for `truth` become the measured intensities.
inline void measure(WssrModel& model, const FitParameters& truth) {
    std::vector<double> calc, meas;
    compute_wssr(model, truth, calc, meas, all_threads);
    for (std::size_t f = 0; f < model.files.size(); ++f)
        for (int p = 0; p < model.P; ++p) model.files[f].lines[p].intensity = calc[f * model.P + p];
}

}  // namespace qorv_test
