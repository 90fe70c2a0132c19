#include "ring_image.hpp"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <ostream>
#include <sstream>
#include <vector>

#include "azimuth.hpp"
#include "frame.hpp"
#include "plotter.hpp"
#include "scattering.hpp"

namespace qorv {

DetectorGeometry detector_geometry(const PlotData& plot) {
    DetectorGeometry g;
    g.pmin = plot.min_2theta;
    g.pmax = plot.max_2theta;
    g.qmin = -plot.detector_height / 2.0 - 5.0;
    g.qmax = plot.detector_height / 2.0 + 5.0;
    g.resolution = plot.det_resolution;
    const double p_span = std::fabs(g.pmax - g.pmin), q_span = std::fabs(g.qmax - g.qmin);
    if (p_span <= q_span) {
        g.p_res = g.resolution;
        g.q_res = g.resolution * q_span / p_span;
    } else {
        g.q_res = g.resolution;
        g.p_res = g.resolution * p_span / q_span;
    }
    g.dp = (g.pmax - g.pmin) / g.p_res;
    g.dq = (g.qmax - g.qmin) / g.q_res;
    const double half = g.q_res * 0.5;
    g.half_q = std::fabs(half) < 1e18 ? static_cast<long long>(half) : 0;
    return g;
}

bool image_is_drawable(const DetectorGeometry& g) {
    if (!(g.p_res >= 0)) return true;  // no column is visited
    if (!(g.p_res <= kMaxImageSteps)) return false;
    if (!(g.q_res >= 0)) return true;  // columns without rows
    return g.q_res <= kMaxImageSteps && std::isfinite(g.dp) && std::isfinite(g.dq);
}

long long image_columns(const DetectorGeometry& g) {
    return g.p_res >= 0 && g.p_res <= kMaxImageSteps ? static_cast<long long>(g.p_res) + 1 : 0;
}

long long image_rows(const DetectorGeometry& g) {
    return g.q_res >= 0 && g.q_res <= kMaxImageSteps ? static_cast<long long>(g.q_res) + 1 : 0;
}

ImageSettings image_settings(const PlotData& plot, double det_distance) {
    ImageSettings s;
    s.D = det_distance;
    s.min_phi = plot.min_phi;
    s.max_phi = plot.max_phi;
    s.th_range = plot.th_range;
    s.sig_th = plot.sig_th;
    s.contrast = plot.contrast;
    s.band = plot.band;
    s.band_area = plot.plot_band_area == "y";
    return s;
}

PixelAngles pixel_angles(double D, double p, double q) {
    const double to_deg = 180.0 / kPi, to_rad = kPi / 180.0;
    PixelAngles a;
    a.R = std::sqrt(q * q + D * D);
    // On the equator the elevation is a right angle (D / |q| is infinite there).
    a.E = q == 0.0 ? 90.0 : std::atan(D / std::fabs(q)) * to_deg;
    a.two_theta = std::acos(D * std::cos(p * to_rad) / a.R) * to_deg;
    a.phi = std::atan2(q, D * std::sin(p * to_rad)) * to_deg;
    return a;
}

double pixel_intensity(const DetectorModel& m, const ImageSettings& s, double p, double q) {
    const PixelAngles a = pixel_angles(s.D, p, q);
    if (!(s.min_phi <= a.phi && a.phi <= s.max_phi)) return 0.0;
    const Vec3 g = scattering_vector(a.two_theta, a.phi);
    const double D_R = s.D / a.R;
    // (D/R)^2 from the distance and sin(E) from the inclination: (D/R)^3 in all.
    const double geometric = D_R * D_R * std::sin(a.E * kPi / 180.0);
    const double two_s2 = 2.0 * s.sig_th * s.sig_th;
    double LP = 0.0;
    bool have_LP = false;
    double value = 0.0;
    for (std::size_t i = 0; i < m.two_theta.size(); ++i) {
        const double tt = m.two_theta[i];
        if (!(tt - s.th_range <= a.two_theta && a.two_theta <= tt + s.th_range)) continue;
        if (!have_LP) {
            LP = lorentz_polarization(a.two_theta, m.LP_parameter);
            have_LP = true;
        }
        const TextureParts parts = texture_parts(m, i, g);
        const double d = a.two_theta - tt;
        value += (parts.main + parts.other + parts.rand) * LP * geometric * std::exp(-d * d / two_s2);
    }
    return value;
}

bool on_frame(const DetectorGeometry& g, double p, double q) {
    return p >= g.pmax - 1.0 || p <= g.pmin + 1.0 || q >= g.qmax - 5.0 || q <= g.qmin + 5.0;
}

void image_column(const DetectorModel& model, const ImageSettings& s, const DetectorGeometry& g, long long a,
                  double* values) {
    const double p = column_p(g, a);
    const long long rows = image_rows(g);
    for (long long b = 0; b < rows; ++b) {
        const double q = row_q(g, b);
        values[b] = on_frame(g, p, q) ? s.contrast : pixel_intensity(model, s, p, q);
    }
}

double shown_value(const ImageSettings& s, double q, double value) {
    if (s.band_area && -s.band / 2.0 <= q && q <= s.band / 2.0) return value + s.contrast;
    return value;
}

void compute_ring_image(const DetectorModel& model, const ImageSettings& s, const DetectorGeometry& g,
                        std::ostream& out, std::ostream& report) {
    report << "\npmin = " << g.pmin << " pmax = " << g.pmax << "\nqmin = " << g.qmin << " qmax = " << g.qmax << "\n";
    for (std::ostream* stream : {&out, &report}) {
        *stream << "\n resolution: " << g.resolution << "\n p resolution: " << g.p_res
                << "\n q resolution: " << g.q_res << "\ndp dq = " << g.dp << "\t" << g.dq << "\n";
    }
    out << "\n half_q = " << g.half_q << "\n";

    std::ofstream rings("DS_rings.dat", std::ios::binary | std::ios::trunc);
    std::ofstream middle("pattern.dat", std::ios::binary | std::ios::trunc);
    out << "\n\nCalculating the D.S. rings:\nPlease wait... 0 %" << std::flush;
    report << "\n\nCalculating the D.S. rings...\n";

    const long long columns = image_columns(g), rows = image_rows(g);
    std::vector<double> values(static_cast<std::size_t>(rows));
    for (long long a = 0; a < columns; ++a) {
        image_column(model, s, g, a, values.data());
        const double p = column_p(g, a);
        for (long long b = 0; b < rows; ++b) {
            const double q = row_q(g, b);
            rings << p << "\t" << q << "\t" << shown_value(s, q, values[b]) << "\n";
            if (b == g.half_q && g.pmin + 1.0 < p && p < g.pmax - 1.0) middle << p << "\t" << values[b] << "\n";
        }
        rings << "\n";
        const long long percent = g.p_res > 0 ? static_cast<long long>(100.0 * a / g.p_res) : 100;
        out << "\r" << "Please wait... " << percent << " %" << std::flush;
    }
    rings.close();
    middle.close();
    report << "done\n\n";
}

std::string debye_script_text(const DetectorGeometry& g) {
    std::ostringstream s;
    s << "set title \"Debye-Scherrer Rings\n"
      << "set pm3d map\n"
      << "set xlabel \"2 theta [deg]\"\n"
      << "set ylabel \"H [mm]\"\n"
      << "set xrange [" << g.pmin - 1 << ":" << g.pmax + 1 << "]\n"
      << "set yrange [" << g.qmin - 5 << ":" << g.qmax + 5 << "]\n"
      << "set palette defined (0 1 1 1, 0.16 0.05 0.05 0.5, 0.32 0 0 1, 0.48 0 1 0, 0.64 1 1 0, "
         "0.80 1 0.6471 0, 1 1 0 0)\n"
      << "splot  \"" << "DS_rings.dat" << "\" notitle\n"
      << "pause -1\n";
    return s.str();
}

std::string pattern_script_text() {
    return "reset\n"
           "set title \"Pattern\n"
           "set xlabel \"2 theta [deg]\"\n"
           "set ylabel \"Intensity\"\n"
           "plot 'pattern.dat' w l \n"
           "print \"Press ENTER to continue.\"\n"
           "pause -1\n";
}

namespace {

// Image size in pixels whose plot area roughly keeps one degree as long as one mm.
void ring_image_size(const DetectorGeometry& g, int& width, int& height) {
    const double x = std::fabs(g.pmax - g.pmin) + 2.0, y = std::fabs(g.qmax - g.qmin) + 10.0;
    double ratio = x / y;
    if (!(ratio >= 0.25)) ratio = 0.25;
    if (ratio > 4.0) ratio = 4.0;
    const double longest = 900.0;
    const double plot_w = ratio >= 1.0 ? longest : longest * ratio;
    const double plot_h = ratio >= 1.0 ? longest / ratio : longest;
    width = static_cast<int>(plot_w) + 260;  // room for the axis labels and the colour box
    height = static_cast<int>(plot_h) + 140;
}

void write_text_file(const char* name, const std::string& text) {
    std::ofstream file(name, std::ios::binary | std::ios::trunc);
    file << text;
}

}  // namespace

void plot_debye_rings(const DetectorGeometry& g, bool plot_middle_row, const std::string& folder, std::ostream& out) {
    write_text_file("plot_debye_script.txt", debye_script_text(g));
    write_text_file("plot_pattern_script.txt", pattern_script_text());
    plot_prompt(out);
    if (plot_middle_row) run_gnuplot("plot_pattern_script.txt", join_path(folder, "Pattern"), true);
    int width = 0, height = 0;
    ring_image_size(g, width, height);
    run_gnuplot("plot_debye_script.txt", join_path(folder, "DS_rings"), false, width, height);
}

}  // namespace qorv
