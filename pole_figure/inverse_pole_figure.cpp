/*
 * Computes inverse pole figures, the density of crystal directions that lie along one chosen
 * sample direction, over the standard triangle of a cubic or hexagonal crystal, and writes them as
 * a text table and a gnuplot script. parse_ipf_option turns the command option into a named unit
 * sample direction. make_inverse_pole_figure_model collects, for each texture component, its
 * rotation, Gaussian width, fiber flag and axis, together with the Laue group of the crystal
 * system. compute_inverse_pole_figure lays a fan-shaped grid of directions over the triangle and
 * evaluates inverse_pole_densities block by block in parallel. The table, the outline, the labels
 * and the image size all map directions through triangle_point, so their x and y agree.
 */
#include "inverse_pole_figure.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <locale>
#include <sstream>

#include "frame.hpp"
#include "number_text.hpp"
#include "parallel.hpp"
#include "plotter.hpp"
#include "pole_figure.hpp"

namespace qorv {

namespace {

constexpr double kInvFourPi = 0.07957747154594767;  // 1 / (4 pi), as the pole figure divides by it

// Small vector helpers for this file; unit divides by the length, and parse_ipf_option rejects a
// zero vector before it calls unit.
Vec3 operator+(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 operator*(double s, const Vec3& v) { return {s * v.x, s * v.y, s * v.z}; }
Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Vec3 unit(const Vec3& v) { return (1.0 / std::sqrt(norm2(v))) * v; }

// Ends the run with the usage status, and the message quotes the rejected text.
[[noreturn]] void bad_ipf_option(const std::string& value) {
    throw Error("\nERROR! --ipf takes ND, RD, TD or a sample direction x,y,z (not 0,0,0), not: " + value + "\n",
                status::usage);
}

// The six orders of three indices.
constexpr int kOrders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};

}  // namespace

// The three named axes map to fixed unit vectors; any other value must be three comma-separated
// numbers, e.g. "1,1,0" gives the name "1_1_0" and the direction (0.7071, 0.7071, 0).
SampleAxis parse_ipf_option(const std::string& value) {
    if (value == "ND") return {"ND", {0, 0, 1}};
    if (value == "RD") return {"RD", {1, 0, 0}};
    if (value == "TD") return {"TD", {0, 1, 0}};
    std::vector<double> numbers;
    std::string name;
    std::istringstream items(value);
    std::string item;
    while (std::getline(items, item, ',')) {
        char* end = nullptr;
        // An empty item (as in "1,,0") is rejected, and strtod must consume the whole item, so
        // "1x" fails, as does a non-finite number.
        const double number = item.empty() ? 0.0 : std::strtod(item.c_str(), &end);
        if (item.empty() || end != item.c_str() + item.size() || !std::isfinite(number)) bad_ipf_option(value);
        numbers.push_back(number);
        name += (name.empty() ? "" : "_") + item;
    }
    // getline drops an empty field after a final comma, so "1,2,3," would still yield three
    // numbers; the back() test catches it. An empty value stops at the count test before back() is
    // read.
    if (numbers.size() != 3 || value.back() == ',') bad_ipf_option(value);
    const Vec3 v = {numbers[0], numbers[1], numbers[2]};
    // The negated comparison also rejects a NaN norm, and the isfinite test rejects components
    // whose squares overflow, such as 1e200.
    if (!(norm2(v) > 0.0) || !std::isfinite(norm2(v))) bad_ipf_option(value);
    return {name, unit(v)};
}

// Cubic gives 6 orders times 8 sign patterns, 48 matrices including the improper ones; hexagonal
// gives 24; any other system gives an empty group.
std::vector<Mat3> laue_group(CrystalSystem system) {
    std::vector<Mat3> group;
    if (system == CrystalSystem::Cubic) {
        // Every order of the axes with every sign: (M v)_r = s_r v_p[r].
        for (const auto& p : kOrders)
            for (int signs = 0; signs < 8; ++signs) {
                double m[3][3] = {};
                // Row r has a single entry, in column p[r], and its sign is bit r of signs. For
                // example, p = {1, 2, 0} with signs = 1 maps v to (-v.y, v.z, v.x).
                for (int r = 0; r < 3; ++r) m[r][p[r]] = (signs >> r) & 1 ? -1.0 : 1.0;
                group.push_back({{m[0][0], m[0][1], m[0][2]}, {m[1][0], m[1][1], m[1][2]}, {m[2][0], m[2][1], m[2][2]}});
            }
        return group;
    }
    if (system != CrystalSystem::Hexagonal) return group;
    // The planes' rule: the indices h, k, i = -(h + k) in any order with one common sign,
    // l with either sign. In the frame the normal of (h, k, l) is L (h, k) across and l
    // along z (crystal_normal), L = [[2/sqrt3, 1/sqrt3], [0, 1]]: an order and sign M of
    // the indices is L M L^-1 there.
    const double r3 = std::sqrt(3.0);
    // Linv is the inverse of L: their product works out to the identity, since (2/sqrt3)(-1/2) +
    // 1/sqrt3 = 0.
    const double L[2][2] = {{2 / r3, 1 / r3}, {0, 1}}, Linv[2][2] = {{r3 / 2, -0.5}, {0, 1}};
    for (const auto& p : kOrders)
        for (int s : {1, -1})
            for (int sl : {1, -1}) {
                double M[2][2];
                for (int column = 0; column < 2; ++column) {
                    // Column 0 is the image of (h, k) = (1, 0), where t = (1, 0, -1), and column 1
                    // is the image of (0, 1). For p = {2, 0, 1} and s = 1, M = [[-1, -1], [1, 0]]
                    // sends (h, k) to (i, h), a threefold turn.
                    const int h = column == 0, k = column == 1;
                    const int t[3] = {h, k, -(h + k)};
                    M[0][column] = s * t[p[0]];
                    M[1][column] = s * t[p[1]];
                }
                double A[2][2];
                for (int r = 0; r < 2; ++r)
                    for (int c = 0; c < 2; ++c) {
                        A[r][c] = 0.0;
                        for (int u = 0; u < 2; ++u)
                            for (int w = 0; w < 2; ++w) A[r][c] += L[r][u] * M[u][w] * Linv[w][c];
                    }
                // The sign of l acts on z alone, so z is kept out of the 2 x 2 block.
                group.push_back({{A[0][0], A[0][1], 0}, {A[1][0], A[1][1], 0}, {0, 0, double(sl)}});
            }
    return group;
}

// Entries are indexed 1..N, and slot 0 stays default; norm is kept whole, because
// inverse_pole_densities reads norm[0] as the random part.
InversePoleFigureModel make_inverse_pole_figure_model(CrystalSystem system, const TextureTable& table,
                                                      const std::vector<double>& norm) {
    InversePoleFigureModel m;
    const int N = component_count(table);
    m.symmetry = laue_group(system);
    m.norm = norm;
    m.orientation.assign(N + 1, Mat3{});
    m.sigma.assign(N + 1, 0.0);
    m.fiber.assign(N + 1, false);
    m.axis.assign(N + 1, FiberAxis::Invalid);
    for (int T = 1; T <= N; ++T) {
        m.orientation[T] = euler_matrix(component_orientation(table[T]));
        m.sigma[T] = table[T].FWHM / kFwhmToSigma;
        m.fiber[T] = table[T].text_type == "fiber";
        // This may give FiberAxis::Invalid for a fiber component; compute_inverse_pole_figure
        // stops on that before any density is computed.
        m.axis[T] = parse_fiber_axis(table[T].fiber_axis);
    }
    return m;
}

QORV_VECTOR_KERNEL
void inverse_pole_densities(const InversePoleFigureModel& m, const Vec3& sample, const double* dx,
                            const double* dy, const double* dz, int count, double* values, double* X, double* sum) {
    for (int k = 0; k < count; ++k) values[k] = 0.0;
    // The component count comes from sigma, so every per-component vector of the model must hold N
    // + 1 entries.
    const int N = static_cast<int>(m.sigma.size()) - 1;
    for (int T = 1; T <= N; ++T) {
        for (int k = 0; k < count; ++k) sum[k] = 0.0;
        const double inv_2s2 = 1.0 / (2.0 * m.sigma[T] * m.sigma[T]);
        // |s - R g d| = |g^T R^T s - d|: the sample direction seen from the crystal, and its
        // equivalents, against the crystal directions.
        const Mat3 back = transpose(m.orientation[T]);
        if (!m.fiber[T]) {
            const Vec3 seen = back * sample;
            for (const Mat3& g : m.symmetry) {
                const Vec3 u = g * seen;
                // The peak weight 1.0 leaves the scaling to norm[T] in the loop's last step.
                add_peak_gaussians(dx, dy, dz, count, u.x, u.y, u.z, inv_2s2, 1.0, sum, X);
            }
        } else {
            // A fiber component without a valid axis adds nothing here.
            if (m.axis[T] == FiberAxis::Invalid) continue;
            // The fiber weight takes the projections on the fiber axis a: s.a, and a.(R g d) =
            // (g^T R^T a).d; its circumference factor is that of s.
            const Vec3 a = fiber_axis_vector(m.axis[T]);
            // The projection s.a and its circumference factor do not depend on the crystal
            // direction, so they are computed once per component.
            const double sa = dot(sample, a);
            const double factor = fiber_circumference_factor(sa);
            const Vec3 seen = back * a;
            for (const Mat3& g : m.symmetry) {
                const Vec3 b = g * seen;
#pragma omp simd
                for (int k = 0; k < count; ++k) {
                    // This is the projection of the crystal direction on the axis as turned into
                    // the crystal frame, minus the sample direction's own projection.
                    const double d = b.x * dx[k] + b.y * dy[k] + b.z * dz[k] - sa;
                    X[k] = -d * d * inv_2s2;
                }
                // Exponentiates the exponents in place.
                gauss_exps(X, X, count);
#pragma omp simd
                for (int k = 0; k < count; ++k) sum[k] += factor * X[k];
            }
        }
        for (int k = 0; k < count; ++k) values[k] += m.norm[T] * sum[k];
    }
    const double n = static_cast<double>(m.symmetry.size());
    // This equals 4 pi (norm[0] + values / n), averaging the sum over the n equivalents. A purely
    // random texture with norm[0] = 1 / (4 pi) gives 1 at every direction.
    for (int k = 0; k < count; ++k) values[k] = (n * m.norm[0] + values[k]) / (n * kInvFourPi);
}

// Any system other than hexagonal is drawn as cubic. The multiplicities, 24 and 48, match the
// sizes of the groups that laue_group builds.
StandardTriangle standard_triangle(CrystalSystem system) {
    StandardTriangle t;
    t.system = system == CrystalSystem::Hexagonal ? CrystalSystem::Hexagonal : CrystalSystem::Cubic;
    if (system == CrystalSystem::Hexagonal) {
        const double r3 = std::sqrt(3.0);
        t.corner = {Vec3{0, 0, 1}, Vec3{r3 / 2, -0.5, 0}, Vec3{1, 0, 0}};
        t.label = {"[0001]", "[2-1-10]", "[10-10]"};
        // Turns the hexagonal drawing by 30 degrees about the disc centre.
        t.turn = kPi / 6;
        t.multiplicity = 24;
        return t;
    }
    t.corner = {Vec3{0, 0, 1}, unit({1, 0, 1}), unit({1, 1, 1})};
    t.label = {"[001]", "[101]", "[111]"};
    t.turn = 0.0;
    t.multiplicity = 48;
    return t;
}

DiscPoint triangle_point(const StandardTriangle& triangle, Projection projection, const Vec3& d) {
    const DiscPoint p = disc_point(projection, d);
    const double c = std::cos(triangle.turn), s = std::sin(triangle.turn);
    return {c * p.x - s * p.y, s * p.x + c * p.y};
}

// Spherical interpolation from a (t = 0) to b (t = 1); atan2 keeps the angle accurate when a and b
// are close. For a = (0,0,1), b = (1,0,0) and t = 0.5, the angle is pi/2 and the result is (0.707,
// 0, 0.707). Nearly equal ends return a.
Vec3 arc_point(const Vec3& a, const Vec3& b, double t) {
    const double angle = std::atan2(std::sqrt(norm2(cross(a, b))), dot(a, b));
    if (angle < 1e-12) return a;
    const double s = std::sin(angle);
    return unit((std::sin((1.0 - t) * angle) / s) * a + (std::sin(t * angle) / s) * b);
}

namespace {

// The fiber weight's own stop ("Wrong Fiber axis", status -1) for a fiber component without
// a valid axis, before any density is computed.
void stop_on_unknown_fiber_axis(const InversePoleFigureModel& m) {
    // Calls fiber_weight with the invalid axis only to get its stop.
    for (std::size_t T = 1; T < m.fiber.size(); ++T)
        if (m.fiber[T] && m.axis[T] == FiberAxis::Invalid) fiber_weight(FiberAxis::Invalid, Vec3{}, Vec3{}, 1.0);
}

}  // namespace

InversePoleFigureResult compute_inverse_pole_figure(const InversePoleFigureModel& model,
                                                    const StandardTriangle& triangle, const Vec3& sample, int c,
                                                    Projection projection, int threads) {
    stop_on_unknown_fiber_axis(model);
    InversePoleFigureResult r;
    r.resolution = c;
    // The grid has (c + 1)^2 points, e.g. 9 for c = 2; row i and column j sit at n = i * width +
    // j.
    const long width = c + 1, count = width * width;
    r.directions.resize(count);
    r.points.resize(count);
    r.values.assign(count, 0.0);
    for (int i = 0; i <= c; ++i) {
        // Row i ends on the edge from corner 1 to corner 2 at fraction i / c, and its columns run
        // from corner 0 to that point. Row 0 is therefore the edge from corner 0 to corner 1, and
        // row c is the edge from corner 0 to corner 2.
        const Vec3 end = arc_point(triangle.corner[1], triangle.corner[2], double(i) / c);
        for (int j = 0; j <= c; ++j) {
            const long n = i * width + j;
            // Column 0 of every row is corner 0 itself, set directly.
            r.directions[n] = j == 0 ? triangle.corner[0] : arc_point(triangle.corner[0], end, double(j) / c);
            r.points[n] = triangle_point(triangle, projection, r.directions[n]);
        }
    }
    // The directions are split into separate coordinate arrays for the vector kernel.
    std::vector<double> dx(count), dy(count), dz(count);
    for (long n = 0; n < count; ++n) {
        dx[n] = r.directions[n].x;
        dy[n] = r.directions[n].y;
        dz[n] = r.directions[n].z;
    }
    const long block = kPoleDensityBlock;
    // Rounds up, so the last block can be shorter. Each block writes only its own slice of
    // r.values and owns its scratch, and threads are used only when there is more than one block.
    const long blocks = (count + block - 1) / block;
    parallel_for(threads, 0, blocks, [&](long b) {
        const long first = b * block;
        const int n = static_cast<int>(std::min(block, count - first));
        std::vector<double> X(n), sum(n);
        inverse_pole_densities(model, sample, dx.data() + first, dy.data() + first, dz.data() + first, n,
                               r.values.data() + first, X.data(), sum.data());
    }, blocks > 1);
    // The range over all points feeds the plot title and the colour range.
    r.min = *std::min_element(r.values.begin(), r.values.end());
    r.max = *std::max_element(r.values.begin(), r.values.end());
    return r;
}

// The header lines start with '#', then one line per grid point, with a blank line after each row
// i so that gnuplot reads the rows as a grid for pm3d.
std::string inverse_pole_figure_text(const InversePoleFigureResult& result, const SampleAxis& sample,
                                     const StandardTriangle& triangle, Projection projection) {
    const bool hexagonal = triangle.system == CrystalSystem::Hexagonal;
    std::string text = "# Inverse pole figure: density of the crystal directions along the sample direction " +
                       sample.name + " (" + number_text(sample.direction.x) + ", " +
                       number_text(sample.direction.y) + ", " + number_text(sample.direction.z) + "), m.r.d.\n";
    text += std::string("# ") + (hexagonal ? "hexagonal" : "cubic") + " standard triangle " + triangle.label[0] +
            " " + triangle.label[1] + " " + triangle.label[2] + ", " + projection_name(projection) +
            " projection\n";
    text += "# x, y (as drawn), m.r.d., crystal direction dx, dy, dz";
    text += hexagonal ? " (x along [10-10], y along [-12-10], z along [0001])\n" : " (along the cube axes)\n";
    const int c = result.resolution;
    for (int i = 0; i <= c; ++i) {
        for (int j = 0; j <= c; ++j) {
            const std::size_t n = static_cast<std::size_t>(i) * (c + 1) + j;
            append_number(text, result.points[n].x);
            text += '\t';
            append_number(text, result.points[n].y);
            text += '\t';
            append_number(text, result.values[n]);
            for (double v : {result.directions[n].x, result.directions[n].y, result.directions[n].z}) {
                text += '\t';
                append_number(text, v);
            }
            text += '\n';
        }
        text += '\n';
    }
    return text;
}

// Each edge adds per_edge points, from its start corner up to but not including the next corner;
// repeating the first point closes the curve, for 3 * per_edge + 1 points.
std::vector<DiscPoint> triangle_outline(const StandardTriangle& triangle, Projection projection, int per_edge) {
    std::vector<DiscPoint> outline;
    for (int e = 0; e < 3; ++e) {
        const Vec3& from = triangle.corner[e];
        const Vec3& to = triangle.corner[(e + 1) % 3];
        for (int i = 0; i < per_edge; ++i)
            outline.push_back(triangle_point(triangle, projection, arc_point(from, to, double(i) / per_edge)));
    }
    outline.push_back(outline.front());
    return outline;
}

namespace {

// The drawing's box: the outline with room around it for the corner labels.
struct Box {
    double x0, x1, y0, y1;
};
Box drawing_box(const StandardTriangle& triangle, Projection projection) {
    Box b{1e300, -1e300, 1e300, -1e300};
    for (const DiscPoint& p : triangle_outline(triangle, projection, 64)) {
        b.x0 = std::min(b.x0, p.x);
        b.x1 = std::max(b.x1, p.x);
        b.y0 = std::min(b.y0, p.y);
        b.y1 = std::max(b.y1, p.y);
    }
    // The padding is 15 percent of the larger extent and leaves room for the corner labels.
    const double pad = 0.15 * std::max(b.x1 - b.x0, b.y1 - b.y0);
    return {b.x0 - pad, b.x1 + pad, b.y0 - pad, b.y1 + pad};
}

std::string short_number(double value) {
    char text[32];
    // Three significant digits, for the title.
    std::snprintf(text, sizeof text, "%.3g", value);
    return text;
}

}  // namespace

ImageSize inverse_pole_figure_image_size(const StandardTriangle& triangle, Projection projection) {
    const Box b = drawing_box(triangle, projection);
    const double w = b.x1 - b.x0, h = b.y1 - b.y0;
    // Fits the box into 640 by 480 while keeping its aspect, then adds fixed margins. A box 1 wide
    // and 0.5 high gives a scale of 640 and an image of 940 by 490.
    const double scale = std::min(640.0 / w, 480.0 / h);
    return {static_cast<int>(std::lround(w * scale)) + 300, static_cast<int>(std::lround(h * scale)) + 170};
}

std::string inverse_pole_figure_script(const std::string& table_file, const InversePoleFigureResult& result,
                                       const SampleAxis& sample, const StandardTriangle& triangle,
                                       Projection projection) {
    std::ostringstream s;
    // The classic locale makes numbers print with a '.' decimal point, as gnuplot reads them.
    s.imbue(std::locale::classic());
    const Box b = drawing_box(triangle, projection);
    const std::string title = "Inverse pole figure, " + sample.name + " = (" + short_number(sample.direction.x) +
                              ", " + short_number(sample.direction.y) + ", " + short_number(sample.direction.z) +
                              "), " + projection_name(projection) + " projection.  Min: " +
                              short_number(result.min) + "  Max: " + short_number(result.max) + " m.r.d.";
    s << "set title " << gnuplot_string_literal(title) << " noenhanced\n"
      << "set pm3d map\n"
      << "set palette defined (0 1 1 1, 0.17 0 0 1, 0.45 0 0.6 0.6, 0.55 0 1 0.5, 0.8 1 1 0, 0.95 1 0 0, 1 0.4 0 0)\n"
      << "set cbrange [0:" << (result.max > 0 ? result.max : 1.0) << "]\n"
      << "set cbtics\n"
      << "set cblabel 'm.r.d.'\n"
      << "set size ratio -1\n"
      << "set xrange [" << b.x0 << ":" << b.x1 << "]\n"
      << "set yrange [" << b.y0 << ":" << b.y1 << "]\n"
      << "unset border\nunset xtics\nunset ytics\nunset ztics\nunset key\n"
      << "$outline << EOD\n";
    // The outline goes into an inline datablock at z = 0, so splot draws it over the map.
    for (const DiscPoint& p : triangle_outline(triangle, projection, 100)) s << p.x << "\t" << p.y << "\t0\n";
    s << "EOD\n";
    // Corner 0 at the left, corner 1 at the right on the axis, corner 2 above it.
    const char* placement[3] = {"right offset -0.5,-0.8", "center offset 0,-1.2", "left offset 0.8,0.3"};
    for (int i = 0; i < 3; ++i) {
        const DiscPoint p = triangle_point(triangle, projection, triangle.corner[i]);
        s << "set label " << i + 1 << " " << gnuplot_string_literal(triangle.label[i]) << " at " << p.x << ","
          << p.y << " " << placement[i] << " front noenhanced\n";
    }
    s << "splot " << gnuplot_string_literal(table_file) << " using 1:2:3 with pm3d notitle, "
      << "$outline using 1:2:3 with lines lt 7 lw 2 notitle\n"
      << "pause -1\n";
    return s.str();
}

void plot_inverse_pole_figure(const std::string& table_file, const InversePoleFigureResult& result,
                              const SampleAxis& sample, const StandardTriangle& triangle, Projection projection,
                              const std::string& image_base, RunContext& context) {
    // When plotting is off, nothing is written or run.
    if (context.plot == PlotMode::None) return;
    {
        // The inner scope closes the stream, so the script is flushed before gnuplot reads it; the
        // file is removed after the run.
        std::ofstream script("script-ipf.txt", std::ios::binary | std::ios::trunc);
        script << inverse_pole_figure_script(table_file, result, sample, triangle, projection);
    }
    plot_prompt(context.plot, std::cout);
    const ImageSize size = inverse_pole_figure_image_size(triangle, projection);
    run_gnuplot(context, "script-ipf.txt", image_base, false, size.width, size.height);
    std::remove("script-ipf.txt");
}

}  // namespace qorv
