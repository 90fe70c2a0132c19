// The suite as a C++ library: the diffraction card of copper, a WSSR and a Monte-Carlo
// texture fit, all from values. Two detector-strip measurements of four copper lines are
// made from a known texture (the "truth"); the fit starts away from it and finds it again.
// Only the atomic scattering factors come from a file: Materials_Data/qorv_atomic_sc_f_data.dat
// under the folder given as the first argument (default: the working directory).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "fit_setup.hpp"
#include "fit_types.hpp"
#include "frame.hpp"
#include "monte_carlo.hpp"
#include "params.hpp"
#include "reflections.hpp"
#include "scattering.hpp"
#include "texture.hpp"
#include "wssr.hpp"

int main(int argc, char** argv) {
    using namespace qorv;
    const std::string data_folder = argc > 1 ? argv[1] : ".";
    try {
        // The material and the instrument: copper, Cu K-alpha1, no monochromator.
        const ExperimentalData exp{"Cu", 0.154056, 0.0, 100.0};
        const CrystalData crystal{"fcc", 0.36149, 0.0};
        const std::vector<Reflection> reflections = reflection_geometry(
            {"1,1,1", "2,0,0", "2,2,0", "3,1,1"}, crystal.crystal, crystal.lat_a, crystal.lat_c, exp.lambda,
            ReflectionParser::Separator);
        const Scatterer copper = load_scattering_tables(
            join_path(join_path(data_folder, "Materials_Data"), "qorv_atomic_sc_f_data.dat"), exp.material,
            "no-atom-file");

        // The diffraction card: relative intensities of a random powder.
        const DiffractionCard card = compute_diffraction_card(exp, crystal, copper, reflections);
        for (const DiffractionCardRow& row : card.rows)
            std::printf("card %d%d%d: 2theta %.2f deg, intensity %.1f\n", row.h, row.k, row.l, row.two_theta,
                        row.intensity);

        // The fit model: the planes, normals and |F|^2 of every reflection, and two
        // measurements through a strip of +-10 mm at 100 mm, one of them with the sample
        // turned by the Euler angles 30 20 0.
        std::vector<double> s, f;
        interpolate_scattering_factors(copper.table, reflections, exp.lambda, s, f);
        const std::vector<PlaneList> planes = fit_planes(crystal.crystal, reflections).planes;
        const std::vector<std::vector<double>> F2 = compute_structure_factors(
            crystal.crystal, copper, reflections, f, planes, StructureFactorForm::PerPermutation);
        const std::vector<Vec3> normals = fit_crystal_normals(crystal.crystal, planes, crystal.lat_a, crystal.lat_c).e;

        TextureTable texture(3);  // slot 0 random, two peak components
        texture[1].text_type = texture[2].text_type = "peak";
        std::vector<MeasuredFile> files(2);
        files[1].orientation = EulerTriple{30, 20, 0};
        for (MeasuredFile& file : files) {
            file.ymin = -10;
            file.ymax = 10;
            for (const Reflection& r : reflections) file.lines.push_back({r.text, 1.0});
            file.line_count = static_cast<int>(file.lines.size());
        }
        std::vector<double> phi_a, phi_b;
        measured_phi_limits(files, bragg_angles(reflections), exp.det_distance, phi_a, phi_b);
        WssrModel model = make_wssr_model(texture, reflections, planes, normals, F2, files, phi_a, phi_b,
                                          exp.det_distance, exp.LP_parameter);

        // The measurements are what the truth gives: its WSSR is then 0.
        const FitParameters truth{{0.25, 0.45, 0.30}, {0, 15, 0}, {0, 0, 45}, {0, 0, 0}, {0, 0.3, 0.3}};
        std::vector<double> calc, meas;
        compute_wssr(model, truth, calc, meas, all_threads);
        for (std::size_t i = 0; i < model.files.size(); ++i)
            for (int p = 0; p < model.P; ++p) model.files[i].lines[p].intensity = calc[i * model.P + p];
        std::printf("WSSR of the truth: %.6f\n", compute_wssr(model, truth, calc, meas, all_threads));

        // Fit the three fractions, alpha of component 1 and beta of component 2.
        const FitParameters start{{0.6, 0.2, 0.2}, {0, 5, 0}, {0, 0, 30}, {0, 0, 0}, {0, 0.3, 0.3}};
        FitFlags flags = fixed_flags(2);
        flags.fraction = {0, 1, 2};
        flags.alpha = {0, 1, 0};
        flags.beta = {0, 0, 2};
        FitEngine engine(kFitSeed);
        const FitResult result = run_monte_carlo_fit(model, flags, 1600, start, all_threads, engine);

        const FitParameters& fit = result.parameters;
        double fraction_error = 0.0;
        for (int T = 0; T <= 2; ++T) fraction_error = std::max(fraction_error, std::fabs(fit.fraction[T] - truth.fraction[T]));
        const double angle_error = std::max(std::fabs(fit.alpha[1] - truth.alpha[1]), std::fabs(fit.beta[2] - truth.beta[2]));
        std::printf("fitted: random %.3f, component 1 %.3f (alpha %.1f), component 2 %.3f (beta %.1f)\n",
                    fit.fraction[0], fit.fraction[1], fit.alpha[1], fit.fraction[2], fit.beta[2]);
        std::printf("largest fraction error: %.3f\nlargest angle error: %.2f deg\n", fraction_error, angle_error);
        return 0;
    } catch (const Error& stop) {
        std::printf("%s", stop.what());
        return 1;
    }
}
