#include "ring_image.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <ostream>
#include <sstream>
#include <vector>

#include "azimuth.hpp"
#include "frame.hpp"
#include "parallel.hpp"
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
    return g.q_res <= kMaxImageSteps && std::isfinite(g.dp) && std::isfinite(g.dq) &&
           static_cast<double>(image_columns(g)) * static_cast<double>(image_rows(g)) <= kMaxImagePixels;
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

namespace {

// Rows of one column computed together: the scratch of a tile stays in the first-level
// cache, on the stack.
constexpr int kTile = 256;

// Lorentz-polarization factors (lorentz_polarization of the core) of n scattering angles
// given by c = cos 2theta, so that the pixel loops need no trigonometric function:
// sin 2theta = sqrt((1 - c)(1 + c)) and sin theta = sqrt((1 - c) / 2).
QORV_VECTOR_KERNEL
void lorentz_polarization_of_cosines(const double* c, int n, double LP_parameter, double* LP) {
    if (LP_parameter != 0.0) {
        const double cm = std::cos(LP_parameter * kPi / 180.0);
        const double C = cm * cm;
#pragma omp simd
        for (int k = 0; k < n; ++k)
            LP[k] = (1.0 + C * (c[k] * c[k])) /
                    ((1.0 + C) * std::sqrt((1.0 - c[k]) * (1.0 + c[k])) * std::sqrt((1.0 - c[k]) * 0.5));
    } else {
#pragma omp simd
        for (int k = 0; k < n; ++k)
            LP[k] = (1.0 + c[k] * c[k]) / (std::sqrt((1.0 - c[k]) * (1.0 + c[k])) * std::sqrt((1.0 - c[k]) * 0.5));
    }
}

// Summed intensity of the n <= kTile pixels (p, q[k]) of one column, vectorised across
// the pixels; each pixel is summed over the reflections, components and planes in the
// order of the straightforward pixel sum, and its windows are decided on the same angles.
QORV_VECTOR_KERNEL
void pixel_tile(const DetectorModel& m, const ImageSettings& s, double p, const double* q, int n, double* values) {
    const double to_deg = 180.0 / kPi, to_rad = kPi / 180.0;
    const double D = s.D;
    const double D_cos_p = D * std::cos(p * to_rad), D_sin_p = D * std::sin(p * to_rad);
    // The pixels that a ring may reach, gathered to the front.
    int pixel[kTile];
    double lit_q[kTile], u_x[kTile], tt[kTile], geo[kTile], LP[kTile], gx[kTile], gy[kTile], gz[kTile];
    // The pixels of one reflection's window, gathered.
    int at[kTile];
    double w_tt[kTile], w_LP[kTile], w_geo[kTile], w_gx[kTile], w_gy[kTile], w_gz[kTile];
    double w_main[kTile], w_other[kTile], w_sum[4 * kTile];

    // The azimuth window. Where D sin p >= 0 every pixel's azimuth lies between -90 and 90
    // degrees, so a window holding that half turn takes the whole column without an azimuth.
    const bool whole_half = s.min_phi <= -90.0 && s.max_phi >= 90.0 && D_sin_p >= 0.0 && !std::signbit(D_sin_p);
    int inside = 0;
    for (int k = 0; k < n; ++k) {
        values[k] = 0.0;
        if (!whole_half) {
            const double phi = std::atan2(q[k], D_sin_p) * to_deg;
            if (!(s.min_phi <= phi && phi <= s.max_phi)) continue;
        }
        pixel[inside] = k;
        lit_q[inside] = q[k];
        ++inside;
    }
    // The pixel sees the sample along u = (D cos p, D sin p, q) / R = (cos 2theta,
    // sin 2theta cos phi, sin 2theta sin phi).
#pragma omp simd
    for (int k = 0; k < inside; ++k) u_x[k] = D_cos_p / std::sqrt(lit_q[k] * lit_q[k] + D * D);

    // The 2theta windows as ranges of cos 2theta, widened far beyond any rounding: a pixel
    // outside all of them lies in no window and needs no 2theta. The windows themselves
    // are decided on 2theta below.
    const std::size_t reflections = m.two_theta.size();
    double u_low[64], u_high[64];
    const bool prefilter = reflections <= 64;
    if (prefilter) {
        for (std::size_t i = 0; i < reflections; ++i) {
            const double low = m.two_theta[i] - s.th_range, high = m.two_theta[i] + s.th_range;
            u_low[i] = std::cos(std::min(high, 180.0) * to_rad) - 1e-9;
            u_high[i] = std::cos(std::max(low, 0.0) * to_rad) + 1e-9;
        }
    }
    int lit = 0;
    for (int k = 0; k < inside; ++k) {
        bool reached = !prefilter;
        for (std::size_t i = 0; i < reflections && !reached; ++i) reached = u_low[i] <= u_x[k] && u_x[k] <= u_high[i];
        if (!reached) continue;
        pixel[lit] = pixel[k];
        lit_q[lit] = lit_q[k];
        u_x[lit] = u_x[k];
        tt[lit] = std::acos(u_x[k]) * to_deg;
        ++lit;
    }
    lorentz_polarization_of_cosines(u_x, lit, m.LP_parameter, LP);
    // The unit scattering vector is (1 - u_x, u_y, u_z) / sqrt(2 (1 - u_x)) = (sin theta,
    // cos theta cos phi, cos theta sin phi).
#pragma omp simd
    for (int k = 0; k < lit; ++k) {
        const double inv_R = 1.0 / std::sqrt(lit_q[k] * lit_q[k] + D * D);
        const double D_R = D * inv_R;
        // (D/R)^2 from the distance and sin(E) = D/R from the inclination.
        geo[k] = D_R * D_R * D_R;
        const double one_minus = 1.0 - u_x[k];
        const double scale = 1.0 / std::sqrt(2.0 * one_minus);
        gx[k] = one_minus * scale;
        gy[k] = D_sin_p * inv_R * scale;
        gz[k] = lit_q[k] * inv_R * scale;
    }

    const double two_s2 = 2.0 * s.sig_th * s.sig_th;
    for (std::size_t i = 0; i < reflections; ++i) {
        const double tt_i = m.two_theta[i];
        const double low = tt_i - s.th_range, high = tt_i + s.th_range;
        int count = 0;
        for (int k = 0; k < lit; ++k) {
            if (!(low <= tt[k] && tt[k] <= high)) continue;
            at[count] = k;
            w_tt[count] = tt[k];
            w_LP[count] = LP[k];
            w_geo[count] = geo[k];
            w_gx[count] = gx[k];
            w_gy[count] = gy[k];
            w_gz[count] = gz[k];
            ++count;
        }
        if (count == 0) continue;
        texture_sums(m, i, w_gx, w_gy, w_gz, count, w_sum, w_main, w_other);
        const double rand = m.norm[0] * m.F2_sum[i];
#pragma omp simd
        for (int k = 0; k < count; ++k) {
            const double d = w_tt[k] - tt_i;
            w_sum[k] = (w_main[k] + w_other[k] + rand) * w_LP[k] * w_geo[k] * exp(-d * d / two_s2);
        }
        for (int k = 0; k < count; ++k) values[pixel[at[k]]] += w_sum[k];
    }
}

}  // namespace

double pixel_intensity(const DetectorModel& m, const ImageSettings& s, double p, double q) {
    double value = 0.0;
    pixel_tile(m, s, p, &q, 1, &value);
    return value;
}

bool on_frame(const DetectorGeometry& g, double p, double q) {
    return p >= g.pmax - 1.0 || p <= g.pmin + 1.0 || q >= g.qmax - 5.0 || q <= g.qmin + 5.0;
}

void image_column(const DetectorModel& model, const ImageSettings& s, const DetectorGeometry& g, long long a,
                  double* values) {
    const double p = column_p(g, a);
    const long long rows = image_rows(g);
    double q[kTile], tile[kTile];
    int row[kTile];
    for (long long first = 0; first < rows; first += kTile) {
        const int n = static_cast<int>(std::min<long long>(kTile, rows - first));
        int inner = 0;
        for (int k = 0; k < n; ++k) {
            const double qb = row_q(g, first + k);
            if (on_frame(g, p, qb)) {
                values[first + k] = s.contrast;
            } else {
                q[inner] = qb;
                row[inner] = k;
                ++inner;
            }
        }
        pixel_tile(model, s, p, q, inner, tile);
        for (int k = 0; k < inner; ++k) values[first + row[k]] = tile[k];
    }
}

double shown_value(const ImageSettings& s, double q, double value) {
    if (s.band_area && -s.band / 2.0 <= q && q <= s.band / 2.0) return value + s.contrast;
    return value;
}

namespace {

// The lines of one column of DS_rings.dat, closed by its empty line.
void column_text(const ImageSettings& s, const DetectorGeometry& g, long long a, const double* values,
                 long long rows, std::string& text) {
    text.clear();
    std::string p_text;
    append_number(p_text, column_p(g, a));
    p_text += '\t';
    for (long long b = 0; b < rows; ++b) {
        const double q = row_q(g, b);
        text += p_text;
        append_number(text, q);
        text += '\t';
        append_number(text, shown_value(s, q, values[b]));
        text += '\n';
    }
    text += '\n';
}

// Pixel values held at once while the image is computed: a block of columns.
constexpr long long kBlockValues = 1 << 20;
constexpr long long kMaxBlockColumns = 64;

}  // namespace

long long image_block_columns(const DetectorGeometry& g, int threads) {
    const long long by_size = std::min(kMaxBlockColumns, kBlockValues / std::max(image_rows(g), 1LL));
    return std::max<long long>({1, by_size, thread_count(threads)});
}

void image_block(const DetectorModel& model, const ImageSettings& s, const DetectorGeometry& g, long long first,
                 long long count, double* values, int threads) {
    const long long rows = image_rows(g);
    // Columns crossing many rings cost more than others: the threads take them as they come free.
    parallel_for_uneven(threads, 0, count, [&](long c) { image_column(model, s, g, first + c, values + c * rows); });
}

MiddleRow compute_ring_image(const DetectorModel& model, const ImageSettings& s, const DetectorGeometry& g,
                             const ImageBlockSink& sink, int threads) {
    MiddleRow middle;
    const long long columns = image_columns(g), rows = image_rows(g);
    const long long block = image_block_columns(g, threads);
    std::vector<double> values(static_cast<std::size_t>(block * rows));
    for (long long first = 0; first < columns; first += block) {
        const long long count = std::min(block, columns - first);
        image_block(model, s, g, first, count, values.data(), threads);
        for (long long c = 0; c < count; ++c) {
            const double p = column_p(g, first + c);
            if (0 <= g.half_q && g.half_q < rows && g.pmin + 1.0 < p && p < g.pmax - 1.0) {
                middle.p.push_back(p);
                middle.value.push_back(values[c * rows + g.half_q]);
            }
        }
        sink(ImageBlock{first, count, rows, values.data()});
    }
    return middle;
}

void write_image_geometry(const DetectorGeometry& g, std::ostream& out, std::ostream& report) {
    report << "\npmin = " << g.pmin << " pmax = " << g.pmax << "\nqmin = " << g.qmin << " qmax = " << g.qmax << "\n";
    for (std::ostream* stream : {&out, &report}) {
        *stream << "\n resolution: " << g.resolution << "\n p resolution: " << g.p_res
                << "\n q resolution: " << g.q_res << "\ndp dq = " << g.dp << "\t" << g.dq << "\n";
    }
    out << "\n half_q = " << g.half_q << "\n";
    out << "\n\nCalculating the D.S. rings:\nPlease wait... 0 %" << std::flush;
    report << "\n\nCalculating the D.S. rings...\n";
}

void write_image_progress(const DetectorGeometry& g, long long first, long long count, std::ostream& out) {
    for (long long a = first; a < first + count; ++a) {
        const long long percent = g.p_res > 0 ? static_cast<long long>(100.0 * a / g.p_res) : 100;
        out << "\r" << "Please wait... " << percent << " %";
    }
    out << std::flush;
}

void write_image_columns(const ImageSettings& s, const DetectorGeometry& g, const ImageBlock& block,
                         std::ostream& rings, int threads) {
    std::vector<std::string> texts(static_cast<std::size_t>(block.count));
    parallel_for(threads, 0, block.count, [&](long c) {
        column_text(s, g, block.first + c, block.values + c * block.rows, block.rows, texts[c]);
    });
    for (const std::string& text : texts) rings.write(text.data(), static_cast<std::streamsize>(text.size()));
}

void write_middle_row(const MiddleRow& row, std::ostream& file) {
    for (std::size_t k = 0; k < row.p.size(); ++k) file << row.p[k] << "\t" << row.value[k] << "\n";
}

void ring_image_tables(const DetectorModel& model, const ImageSettings& s, const DetectorGeometry& g, bool tables,
                       std::ostream& out, std::ostream& report, int threads) {
    write_image_geometry(g, out, report);
    if (tables) {
        std::ofstream rings("DS_rings.dat", std::ios::binary | std::ios::trunc);
        const MiddleRow middle = compute_ring_image(
            model, s, g,
            [&](const ImageBlock& block) {
                write_image_columns(s, g, block, rings, threads);
                write_image_progress(g, block.first, block.count, out);
            },
            threads);
        std::ofstream file("pattern.dat", std::ios::binary | std::ios::trunc);
        write_middle_row(middle, file);
    } else {
        write_image_progress(g, 0, image_columns(g), out);
    }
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

void plot_debye_rings(const DetectorGeometry& g, bool plot_middle_row, const std::string& folder, std::ostream& out,
                      RunContext& context) {
    write_text_file("plot_debye_script.txt", debye_script_text(g));
    write_text_file("plot_pattern_script.txt", pattern_script_text());
    plot_prompt(context.plot, out);
    if (plot_middle_row) run_gnuplot(context, "plot_pattern_script.txt", join_path(folder, "Pattern"), true);
    int width = 0, height = 0;
    ring_image_size(g, width, height);
    run_gnuplot(context, "plot_debye_script.txt", join_path(folder, "DS_rings"), false, width, height);
}

}  // namespace qorv
