/*
 * Computes a pole figure in multiples of the random density on a square grid over the projection
 * disc, from a model that make_pole_figure_model prepares once per run. pole_density evaluates one
 * disc point; pole_densities evaluates a block of unit sample directions at once and carries the
 * grid rows (pole_figure_row_fast), whole grids (compute_pole_figure) and lists of angles
 * (pole_densities_at). pole_figure_result then gathers the extremes over the nodes inside the
 * circle and the two cuts through the grid's middle node. The writers turn a result into the cut
 * files, the plot table and a gnuplot script that runs beside a temporary circle.dat.
 */
#include "pole_figure.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <utility>

#include "frame.hpp"
#include "number_text.hpp"
#include "parallel.hpp"
#include "plotter.hpp"

namespace qorv {

// Every per-component vector has N + 1 slots so that component T is at index T; slot 0 stays sigma
// 0, not fiber and axis Invalid, and the loops elsewhere start at 1.
PoleFigureModel make_pole_figure_model(int multiplicity, const ComponentNormals& normals, const TextureTable& table,
                                       const std::vector<double>& norm) {
    PoleFigureModel m;
    const int N = component_count(table);
    m.multiplicity = multiplicity;
    m.normals = normals;
    m.norm = norm;
    m.sigma.assign(N + 1, 0.0);
    m.fiber.assign(N + 1, false);
    m.axis.assign(N + 1, FiberAxis::Invalid);
    for (int T = 1; T <= N; ++T) {
        m.sigma[T] = table[T].FWHM / kFwhmToSigma;
        m.fiber[T] = table[T].text_type == "fiber";
        m.axis[T] = parse_fiber_axis(table[T].fiber_axis);
    }
    return m;
}

// Maps the disc point back to the unit sample direction it projects from, then sums each
// component's weights over its plane normals. Points on or outside the rim give 0, since ez > 0
// needs r2 < 1: (0, 0) is the direction (0, 0, 1), while (1, 0) gives ez = 0 and so 0.
double pole_density(const PoleFigureModel& m, double x, double y) {
    const double r2 = x * x + y * y;
    const double ez = (1.0 - r2) / (1.0 + r2);
    if (!(r2 <= 1.0 && ez > 0.0)) return 0.0;
    // Inverse of the projection x = vx / (1 + vz): the centre (0, 0) becomes (0, 0, 1), and (0.5,
    // 0) becomes r2 = 0.25, ez = 0.6, v = (0.8, 0, 0.6).
    const Vec3 v = {x * (1.0 + ez), y * (1.0 + ez), ez};
    double S = 0.0;
    const int N = static_cast<int>(m.sigma.size()) - 1;
    for (int T = 1; T <= N; ++T) {
        double sum = 0.0;
        for (const Vec3& e : m.normals[T]) {
            sum += m.fiber[T] ? fiber_weight(m.axis[T], v, e, m.sigma[T]) : peak_weight(v, e, m.sigma[T]);
        }
        S += m.norm[T] * sum;
    }
    // The random part norm[0] counts once per plane of the reflection, the same n planes that
    // scale the divisor.
    const double n = m.multiplicity;
    return (n * m.norm[0] + S) / (n * 0.07957747154594767);
}

// Scalar form of one grid row j; nodes outside the circle stay 0, and with maximum > 0 every value
// is clipped to it.
void pole_figure_row(const PoleFigureModel& model, int j, int c, double maximum, std::vector<double>& values) {
    values.assign(static_cast<std::size_t>(c) + 1, 0.0);
    const double x = grid_coordinate(j, c);
    for (int k = 0; k <= c; ++k) {
        const double y = grid_coordinate(k, c);
        const double r2 = x * x + y * y;
        const double ez = (1.0 - r2) / (1.0 + r2);
        double value = 0.0;
        if (r2 <= 1.0 && ez > 0.0) {
            value = pole_density(model, x, y);
            if (maximum > 0 && value >= maximum) value = maximum;
        }
        values[k] = value;
    }
}

// Vector form of pole_density for count unit directions given as separate x, y and z arrays. It
// writes values[0..count) and uses scratch only as working memory that may be grown. Each
// component adds its Gaussians into sum, which is scaled by norm[T] into S; the final loop applies
// the same random term and divisor as pole_density.
QORV_VECTOR_KERNEL
void pole_densities(const PoleFigureModel& m, const double* vx, const double* vy, const double* vz, int count,
                    double* values, PoleDensityScratch& scratch) {
    if (count <= 0) return;
    const std::size_t size = static_cast<std::size_t>(count);
    // S, sum and X only grow, so a scratch sized by a larger earlier call serves later smaller
    // ones.
    if (scratch.S.size() < size) {
        scratch.S.resize(size);
        scratch.sum.resize(size);
        scratch.X.resize(size);
    }
    // kfac holds the circumference factors of the fiber components in its first half and,
    // in its second, the projections on the fiber axis each factor was computed from: the
    // factor depends on the projection alone, so a caller that gives the same directions to
    // the same scratch again (the fit, block by block at every evaluation) finds them
    // computed. A NaN projection (fresh scratch) never compares equal.
    if (scratch.kfac.size() < 2 * size) scratch.kfac.assign(2 * size, std::nan(""));
    double* const S = scratch.S.data();
    double* const sum = scratch.sum.data();
    double* const kfac = scratch.kfac.data();
    // The second half starts at the middle of the whole vector, which can be longer than 2 * count
    // after a larger earlier call.
    double* const kfac_of = kfac + scratch.kfac.size() / 2;
    double* const X = scratch.X.data();
    for (int k = 0; k < count; ++k) S[k] = 0.0;
    const int N = static_cast<int>(m.sigma.size()) - 1;
    for (int T = 1; T <= N; ++T) {
        for (int k = 0; k < count; ++k) sum[k] = 0.0;
        const double sigma = m.sigma[T];
        const double inv_2s2 = 1.0 / (2.0 * sigma * sigma);
        if (!m.fiber[T]) {
            // The three axis factors of the peak weight as one exponential.
            for (const Vec3& e : m.normals[T])
                add_peak_gaussians(vx, vy, vz, count, e.x, e.y, e.z, inv_2s2, 1.0, sum, X);
        } else {
            // Skipping here leaves this component out of S, so it adds nothing rather than failing
            // inside the vector loop.
            if (m.axis[T] == FiberAxis::Invalid) continue;  // refused before any density is computed
            const double* va = m.axis[T] == FiberAxis::X ? vx : m.axis[T] == FiberAxis::Y ? vy : vz;
            int known = 1;
#pragma omp simd reduction(& : known)
            // One vectorizable pass decides whether any factor has to be recomputed; the scalar
            // loop below then redoes only the directions whose projection changed.
            for (int k = 0; k < count; ++k) known &= static_cast<int>(kfac_of[k] == va[k]);
            if (!known)
                for (int k = 0; k < count; ++k)
                    if (!(kfac_of[k] == va[k])) {
                        kfac[k] = fiber_circumference_factor(va[k]);
                        kfac_of[k] = va[k];
                    }
            for (const Vec3& e : m.normals[T]) {
                // The normal's component along the same axis that va selects from the directions.
                const double ea = m.axis[T] == FiberAxis::X ? e.x : m.axis[T] == FiberAxis::Y ? e.y : e.z;
                add_fiber_gaussians(va, kfac, count, ea, inv_2s2, 1.0, sum, X);
            }
        }
        // This loop and the last are marked: at -O2 the compiler leaves them scalar otherwise,
        // and the last holds a division per direction.
        const double norm = m.norm[T];
#pragma omp simd
        for (int k = 0; k < count; ++k) S[k] += norm * sum[k];
    }
    const double n = m.multiplicity;
    const double random = n * m.norm[0], random_density = n * 0.07957747154594767;
#pragma omp simd
    for (int k = 0; k < count; ++k) values[k] = (random + S[k]) / random_density;
}

// Same values as pole_figure_row, but it evaluates only the run of nodes inside the circle, as one
// call to pole_densities. values must hold c + 1 doubles. A fresh scratch per row means the cached
// fiber factors are not shared between rows.
void pole_figure_row_fast(const PoleFigureModel& m, int j, int c, double maximum, double* values) {
    const int count = c + 1;
    const double x = grid_coordinate(j, c);
    for (int k = 0; k < count; ++k) values[k] = 0.0;  // on and outside the circle
    // The nodes strictly inside the circle form one run k0 .. k1 - 1 of the row.
    auto inside = [&](int k) {
        const double y = grid_coordinate(k, c);
        const double r2 = x * x + y * y;
        return r2 <= 1.0 && (1.0 - r2) / (1.0 + r2) > 0.0;
    };
    int k0 = 0;
    while (k0 < count && !inside(k0)) ++k0;
    int k1 = k0;
    while (k1 < count && inside(k1)) ++k1;
    const int inner = k1 - k0;
    // A row that misses the disc, such as the rim rows, stays all zero.
    if (inner == 0) return;

    std::vector<double> vx(inner), vy(inner), vz(inner);
    for (int k = 0; k < inner; ++k) {
        const double y = grid_coordinate(k0 + k, c);
        const double r2 = x * x + y * y;
        const double ez = (1.0 - r2) / (1.0 + r2);
        vx[k] = x * (1.0 + ez);
        vy[k] = y * (1.0 + ez);
        vz[k] = ez;
    }
    PoleDensityScratch scratch;
    pole_densities(m, vx.data(), vy.data(), vz.data(), inner, values + k0, scratch);
    if (maximum > 0)
        for (int k = k0; k < k1; ++k)
            if (values[k] >= maximum) values[k] = maximum;
}

// alpha is the angle from the z axis and beta the azimuth from x, both in degrees: alpha 90, beta
// 0 gives (1, 0, 0), and alpha 0 gives (0, 0, 1).
Vec3 sample_direction(double alpha_deg, double beta_deg) {
    const double a = alpha_deg * kPi / 180.0, b = beta_deg * kPi / 180.0;
    return {std::sin(a) * std::cos(b), std::sin(a) * std::sin(b), std::cos(a)};
}

std::vector<double> pole_densities_at(const PoleFigureModel& model, const std::vector<double>& alpha,
                                      const std::vector<double>& beta, int threads) {
    // Runs first so that an invalid fiber axis stops the run before any block is evaluated.
    check_fiber_components(model);
    // Extra entries of the longer angle list are ignored.
    const long count = static_cast<long>(std::min(alpha.size(), beta.size()));
    std::vector<double> vx(count), vy(count), vz(count), values(count, 0.0);
    for (long i = 0; i < count; ++i) {
        const Vec3 v = sample_direction(alpha[i], beta[i]);
        vx[i] = v.x;
        vy[i] = v.y;
        vz[i] = v.z;
    }
    const long block = kPoleDensityBlock;
    const long blocks = (count + block - 1) / block;
    // Each block has its own scratch, so blocks share no state and any thread count gives the same
    // values; threads are used only when there is more than one block.
    parallel_for(threads, 0, blocks, [&](long b) {
        PoleDensityScratch scratch;
        const long first = b * block;
        // The last block holds the remainder: for example, count 10 with block 4 gives blocks of
        // 4, 4 and 2.
        const int n = static_cast<int>(std::min(block, count - first));
        pole_densities(model, vx.data() + first, vy.data() + first, vz.data() + first, n, values.data() + first,
                       scratch);
    }, blocks > 1);
    return values;
}

// Uses fiber_weight's own handling of an invalid axis to stop the run, as compute_pole_figure's
// comment describes; nothing is computed when every fiber axis is known.
void check_fiber_components(const PoleFigureModel& model) {
    for (std::size_t T = 1; T < model.fiber.size(); ++T)
        if (model.fiber[T] && model.axis[T] == FiberAxis::Invalid)
            fiber_weight(FiberAxis::Invalid, Vec3{}, Vec3{}, model.sigma[T]);
}

PoleFigureResult pole_figure_result(int c, double maximum, std::vector<double> values) {
    PoleFigureResult r;
    r.resolution = c;
    r.maximum = maximum;
    r.values = std::move(values);
    const int width = c + 1;
    for (int j = 0; j <= c; ++j) {
        const double x = grid_coordinate(j, c);
        for (int k = 0; k <= c; ++k) {
            const double y = grid_coordinate(k, c);
            const double r2 = x * x + y * y;
            const double value = r.value(j, k);
            // Only nodes strictly inside the circle count towards min and max, so the zero rim
            // does not become the minimum.
            if (r2 <= 1.0 && (1.0 - r2) / (1.0 + r2) > 0.0) {
                if (value > r.max) r.max = value;
                if (value < r.min) r.min = value;
            }
        }
    }
    // Both cuts pass through the node of index c / 2, e.g. 100 for c = 200: cut_x0 runs along k at
    // that j, and cut_y0 along j at that k.
    const int middle = c / 2;
    r.cut_x0.reserve(width);
    r.cut_y0.reserve(width);
    for (int k = 0; k <= c; ++k) r.cut_x0.push_back({grid_coordinate(k, c), r.value(middle, k)});
    for (int j = 0; j <= c; ++j) r.cut_y0.push_back({grid_coordinate(j, c), r.value(j, middle)});
    return r;
}

// The grid has (c + 1)^2 nodes stored row by row, with row j at j * (c + 1).
PoleFigureResult compute_pole_figure(const PoleFigureModel& model, int c, double maximum, int threads) {
    // Every grid from 2 intervals on has nodes inside the circle, where a fiber component
    // with an unknown axis stops the run at its first evaluation.
    if (c >= 2) check_fiber_components(model);
    const int width = c + 1;
    std::vector<double> values(static_cast<std::size_t>(width) * width, 0.0);
    // Rows near the edge of the circle hold fewer nodes inside it than those at its middle.
    parallel_for_uneven(threads, 0, width, [&](long j) {
        pole_figure_row_fast(model, static_cast<int>(j), c, maximum, values.data() + static_cast<std::size_t>(j) * width);
    });
    return pole_figure_result(c, maximum, std::move(values));
}

std::string pole_cut_text(const std::vector<CutPoint>& cut) {
    std::string text;
    for (const CutPoint& p : cut) {
        append_number(text, p.coordinate);
        text += '\t';
        append_number(text, p.value);
        text += '\n';
    }
    return text;
}

void write_pole_figure_cuts(const PoleFigureResult& result, const std::string& hkl, const std::string& folder) {
    // Both files are truncated and rewritten on every call.
    std::ofstream cut_x0(join_path(folder, "PF_" + hkl + "_x0_intersection.dat"), std::ios::binary | std::ios::trunc);
    cut_x0 << pole_cut_text(result.cut_x0);
    std::ofstream cut_y0(join_path(folder, "PF_" + hkl + "_y0_intersection.dat"), std::ios::binary | std::ios::trunc);
    cut_y0 << pole_cut_text(result.cut_y0);
}

namespace {

// Rows of the plot table formatted together, each row into its own text on the threads,
// before the texts are written in order.
constexpr int kTableBlockRows = 64;

// Row j of the plot table, with the texts of the y coordinates made once for all rows.
void append_table_row(const PoleFigureResult& result, int j, const std::vector<std::string>& y_texts,
                      std::string& text) {
    const int c = result.resolution;
    std::string x_text;
    append_number(x_text, grid_coordinate(j, c));
    for (int k = 0; k <= c; ++k) {
        double value = result.value(j, k);
        // The stored values are already clipped to maximum, so this puts the value maximum into
        // the table at least once, which fixes the top of the colour range at maximum.
        if (j == 0 && k == 0 && result.maximum > 0) value = result.maximum;
        text += x_text;
        text += '\t';
        text += y_texts[k];
        text += '\t';
        append_number(text, value);
        text += '\n';
    }
    // The empty line after each row separates gnuplot's scan lines for pm3d.
    text += '\n';
}

}  // namespace

void write_pole_figure_table(const PoleFigureResult& result, std::ostream& out, int threads) {
    const int c = result.resolution;
    const int rows = c + 1;
    std::vector<std::string> y_texts(static_cast<std::size_t>(rows));
    for (int k = 0; k <= c; ++k) append_number(y_texts[k], grid_coordinate(k, c));
    std::vector<std::string> texts(static_cast<std::size_t>(std::min(rows, kTableBlockRows)));
    for (int first = 0; first < rows; first += kTableBlockRows) {
        const int count = std::min(kTableBlockRows, rows - first);
        // Some thousands of lines are worth waking the threads; small grids stay here.
        parallel_for(
            threads, 0, count,
            [&](long i) {
                texts[i].clear();
                append_table_row(result, first + static_cast<int>(i), y_texts, texts[i]);
            },
            static_cast<long>(count) * rows > 4096);
        // Blocks are written after their threads finish and in row order, so the file does not
        // depend on the thread count.
        for (int i = 0; i < count; ++i) out.write(texts[i].data(), static_cast<std::streamsize>(texts[i].size()));
    }
}

void plot_pole_figure(const PoleFigureResult& result, const std::string& hkl, const std::string& folder,
                      RunContext& context) {
    if (context.plot == PlotMode::None) return;
    const std::string data_file = "pole_dat_" + hkl + ".dat";
    {
        std::ofstream data(data_file, std::ios::binary | std::ios::trunc);
        write_pole_figure_table(result, data, context.threads);
    }
    write_and_run_pole_script(data_file, hkl, result.min, result.max, join_path(folder, "PF_" + hkl), context);
    // The table is only an input for the plot and is removed after gnuplot has run.
    std::remove(data_file.c_str());
}

std::string pole_script_text(const std::string& data_file, const std::string& hkl, double min, double max) {
    std::ostringstream s;
    s << "set title \"{" << hkl << "} Pole Figure.  Min: " << min << " Max: " << max << "\"\n"
      << "set pm3d map\n"
      << "set size ratio -1\n"
      << "set arrow front from -1,0 to 1,0 lt 7 lw 1 nohead\n"
      << "set arrow front from 0,-1 to 0,1 lt 7 lw 1 nohead\n"
      << "set label \"X \" at 1.2,0.0\n"
      << "set label \"Y \" at -0.05,1.2\n"
      << "set palette defined (0 1 1 1, 0.17 0 0 1, 0.45 0 0.6 0.6, 0.55 0 1 0.5, 0.8 1 1 0, 0.95 1 0 0, 1 0.4 0 0) \n"
      << "splot [-2.9:2.9][-1.5:1.5][:] \"" << data_file
      << "\" title 'Scale: m.u.d.', 'circle.dat' w l lt 7 lw 1 notitle \n"
      << "pause -1\n";
    return s.str();
}

void write_and_run_pole_script(const std::string& data_file, const std::string& hkl, double min, double max,
                               const std::string& image_base, RunContext& context) {
    {
        std::ofstream circle("circle.dat", std::ios::binary | std::ios::trunc);
        double t = 0.0;
        // 201 points from t = 0 in steps of pi/100 end at 2 pi, so the drawn circle closes.
        for (int i = 0; i <= 200; ++i) {
            circle << std::cos(t) << "\t" << std::sin(t) << "\t0\n";
            t += 0.031415926535897934;
        }
    }
    {
        std::ofstream script("script-pole.txt", std::ios::binary | std::ios::trunc);
        script << pole_script_text(data_file, hkl, min, max);
    }
    plot_prompt(context.plot, std::cout);
    // The script scales x and y equally (the circle stays round); the image is about as
    // wide as its ranges, 5.8 by 3.
    run_gnuplot(context, "script-pole.txt", image_base, false, 1400, 800);
    // The script and circle.dat are both needed until gnuplot returns, so they are removed only
    // afterwards.
    std::remove("script-pole.txt");
    std::remove("circle.dat");
}

}  // namespace qorv
