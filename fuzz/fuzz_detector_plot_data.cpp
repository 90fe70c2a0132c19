// qorv_plot_data.dat (and, after a line "%%", qorv_experimental_data.dat) through the
// detector tool's checks and every step that follows them on a copper model with a
// measured and an unmeasured component: the band limits or the constant azimuth window,
// the check of the work, the purity integrals and their table, the 1-D script, the
// detector geometry, the image script and, for an image small enough to finish quickly,
// its first, middle and last columns.
#include <cmath>
#include <string>

#include "detector_model.hpp"
#include "detector_run.hpp"
#include "frame.hpp"
#include "fuzz_support.hpp"
#include "params.hpp"
#include "pattern_plot.hpp"
#include "peak_purity.hpp"
#include "reflections.hpp"
#include "ring_image.hpp"

namespace {

// Two components on the normals of the copper planes, |F|^2 = 100 for every plane.
qorv::DetectorModel copper_model(const std::vector<qorv::Reflection>& reflections, double LP_parameter) {
    using namespace qorv;
    // Rows 1 and 2 of the table hold the two components; row 0 keeps its default, and the normals
    // below are indexed the same way.
    TextureTable table(3);
    table[1] = {"peak", 0.4, 0, 0, 0, 0.2, "notype", "y"};
    table[2] = {"fiber", 0.3, 0, 45, 0, 0.05, "z_vec", "n"};
    // Sized 3 to match the table, so normals[c] lines up with table[c]; normals[0] stays empty.
    ReflectionNormals normals(3);
    std::vector<std::vector<double>> F2;
    for (const Reflection& r : reflections) {
        const PlaneList planes = cubic_planes(r.h, r.k, r.l, r.multiplicity);
        std::vector<Vec3> e;
        for (const Miller& m : planes) {
            // n is the length of the Miller vector; for (1,1,1) it is sqrt(3) ≈ 1.732, so each
            // unit-normal component is about 0.577.
            const double n = std::sqrt(static_cast<double>(m.h * m.h + m.k * m.k + m.l * m.l));
            e.push_back({m.h / n, m.k / n, m.l / n});
        }
        // Both components get the same normal list, so normals[c][i] belongs to reflections[i].
        normals[1].push_back(e);
        normals[2].push_back(e);
        // One |F|^2 value per plane, so F2[i] has as many entries as the normal list e.
        F2.push_back(std::vector<double>(e.size(), 100.0));
    }
    return make_detector_model(reflections, F2, table, {0.02, 8.8, 27.0}, normals, LP_parameter);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qorv;
    const std::string input(reinterpret_cast<const char*>(data), size);
    // The marker needs a newline on both sides; everything before it is the plot file.
    const std::size_t split = input.find("\n%%\n");
    const std::string plot_text = input.substr(0, split);
    // split + 4 skips the four marker characters. With no marker, an empty experimental file is
    // still written but never read.
    const std::string exp_text = split == std::string::npos ? std::string() : input.substr(split + 4);
    const std::string plot_path = qorv_fuzz::write_input(
        "qorv_plot_data.dat", reinterpret_cast<const uint8_t*>(plot_text.data()), plot_text.size());
    const std::string exp_path = qorv_fuzz::write_input(
        "qorv_experimental_data.dat", reinterpret_cast<const uint8_t*>(exp_text.data()), exp_text.size());
    std::ostream& out = qorv_fuzz::null_stream();
    qorv_fuzz::guarded([&] {
        const PlotData plot = read_plot_data(plot_path, out);
        check_plot_data(plot, plot_path);
        ExperimentalData exp;
        // These defaults stand only when there is no second part; otherwise read_experimental_data
        // replaces the whole of exp.
        exp.lambda = 0.154056;
        exp.det_distance = 100;
        if (split != std::string::npos) exp = read_experimental_data(exp_path, out);

        const std::vector<Reflection> reflections = reflection_geometry(
            {"1,1,1", "2,0,0", "2,2,0", "3,1,1"}, "fcc", 0.36149, 0.0, exp.lambda, ReflectionParser::Separator);
        const DetectorModel model = copper_model(reflections, exp.LP_parameter);

        // The band limits are computed and written even when the band is 0 and they are replaced
        // below; their count sets the number of constant windows.
        std::vector<RingWindow> windows = band_phi_limits(plot.band, model.two_theta, exp.det_distance);
        write_band_limits(model.two_theta, windows, out);
        if (plot.band == 0.0) {
            windows = constant_phi_windows(plot.min_phi, plot.max_phi, windows.size());
            write_constant_phi_windows(windows, out);
        }
        check_detector_work(model, windows, plot, plot_path, "qorv_texture_data.dat");

        const PurityTable purity = peak_purity(model, windows, 1);
        write_purity_table(reflections, windows, purity, out);
        write_pattern_components(reflections, purity, qorv_fuzz::work_dir() + "/pattern_components.dat", out);
        // A negative purity total is a fault, and the trap makes the fuzzer report it.
        for (std::size_t i = 0; i < reflections.size(); ++i)
            if (purity.total[i] < 0.0) __builtin_trap();
        const PatternPeaks peaks = pattern_peaks(reflections, purity);
        out << pattern_1d_script_text(peaks, last_plotted_peak(peaks.two_theta, plot.max_2theta), plot.sig_th,
                                      plot.min_2theta, plot.max_2theta, plot.show_text_frac, "proj");
        // A 1-D-only plot stops before the detector geometry and the image.
        if (plot.plot_1D == "y") return;

        const DetectorGeometry g = detector_geometry(plot);
        out << debye_script_text(g);
        const long long columns = image_columns(g), rows = image_rows(g);
        // The 2000-row cap keeps each run fast; values is sized to one full column.
        if (rows > 2000) return;
        const ImageSettings s = image_settings(plot, exp.det_distance);
        std::vector<double> values(static_cast<std::size_t>(rows));
        // These are the first, middle and last columns. With one column all three are 0; with zero
        // or fewer columns the check below skips each one.
        for (long long a : {0LL, columns / 2, columns - 1}) {
            if (a < 0 || a >= columns) continue;
            image_column(model, s, g, a, values.data());
            std::string text;
            // The text is built and then dropped; this only exercises the number formatting.
            for (double v : values) append_number(text, shown_value(s, 0.0, v));
        }
    });
    return 0;
}
