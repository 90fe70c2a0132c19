/*
 * Scans a grid of sample rotations about y and z, and at each grid point integrates one reflection
 * over an arc of its Debye ring, separately for the measured and the other texture components.
 * make_scan_model flattens the texture table into per-component arrays and samples the scattering
 * vector along the arc; make_scan_workspace sizes per-thread scratch from that model. For each
 * rot_y value, turn_about_y turns every normal and fiber axis into a workspace. grid_point then
 * turns them about z, sums Gaussian profiles in azimuth_profiles and integrates them by Simpson's
 * rule. compute_scan walks the grid in blocks in parallel, keeps the maximum in scan order and
 * hands each block to a ScanSink, which write_scan_tables uses to write the result table, the map
 * and the progress.
 */
#include "orientation_scan.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <sstream>

#include "azimuth.hpp"
#include "frame.hpp"
#include "intensity.hpp"
#include "limits.hpp"
#include "number_text.hpp"
#include "parallel.hpp"

namespace qorv {

// Counts whole steps of kAzimuthStep in the arc, whichever limit is larger. For a step of 0.5,
// limits 10 and -15 give floor(25 / 0.5) = 50.
double azimuth_interval_count(double min_phi, double max_phi) {
    return std::floor(std::fabs(max_phi - min_phi) / kAzimuthStep);
}

ScanModel make_scan_model(const ReflectionNormals& lab, int multip, const TextureTable& table,
                          const std::vector<double>& norm, double F2, double LP, double two_theta, double min_phi,
                          double max_phi, const EulerTriple& sample) {
    // The fiber axis texts of the whole table are checked before any of them is parsed below.
    check_fiber_axes(table);
    ScanModel m;
    // A negative multiplicity counts as 0, which leaves every component without normals.
    m.multip = multip > 0 ? multip : 0;
    m.num_text = component_count(table);
    // Normals are stored component by component: normal i of component c sits at c * multip + i.
    // along and azimuth_profiles follow the same layout.
    m.normals.assign(static_cast<std::size_t>(m.num_text) * m.multip, Vec3{});
    m.sigma.assign(m.num_text, 0.0);
    m.norm.assign(m.num_text, 0.0);
    m.measured.assign(m.num_text, 0);
    m.fiber.assign(m.num_text, 0);
    m.axis.assign(m.num_text, Vec3{});
    m.along.assign(m.normals.size(), 0.0);
    // The table and norm are read from index 1 (component T), while the model's arrays start at 0,
    // so component T lands at c = T - 1.
    for (int T = 1; T <= m.num_text; ++T) {
        const std::size_t c = static_cast<std::size_t>(T - 1);
        m.sigma[c] = table[T].FWHM / kFwhmToSigma;
        m.norm[c] = norm[T];
        // Only the exact text "y" counts as measured. Such a component's profile goes to the
        // texture sum; every other component's goes to the other sum.
        m.measured[c] = table[T].measured == "y" ? 1 : 0;
        for (int i = 0; i < m.multip; ++i) m.normals[c * m.multip + i] = lab[T][0][i];
        // Non-fiber components keep a zero axis and zero along values.
        if (table[T].text_type != "fiber") continue;
        m.fiber[c] = 1;
        // The axis is turned by the sample orientation once, here. along is each normal's
        // projection on that axis. It stays valid through the scan, because turn_about_y and
        // azimuth_profiles turn normals and axis by the same rotations, and rotations keep dot
        // products.
        m.axis[c] = rotate(fiber_axis_vector(parse_fiber_axis(table[T].fiber_axis)), sample);
        for (int i = 0; i < m.multip; ++i) m.along[c * m.multip + i] = dot(m.normals[c * m.multip + i], m.axis[c]);
    }
    m.F2 = F2;
    m.LP = LP;
    m.two_theta = two_theta;
    m.min_phi = min_phi;
    m.max_phi = max_phi;
    // simpson_intervals gives the N intervals for Simpson's rule. h is their width and is always
    // positive, while the samples below run from min_phi towards max_phi, whichever of the two is
    // larger.
    m.N = simpson_intervals(max_phi - min_phi, kAzimuthStep);
    m.h = std::fabs(max_phi - min_phi) / m.N;
    m.gy.resize(static_cast<std::size_t>(m.N) + 1);
    m.gz.resize(static_cast<std::size_t>(m.N) + 1);
    for (int j = 0; j <= m.N; ++j) {
        // Sample j sits j/N of the way along the arc. For example, min_phi 0, max_phi 90 and N 4
        // give 0, 22.5, 45, 67.5 and 90.
        const double phi = min_phi + j * (max_phi - min_phi) / m.N;
        const Vec3 g = scattering_vector(two_theta, phi);
        // gx is taken from every sample and the last one is kept; azimuth_profiles uses it as the
        // x component at every sample.
        m.gx = g.x;
        m.gy[j] = g.y;
        m.gz[j] = g.z;
    }
    return m;
}

// Sizes the scratch for one thread: one slot per normal and per axis for the turned vectors, and N
// + 1 slots (one per azimuth sample) for each profile. The workspace must come from the model it
// is later used with.
ScanWorkspace make_scan_workspace(const ScanModel& model) {
    ScanWorkspace ws;
    const std::size_t samples = static_cast<std::size_t>(model.N) + 1;
    ws.after_y.resize(model.normals.size());
    ws.axis_after_y.resize(model.axis.size());
    ws.qa.resize(samples);
    ws.kf.resize(samples);
    ws.sum.resize(samples);
    ws.X.resize(samples);
    ws.p_tex.resize(samples);
    ws.p_oth.resize(samples);
    return ws;
}

void rotate_about_y(const Vec3* in, int count, double rot_y, Vec3* out) {
    const double a = rot_y * kPi / 180.0;
    const double c = std::cos(a), s = std::sin(a);
    for (int i = 0; i < count; ++i) {
        const Vec3 e = in[i];
        // Turns by rot_y degrees about y; 90 takes (1, 0, 0) to (0, 0, -1). Copying e first keeps
        // the result right when out and in are the same array.
        out[i] = {c * e.x + s * e.z, e.y, -s * e.x + c * e.z};
    }
}

void rotate_about_z(const Vec3* in, int count, double rot_z, Vec3* out) {
    const double a = rot_z * kPi / 180.0;
    const double c = std::cos(a), s = std::sin(a);
    for (int i = 0; i < count; ++i) {
        const Vec3 e = in[i];
        // Turns by rot_z degrees about z; 90 takes (1, 0, 0) to (0, 1, 0).
        out[i] = {c * e.x - s * e.y, s * e.x + c * e.y, e.z};
    }
}

// The Gaussian of every normal is summed over the azimuth samples several samples at a
// time (the vector exp of the C library). At every sample the sums run in the order of
// the straightforward form: planes in order within a component, then components in
// order. One exponential of the squared distance replaces the product of the three axis
// factors, and the x distance, the same at every sample, is squared once per normal.
QORV_VECTOR_KERNEL
void azimuth_profiles(const ScanModel& m, const Vec3* after_y, double cos_z, double sin_z, ScanWorkspace& ws) {
    const int n = m.N + 1;
    const double* gy = m.gy.data();
    const double* gz = m.gz.data();
    double* sum = ws.sum.data();
    double* X = ws.X.data();
    double* s_tex = ws.p_tex.data();
    double* s_oth = ws.p_oth.data();
    // Both profile sums are cleared here, so ws carries nothing over from the previous grid point.
    for (int j = 0; j < n; ++j) {
        s_tex[j] = 0.0;
        s_oth[j] = 0.0;
    }
    for (int c = 0; c < m.num_text; ++c) {
        const Vec3* e = after_y + static_cast<std::size_t>(c) * m.multip;
        const double inv_two_s2 = 1.0 / (2.0 * m.sigma[c] * m.sigma[c]);
        // tails picks, per component, between calling exp inside the loop and computing the
        // exponents first for a separate gauss_exps pass.
        const bool tails = gauss_tails_below_floor(inv_two_s2);
        for (int j = 0; j < n; ++j) sum[j] = 0.0;
        if (m.fiber[c]) {
            // The fiber weight: a Gaussian in the projection on the sample's fiber axis (as
            // the scan has turned it) times the circumference factor of the sample's.
            const Vec3& ay = ws.axis_after_y[c];
            // The axis as already turned about y, now turned about z with the grid point's cosine
            // and sine, by the same formula as rotate_about_z.
            const double ax = cos_z * ay.x - sin_z * ay.y, a_y = sin_z * ay.x + cos_z * ay.y, az = ay.z;
            double* qa = ws.qa.data();
            double* kf = ws.kf.data();
            for (int j = 0; j < n; ++j) {
                // qa is the scattering vector's projection on the turned axis, and kf is its
                // circumference factor. Both are shared by every normal of the component, and ws.X
                // serves as scratch for add_fiber_gaussians.
                qa[j] = m.gx * ax + gy[j] * a_y + gz[j] * az;
                kf[j] = fiber_circumference_factor(qa[j]);
            }
            const double* along = m.along.data() + static_cast<std::size_t>(c) * m.multip;
            for (int i = 0; i < m.multip; ++i) add_fiber_gaussians(qa, kf, n, along[i], inv_two_s2, 1.0, sum, X);
        }
        // The !m.fiber[c] test skips this loop for fiber components, whose normals enter only
        // through along above.
        for (int i = 0; i < m.multip && !m.fiber[c]; ++i) {
            // The normal turned about z, as rotate_about_z turns it.
            const double ex = cos_z * e[i].x - sin_z * e[i].y;
            const double ey = sin_z * e[i].x + cos_z * e[i].y;
            const double ez = e[i].z;
            // dx2 is computed once per normal, because gx is the same at every sample.
            const double dx = m.gx - ex;
            const double dx2 = dx * dx;
            if (!tails) {
#pragma omp simd
                for (int j = 0; j < n; ++j) {
                    const double dy = gy[j] - ey, dz = gz[j] - ez;
                    sum[j] += exp(-(dx2 + dy * dy + dz * dz) * inv_two_s2);
                }
                continue;
            }
            // A narrow component: the exponents first, their exponentials apart.
#pragma omp simd
            for (int j = 0; j < n; ++j) {
                const double dy = gy[j] - ey, dz = gz[j] - ez;
                X[j] = -(dx2 + dy * dy + dz * dz) * inv_two_s2;
            }
            // Works in place: X holds the exponents going in and their exponentials coming out.
            gauss_exps(X, X, n);
#pragma omp simd
            for (int j = 0; j < n; ++j) sum[j] += X[j];
        }
        const double norm = m.norm[c];
        // The component's Gaussian sum, scaled by its norm, joins either the measured profile or
        // the other profile.
        double* s = m.measured[c] ? s_tex : s_oth;
        for (int j = 0; j < n; ++j) s[j] += norm * sum[j];
    }
    const double F2 = m.F2, LP = m.LP;
    // Both profiles are scaled by F2 and LP at every sample, once all components are in.
    for (int j = 0; j < n; ++j) {
        s_tex[j] = s_tex[j] * F2 * LP;
        s_oth[j] = s_oth[j] * F2 * LP;
    }
}

void turn_about_y(const ScanModel& model, double rot_y, ScanWorkspace& ws) {
    rotate_about_y(model.normals.data(), static_cast<int>(model.normals.size()), rot_y, ws.after_y.data());
    rotate_about_y(model.axis.data(), static_cast<int>(model.axis.size()), rot_y, ws.axis_after_y.data());
    // Setting row to -1 ties the turned vectors to no grid row. compute_grid_points therefore
    // turns this workspace again for whichever row it meets next.
    ws.row = -1;
}

namespace {

void z_rotation(double rot_z, double& c, double& s) {
    const double a = rot_z * kPi / 180.0;
    c = std::cos(a);
    s = std::sin(a);
}

GridPoint grid_point(const ScanModel& model, double rot_y, double rot_z, double cos_z, double sin_z,
                     ScanWorkspace& ws) {
    // Uses ws.after_y and ws.axis_after_y as they stand, so the workspace must already be turned
    // about y for rot_y.
    azimuth_profiles(model, ws.after_y.data(), cos_z, sin_z, ws);
    GridPoint p;
    p.rot_y = rot_y;
    p.rot_z = rot_z;
    // Simpson over the N (even) intervals of the whole range.
    const int pairs = model.N / 2;
    // Integrates over N / 2 interval pairs of width h; N = 4 gives 2 pairs over samples 0 to 4.
    p.intensity_texture = simpson_integral(ws.p_tex.data(), pairs, model.h);
    p.intensity_other = simpson_integral(ws.p_oth.data(), pairs, model.h);
    // The other components' share of the total intensity, in percent; 30 and 10 give 25.
    p.alien_texture = 100.0 * p.intensity_other / (p.intensity_texture + p.intensity_other);
    return p;
}

}  // namespace

// turn_about_y(model, rot_y, ws) must be called first. Here rot_y is only recorded in the point,
// while rot_z is applied.
GridPoint evaluate_grid_point(const ScanModel& model, double rot_y, double rot_z, ScanWorkspace& ws) {
    double c, s;
    z_rotation(rot_z, c, s);
    return grid_point(model, rot_y, rot_z, c, s, ws);
}

void update_maximum(const GridPoint& point, bool accepted, ScanMaximum& maximum) {
    // Only accepted points count, and the strict comparison keeps the first of equal maxima in the
    // order the points arrive.
    if (accepted && point.intensity_texture > maximum.intensity) {
        maximum.intensity = point.intensity_texture;
        maximum.rot_y = point.rot_y;
        maximum.rot_z = point.rot_z;
    }
}

RotationGrid rotation_grid(const ScanParameters& p) {
    return {p.rot_y_min, p.rot_y_max, p.rot_z_min, p.rot_z_max, p.delta_rot};
}

long rotation_value_count(double first, double last, double step, long cap) {
    // first > last, or a NaN bound, gives no values.
    if (!(first <= last)) return 0;  // the loop does not run
    // cap + 1 stands for "more than cap". A step that is not greater than 0, or a range of more
    // than cap steps, returns it before any walking.
    if (!(step > 0.0) || !((last - first) / step <= static_cast<double>(cap))) return cap + 1;
    // Walked as the scan walks it: rounding of the repeated addition decides the count,
    // and a step below the spacing of the doubles never leaves its first value.
    long count = 0;
    // For example, 0 to 1 in steps of 0.1: ten additions reach 0.9999999999999999, which is still
    // <= 1, so there are 11 values.
    for (double angle = first; angle <= last && count <= cap; angle += step) ++count;
    return count;
}

std::vector<double> rotation_values(double first, double last, double step) {
    const long cap = scan_limits::max_rotation_values;
    std::vector<double> values;
    values.reserve(static_cast<std::size_t>(rotation_value_count(first, last, step, cap)));
    long count = 0;
    // Uses the same walk as rotation_value_count, so the size matches that count. The walk stops
    // after cap + 1 values, so a range that check_rotation_grid would refuse is cut short instead
    // of walked to its end.
    for (double angle = first; angle <= last && count <= cap; angle += step, ++count) values.push_back(angle);
    return values;
}

ScanAngles scan_angles(const RotationGrid& grid) {
    ScanAngles a;
    a.rot_y = rotation_values(grid.rot_y_min, grid.rot_y_max, grid.delta_rot);
    a.rot_z = rotation_values(grid.rot_z_min, grid.rot_z_max, grid.delta_rot);
    a.cos_z.resize(a.rot_z.size());
    a.sin_z.resize(a.rot_z.size());
    // The cosine and sine of each rot_z are computed once for the whole scan instead of at every
    // grid point.
    for (std::size_t k = 0; k < a.rot_z.size(); ++k) z_rotation(a.rot_z[k], a.cos_z[k], a.sin_z[k]);
    return a;
}

void check_rotation_grid(const RotationGrid& grid, const std::string& path) {
    if (!(grid.delta_rot > 0.0)) {
        std::ostringstream m;
        m << "\n\n\n Error!\n delta_rot = " << grid.delta_rot
          << "; the step of the rotations must be greater than 0.\n Exit.\n";
        fatal_stop(m.str(), status::bad_value);
    }
    const long cap = scan_limits::max_rotation_values;
    const long ny = rotation_value_count(grid.rot_y_min, grid.rot_y_max, grid.delta_rot, cap);
    const long nz = rotation_value_count(grid.rot_z_min, grid.rot_z_max, grid.delta_rot, cap);
    // The product is taken in double so it cannot overflow long. A count of cap + 1 on either axis
    // means that axis is too long. When both are, the message names rot_y.
    if (ny <= cap && nz <= cap && static_cast<double>(ny) * nz <= scan_limits::max_grid_points) return;
    std::ostringstream why;
    if (ny > cap || nz > cap) {
        const bool y = ny > cap;
        why << "; rot_" << (y ? "y" : "z") << " from " << (y ? grid.rot_y_min : grid.rot_z_min) << " to "
            << (y ? grid.rot_y_max : grid.rot_z_max) << " would take more than " << cap << " values";
    } else {
        why << "; the grid would have " << ny << " x " << nz << " points";
    }
    refuse_value(path, "delta_rot", number_text(grid.delta_rot),
                 "a step giving at most " + std::to_string(cap) + " values of rot_y and of rot_z and at most " +
                     std::to_string(scan_limits::max_grid_points) + " grid points" + why.str());
}

// Counts the Gaussian evaluations of the whole scan (grid points times azimuth samples times
// normals) in double. Fiber normals are counted as well.
double scan_gaussians(const ScanModel& model, const RotationGrid& grid) {
    const long cap = scan_limits::max_rotation_values;
    const double ny = static_cast<double>(rotation_value_count(grid.rot_y_min, grid.rot_y_max, grid.delta_rot, cap));
    const double nz = static_cast<double>(rotation_value_count(grid.rot_z_min, grid.rot_z_max, grid.delta_rot, cap));
    return ny * nz * (model.N + 1.0) * static_cast<double>(model.normals.size());
}

void check_scan_work(const ScanModel& model, const RotationGrid& grid, const std::string& path) {
    const double gaussians = scan_gaussians(model, grid);
    if (gaussians <= scan_limits::max_gaussians) return;
    refuse_value(path, "the scan size (grid points x azimuth samples x plane normals)", number_text(gaussians),
                 "at most " + number_text(scan_limits::max_gaussians) +
                     " Gaussian evaluations; use a larger delta_rot or a narrower arc");
}

void compute_grid_points(const ScanModel& model, const ScanAngles& angles, long first, long last, ScanWorkspace& ws,
                         GridPoint* out) {
    const long nz = static_cast<long>(angles.rot_z.size());
    for (long p = first; p < last; ++p) {
        // Points run row-major with rot_y slowest; with nz = 5, p = 12 is row 2, column 2.
        const long row = p / nz, col = p % nz;
        // A workspace turns about y only when its row changes. This also holds across calls,
        // because ws.row persists.
        if (ws.row != row) {
            turn_about_y(model, angles.rot_y[row], ws);  // once per rot_y value and thread
            ws.row = row;
        }
        out[p - first] = grid_point(model, angles.rot_y[row], angles.rot_z[col], angles.cos_z[col], angles.sin_z[col],
                                    ws);
    }
}

int scan_progress(double rot_y, double rot_y_min, double rot_y_max) {
    // An axis with a single value reports 100. Otherwise the percentage is truncated: rot_y 45 on
    // a range from 0 to 90 gives 50.
    if (rot_y_max == rot_y_min) return 100;
    return static_cast<int>(100.0 * (rot_y - rot_y_min) / (rot_y_max - rot_y_min));
}

std::string result_scan_path(const std::string& folder, const std::string& hkl) {
    return join_path(folder, "result-scan-" + hkl + ".dat");
}

namespace {

// Grid points computed together before they are written in scan order.
constexpr long kBlockPoints = 2048;

}  // namespace

ScanResult compute_scan(const ScanModel& model, const RotationGrid& grid, double tolerance, int threads,
                        const ScanSink& sink) {
    const ScanAngles angles = scan_angles(grid);
    const long ny = static_cast<long>(angles.rot_y.size()), nz = static_cast<long>(angles.rot_z.size());
    const long total = ny * nz;
    ScanResult r;
    r.rot_y_count = ny;
    r.rot_z_count = nz;
    // With no rot_z values, every row is still reported done, no points are made and the maximum
    // stays as constructed.
    if (nz == 0) {  // rows without points
        for (long row = 0; row < ny && sink.row_done; ++row) sink.row_done(row, angles.rot_y[row]);
        return r;
    }
    // Every thread takes one contiguous share of a block with its own workspace.
    const long workspaces = std::max(1L, std::min<long>(thread_count(threads), kBlockPoints));
    std::vector<ScanWorkspace> ws(static_cast<std::size_t>(std::min(workspaces, std::max(total, 1L))),
                                  make_scan_workspace(model));
    std::vector<GridPoint> block(static_cast<std::size_t>(std::min(total, kBlockPoints)));
    const double gaussians_per_point = (model.N + 1.0) * static_cast<double>(model.normals.size());

    for (long block_first = 0; block_first < total; block_first += kBlockPoints) {
        const long block_last = std::min(total, block_first + kBlockPoints);
        const long count = block_last - block_first;
        // A block with fewer points than workspaces leaves the surplus ones idle.
        const long shares = std::min<long>(static_cast<long>(ws.size()), count);
        parallel_for(
            threads, 0, shares,
            [&](long t) {
                // Share t covers points count * t / shares up to count * (t + 1) / shares; 2048
                // points in 3 shares split at 682 and 1365. Workspace t keeps its turned row from
                // the previous block.
                const long a = block_first + count * t / shares, b = block_first + count * (t + 1) / shares;
                compute_grid_points(model, angles, a, b, ws[t], block.data() + (a - block_first));
            },
            count * gaussians_per_point > 50000.0);
        // The maximum is updated after the parallel part and in scan order, so ties resolve the
        // same way for any thread count.
        for (long i = 0; i < count; ++i)
            update_maximum(block[i], point_accepted(block[i].alien_texture, tolerance), r.maximum);
        if (sink.block) sink.block(block.data(), block_first, count);
        // Handed on row piece by row piece.
        for (long p = block_first; p < block_last;) {
            const long row = p / nz, row_last = (row + 1) * nz;
            const long piece_last = std::min(block_last, row_last);
            if (sink.points) sink.points(block.data() + (p - block_first), piece_last - p);
            if (piece_last == row_last && sink.row_done) sink.row_done(row, angles.rot_y[row]);
            p = piece_last;
        }
    }
    return r;
}

void write_result_header(std::ostream& result) { result << kResultHeader; }

namespace {

void append_result_line(const GridPoint& point, std::string& text) {
    append_number(text, point.rot_y);
    text += '\t';
    append_number(text, point.rot_z);
    text += '\t';
    append_number(text, point.intensity_texture);
    text += '\t';
    append_number(text, point.intensity_other);
    text += '\t';
    append_number(text, point.alien_texture);
    text += '\n';
}

void append_map_line(const GridPoint& point, double tolerance, std::string& text) {
    // The map shows the texture intensity of accepted points and 0 for all others.
    const bool accepted = point_accepted(point.alien_texture, tolerance);
    append_number(text, point.rot_y);
    text += '\t';
    append_number(text, point.rot_z);
    text += '\t';
    append_number(text, accepted ? point.intensity_texture : 0.0);
    text += '\n';
}

void write_text(std::ostream& out, const std::string& text) {
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

}  // namespace

void write_result_points(std::ostream& result, const GridPoint* points, long count) {
    std::string text;
    // All lines are formatted into one string and written with a single call.
    for (long i = 0; i < count; ++i) append_result_line(points[i], text);
    write_text(result, text);
}

void write_map_points(std::ostream& map, const GridPoint* points, long count, double tolerance) {
    std::string text;
    for (long i = 0; i < count; ++i) append_map_line(points[i], tolerance, text);
    write_text(map, text);
}

void write_map_row_end(std::ostream& map) { map << "\n"; }

void append_scan_lines(const GridPoint* points, long first, long count, long nz, double tolerance,
                       std::string& result, std::string* map) {
    // Both tables start a line with "rot_y\trot_z\t", and the map shows the intensity of the
    // result table or 0: each number is formatted once, rot_y once per run of equal values.
    std::string y_text, angles, intensity;
    double y_last = 0.0;
    bool y_made = false;
    for (long i = 0; i < count; ++i) {
        const GridPoint& point = points[i];
        // signbit separates -0.0 from 0.0, which compare equal but may be printed differently.
        if (!y_made || !(point.rot_y == y_last && std::signbit(point.rot_y) == std::signbit(y_last))) {
            y_text.clear();
            append_number(y_text, point.rot_y);
            y_text += '\t';
            y_last = point.rot_y;
            y_made = true;
        }
        // angles is rebuilt for each point from the cached rot_y text.
        angles = y_text;
        append_number(angles, point.rot_z);
        angles += '\t';
        intensity.clear();
        append_number(intensity, point.intensity_texture);
        result += angles;
        result += intensity;
        result += '\t';
        append_number(result, point.intensity_other);
        result += '\t';
        append_number(result, point.alien_texture);
        result += '\n';
        if (!map) continue;
        *map += angles;
        if (point_accepted(point.alien_texture, tolerance))
            *map += intensity;
        else
            *map += '0';
        *map += '\n';
        // Uses the point's index in the whole scan, so a row end lands correctly whichever piece
        // or thread formats the point. This needs nz greater than 0, and compute_scan makes no
        // blocks otherwise.
        if ((first + i + 1) % nz == 0) *map += '\n';  // the point ends its row
    }
}

void write_scan_block(const GridPoint* points, long first, long count, long nz, double tolerance,
                      std::ostream& result, std::ostream* map, int threads) {
    // One piece per thread, with at least one and at most one per point.
    const long pieces = std::max(1L, std::min<long>(thread_count(threads), count));
    std::vector<std::string> results(static_cast<std::size_t>(pieces)), maps(map ? pieces : 0);
    parallel_for(
        threads, 0, pieces,
        [&](long t) {
            const long a = count * t / pieces, b = count * (t + 1) / pieces;
            append_scan_lines(points + a, first + a, b - a, nz, tolerance, results[t], map ? &maps[t] : nullptr);
        },
        count >= 256);  // a few hundred lines are worth waking the threads
    // Pieces are written in piece order, so the tables match those formatted by a single thread.
    for (const std::string& text : results) write_text(result, text);
    if (map)
        for (const std::string& text : maps) write_text(*map, text);
}

void write_scan_progress(std::ostream& console, double rot_y, const RotationGrid& grid) {
    // \r returns to the line start, so each percentage overwrites the last; the flush shows it at
    // once.
    console << "\r scanning... " << scan_progress(rot_y, grid.rot_y_min, grid.rot_y_max) << " %";
    console.flush();
}

void write_scan_maximum(std::ostream& out, const ScanMaximum& maximum) {
    out << "\n\n Maximum Intensity: " << maximum.intensity << " at rot_y = " << maximum.rot_y
        << " , rot_z = " << maximum.rot_z << "\n";
}

ScanMaximum write_scan_tables(const ScanModel& model, const RotationGrid& grid, double tolerance,
                              std::ostream& result, std::ostream* map, std::ostream& console, int threads) {
    // Counted with the same walk and cap as scan_angles, so nz equals the number of rot_z values
    // compute_scan uses, and the row ends in append_scan_lines agree with it.
    const long nz = rotation_value_count(grid.rot_z_min, grid.rot_z_max, grid.delta_rot,
                                         scan_limits::max_rotation_values);
    write_result_header(result);
    ScanSink sink;
    sink.block = [&](const GridPoint* points, long first, long count) {
        write_scan_block(points, first, count, nz, tolerance, result, map, threads);
    };
    sink.row_done = [&](long, double rot_y) {
        // With nz 0 no blocks arrive, so each row's blank map line is written here.
        if (map && nz == 0) write_map_row_end(*map);  // rows without points; the others end with their last point
        write_scan_progress(console, rot_y, grid);
    };
    return compute_scan(model, grid, tolerance, threads, sink).maximum;
}

ScanMaximum run_scan(const ScanModel& model, const RotationGrid& grid, double tolerance, std::ostream& result,
                     std::ostream& map, std::ostream& console, int threads) {
    // Always passes the map, so both tables are written.
    return write_scan_tables(model, grid, tolerance, result, &map, console, threads);
}

}  // namespace qorv
