/*
 * Checks the detector inputs before the expensive steps and handles the side tasks around the run.
 * Plot settings that cannot give a result are refused, and so is any run whose Gaussian count for
 * the purity integrals, or for the image, would exceed kMaxGaussians. Each stop goes through
 * refuse_value and names the file and the value to change. The counts read the same DetectorModel
 * and RingWindow list that the purity integrals use later, so they skip the same rings. The
 * remaining steps expand each reflection into its equivalent planes, print the inputs and clear
 * the working directory.
 */
#include "detector_run.hpp"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <sstream>

#include "frame.hpp"
#include "intensity.hpp"
#include "limits.hpp"
#include "number_text.hpp"
#include "ring_image.hpp"

namespace qorv {

void check_plot_data(const PlotData& plot, const std::string& path) {
    // The range test is negated so that a NaN band, which fails both comparisons, is refused as
    // well.
    if (!(plot.band >= 0.0 && plot.band <= detector::kMaxBand))
        refuse_value(path, "band", number_text(plot.band),
                     "an integrated band from 0 to " + number_text(detector::kMaxBand) + " mm");
    // Only with band 0 do min_phi and max_phi form the window; fabs lets them come in either
    // order, and a NaN width is refused by the negation.
    if (plot.band == 0.0 && !(std::fabs(plot.max_phi - plot.min_phi) <= 360.0))
        refuse_value(path, "min_phi, max_phi", number_text(plot.min_phi) + ", " + number_text(plot.max_phi),
                     "with band = 0 they are the integrated azimuth range, at most 360 degrees wide");
    // Any plot_1D value other than exactly "y" asks for the image, so only then must the pixel
    // grid be drawable.
    if (plot.plot_1D != "y") {
        const DetectorGeometry g = detector_geometry(plot);
        if (!image_is_drawable(g)) {
            refuse_value(path, "det_resolution", number_text(plot.det_resolution),
                         "with min_2theta = " + number_text(plot.min_2theta) + ", max_2theta = " +
                             number_text(plot.max_2theta) + " and detector height = " +
                             number_text(plot.detector_height) + " it gives " + number_text(g.p_res) + " x " +
                             number_text(g.q_res) + " steps of " + number_text(g.dp) + " x " + number_text(g.dq) +
                             "; an image needs finite steps, at most " +
                             std::to_string(static_cast<long long>(kMaxImageSteps)) + " along an axis and " +
                             std::to_string(static_cast<long long>(kMaxImagePixels)) + " pixels in all");
        }
    }
}

// T is one less than the size of norm, because norm[0] weights the random part (integrate_rings
// uses it so). Each integrable ring adds N + 1 samples times T components times its planes: N =
// 100, T = 3 and 12 planes give 101 * 3 * 12 = 3636. Rings that are off the detector or have no
// interval add nothing, as in integrate_rings.
double purity_gaussians(const DetectorModel& model, const std::vector<RingWindow>& windows) {
    const double T = static_cast<double>(model.norm.size()) - 1.0;
    double total = 0.0;
    for (std::size_t i = 0; i < windows.size() && i < model.F2.size(); ++i) {
        const int N = azimuth_intervals(windows[i]);
        if (windows[i].on_detector && N > 0) total += (N + 1.0) * T * static_cast<double>(model.F2[i].size());
    }
    return total;
}

// This is a bound, not a count: every pixel is charged for every reflection's planes. For example,
// 1000 x 1000 pixels, T = 2 and 40 planes in all give 8e10.
double image_gaussians_bound(const DetectorModel& model, const DetectorGeometry& geometry) {
    double planes = 0.0;
    for (const std::vector<double>& F2 : model.F2) planes += static_cast<double>(F2.size());
    const double T = static_cast<double>(model.norm.size()) - 1.0;
    return static_cast<double>(image_columns(geometry)) * static_cast<double>(image_rows(geometry)) * T * planes;
}

void check_detector_work(const DetectorModel& model, const std::vector<RingWindow>& windows, const PlotData& plot,
                         const std::string& plot_path, const std::string& texture_path) {
    const double T = static_cast<double>(model.norm.size()) - 1.0;
    const std::string limit = "; at most " + number_text(kMaxGaussians);
    // The integrals are checked in both modes, before the image bound.
    const double integrals = purity_gaussians(model, windows);
    if (integrals > kMaxGaussians)
        refuse_value(texture_path, "num_text", number_text(T),
                     "with " + std::to_string(model.F2.size()) + " reflections the purity integrals would evaluate " +
                         number_text(integrals) + " Gaussians" + limit);
    // The 1-D pattern draws no image, so its bound is not checked.
    if (plot.plot_1D == "y") return;
    const double image = image_gaussians_bound(model, detector_geometry(plot));
    if (image > kMaxGaussians)
        refuse_value(plot_path, "det_resolution", number_text(plot.det_resolution),
                     "with " + number_text(T) + " texture components and " + std::to_string(model.F2.size()) +
                         " reflections the image could need " + number_text(image) + " Gaussians" + limit);
}

bool list_permutations(const std::string& crystal, const std::vector<Reflection>& reflections,
                       std::vector<PlaneList>& planes, std::ostream& out) {
    // The heading is printed before the crystal check, so an unknown crystal leaves only the
    // heading in the output.
    out << "\n\n\ncalculating hkl permutations...\n";
    const CrystalSystem system = crystal_system(crystal);
    if (system == CrystalSystem::Unknown) return false;
    planes = equivalent_planes_checked(system, reflections, out);
    out << "done\n" << "\n\n";
    return true;
}

void echo_detector_parameters(const PlotData& plot, const ExperimentalData& exp,
                              const std::vector<Reflection>& reflections, const CrystalData& crystal,
                              const TextureTable& table, std::ostream& out) {
    // sig_th is printed multiplied by kFwhmToSigma, not as stored.
    out << "\n\n alpha_sample = " << plot.alpha_sample << "\n beta_sample = " << plot.beta_sample
        << "\n gamma_sample = " << plot.gamma_sample << "\n min_2theta = " << plot.min_2theta
        << "\n max_2theta = " << plot.max_2theta << "\n min_phi = " << plot.min_phi << "\n max_phi = " << plot.max_phi
        << "\n detector height = " << plot.detector_height << "\n det_resolution = " << plot.det_resolution
        << "\n contrast = " << plot.contrast << "\n sig_th = " << plot.sig_th * kFwhmToSigma
        << "\n th_range = " << plot.th_range;
    echo_experimental(out, exp);
    echo_reflection_table(out, reflections);
    echo_crystal(out, crystal);
    echo_components(out, table);
    out << "\n\n plot_1D = " << plot.plot_1D << "\n band = " << plot.band << " [mm]"
        << "\n show_text_frac = " << plot.show_text_frac << "\n plot_1D_y0 = " << plot.plot_1D_y0
        << "\n plot_band_area = " << plot.plot_band_area;
}

void remove_working_files(const std::string& folder) {
    // std::remove fails quietly on a missing file, so the clean-up works whatever the run left
    // behind.
    for (const char* name :
         {"DS_rings.dat", "pattern.dat", "plot_debye_script.txt", "plot_pattern_script.txt", "plot_pattern_2_script.txt"})
        std::remove(name);
    // Run inside its project folder, the working directory's table is this run's result.
    std::error_code error;
    // equivalent compares the actual files, so the working table is removed only when it is a
    // different file from the project folder's. On an error, for example when a path is missing,
    // this overload returns false and the removal is attempted.
    if (!std::filesystem::equivalent("pattern_components.dat", join_path(folder, "pattern_components.dat"), error))
        std::remove("pattern_components.dat");
}

}  // namespace qorv
