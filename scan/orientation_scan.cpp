#include "orientation_scan.hpp"

#include <cmath>
#include <limits>
#include <ostream>
#include <sstream>

#include "azimuth.hpp"
#include "frame.hpp"
#include "intensity.hpp"

namespace qorv {

double azimuth_interval_count(double min_phi, double max_phi) {
    return std::floor(std::fabs(max_phi - min_phi) / kAzimuthStep);
}

ScanModel make_scan_model(const ReflectionNormals& lab, int multip, const TextureTable& table,
                          const std::vector<double>& norm, double F2, double LP, double two_theta, double min_phi,
                          double max_phi) {
    ScanModel m;
    m.multip = multip > 0 ? multip : 0;
    m.num_text = component_count(table);
    m.normals.assign(static_cast<std::size_t>(m.num_text) * m.multip, Vec3{});
    m.sigma.assign(m.num_text, 0.0);
    m.norm.assign(m.num_text, 0.0);
    m.measured.assign(m.num_text, 0);
    for (int T = 1; T <= m.num_text; ++T) {
        const std::size_t c = static_cast<std::size_t>(T - 1);
        m.sigma[c] = table[T].FWHM / kFwhmToSigma;
        m.norm[c] = norm[T];
        m.measured[c] = table[T].measured == "y" ? 1 : 0;
        for (int i = 0; i < m.multip; ++i) m.normals[c * m.multip + i] = lab[T][0][i];
    }
    m.F2 = F2;
    m.LP = LP;
    m.N = static_cast<int>(azimuth_interval_count(min_phi, max_phi));
    m.h = std::fabs(max_phi - min_phi) / m.N;
    m.g.resize(static_cast<std::size_t>(m.N) + 1);
    for (int j = 0; j <= m.N; ++j) {
        const double phi = min_phi + j * (max_phi - min_phi) / m.N;
        m.g[j] = scattering_vector(two_theta, phi);
    }
    return m;
}

ScanWorkspace make_scan_workspace(const ScanModel& model) {
    ScanWorkspace ws;
    ws.after_y.resize(model.normals.size());
    ws.after_yz.resize(model.normals.size());
    ws.p_tex.resize(static_cast<std::size_t>(model.N) + 1);
    ws.p_oth.resize(static_cast<std::size_t>(model.N) + 1);
    return ws;
}

void rotate_about_y(const Vec3* in, int count, double rot_y, Vec3* out) {
    const double a = rot_y * kPi / 180.0;
    const double c = std::cos(a), s = std::sin(a);
    for (int i = 0; i < count; ++i) {
        const Vec3 e = in[i];
        out[i] = {c * e.x + s * e.z, e.y, -s * e.x + c * e.z};
    }
}

void rotate_about_z(const Vec3* in, int count, double rot_z, Vec3* out) {
    const double a = rot_z * kPi / 180.0;
    const double c = std::cos(a), s = std::sin(a);
    for (int i = 0; i < count; ++i) {
        const Vec3 e = in[i];
        out[i] = {c * e.x - s * e.y, s * e.x + c * e.y, e.z};
    }
}

void azimuth_profiles(const ScanModel& m, const Vec3* normals, double* p_tex, double* p_oth) {
    for (int j = 0; j <= m.N; ++j) {
        const Vec3& g = m.g[j];
        double s_tex = 0.0, s_oth = 0.0;
        for (int c = 0; c < m.num_text; ++c) {
            const Vec3* e = normals + static_cast<std::size_t>(c) * m.multip;
            double sum = 0.0;
            for (int i = 0; i < m.multip; ++i) sum += peak_weight(g, e[i], m.sigma[c]);
            const double W = m.norm[c] * sum;
            if (m.measured[c]) s_tex += W;
            else s_oth += W;
        }
        p_tex[j] = s_tex * m.F2 * m.LP;
        p_oth[j] = s_oth * m.F2 * m.LP;
    }
}

void turn_about_y(const ScanModel& model, double rot_y, ScanWorkspace& ws) {
    rotate_about_y(model.normals.data(), static_cast<int>(model.normals.size()), rot_y, ws.after_y.data());
}

GridPoint evaluate_grid_point(const ScanModel& model, double rot_y, double rot_z, ScanWorkspace& ws) {
    rotate_about_z(ws.after_y.data(), static_cast<int>(ws.after_y.size()), rot_z, ws.after_yz.data());
    azimuth_profiles(model, ws.after_yz.data(), ws.p_tex.data(), ws.p_oth.data());
    GridPoint p;
    p.rot_y = rot_y;
    p.rot_z = rot_z;
    // Simpson on floor(N/2) pairs of intervals; an odd N leaves the last interval out.
    const int pairs = model.N / 2;
    p.intensity_texture = simpson_integral(ws.p_tex.data(), pairs, model.h);
    p.intensity_other = simpson_integral(ws.p_oth.data(), pairs, model.h);
    p.alien_texture = 100.0 * p.intensity_other / (p.intensity_texture + p.intensity_other);
    return p;
}

void update_maximum(const GridPoint& point, bool accepted, ScanMaximum& maximum) {
    if (accepted && point.intensity_texture > maximum.intensity) {
        maximum.intensity = point.intensity_texture;
        maximum.rot_y = point.rot_y;
        maximum.rot_z = point.rot_z;
    }
}

RotationGrid rotation_grid(const ScanParameters& p) {
    return {p.rot_y_min, p.rot_y_max, p.rot_z_min, p.rot_z_max, p.delta_rot};
}

namespace {

// True when repeated addition of `step` moves every angle from `first` up to `last`:
// the step is at least the spacing of doubles at the larger end of the range.
bool step_advances(double first, double last, double step) {
    if (!(first <= last)) return true;  // the loop does not run
    const double largest = std::fmax(std::fabs(first), std::fabs(last));
    const double spacing = std::nextafter(largest, std::numeric_limits<double>::infinity()) - largest;
    return step >= spacing;
}

}  // namespace

std::string rotation_grid_problem(const RotationGrid& grid) {
    std::ostringstream m;
    if (!(grid.delta_rot > 0.0)) {
        m << "\n\n\n Error!\n delta_rot = " << grid.delta_rot
          << "; the step of the rotations must be greater than 0.\n Exit.\n";
        return m.str();
    }
    const bool y_ok = step_advances(grid.rot_y_min, grid.rot_y_max, grid.delta_rot);
    const bool z_ok = step_advances(grid.rot_z_min, grid.rot_z_max, grid.delta_rot);
    if (!y_ok || !z_ok) {
        const double first = y_ok ? grid.rot_z_min : grid.rot_y_min;
        const double last = y_ok ? grid.rot_z_max : grid.rot_y_max;
        m << "\n\n\n Error!\n delta_rot = " << grid.delta_rot << " is too small to step the rotation about "
          << (y_ok ? "z" : "y") << " from " << first << " to " << last << ".\n Exit.\n";
        return m.str();
    }
    return "";
}

void check_rotation_grid(const RotationGrid& grid) {
    const std::string problem = rotation_grid_problem(grid);
    if (!problem.empty()) fatal_stop(problem, -1);
}

int scan_progress(double rot_y, double rot_y_min, double rot_y_max) {
    if (rot_y_max == rot_y_min) return 100;
    return static_cast<int>(100.0 * (rot_y - rot_y_min) / (rot_y_max - rot_y_min));
}

std::string result_scan_path(const std::string& folder, const std::string& hkl) {
    return join_path(folder, "result-scan-" + hkl + ".dat");
}

ScanMaximum run_scan(const ScanModel& model, const RotationGrid& grid, double tolerance, std::ostream& result,
                     std::ostream& map, std::ostream& console) {
    ScanWorkspace ws = make_scan_workspace(model);
    ScanMaximum maximum;
    result << kResultHeader;
    for (double rot_y = grid.rot_y_min; rot_y <= grid.rot_y_max; rot_y += grid.delta_rot) {
        turn_about_y(model, rot_y, ws);
        for (double rot_z = grid.rot_z_min; rot_z <= grid.rot_z_max; rot_z += grid.delta_rot) {
            const GridPoint p = evaluate_grid_point(model, rot_y, rot_z, ws);
            const bool accepted = point_accepted(p.alien_texture, tolerance);
            map << p.rot_y << "\t" << p.rot_z << "\t" << (accepted ? p.intensity_texture : 0.0) << "\n";
            update_maximum(p, accepted, maximum);
            result << p.rot_y << "\t" << p.rot_z << "\t" << p.intensity_texture << "\t" << p.intensity_other << "\t"
                   << p.alien_texture << "\n";
        }
        map << "\n";
        console << "\r scanning... " << scan_progress(rot_y, grid.rot_y_min, grid.rot_y_max) << " %";
        console.flush();
    }
    return maximum;
}

}  // namespace qorv
