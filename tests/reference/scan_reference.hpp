// Straightforward form of the orientation scan: one grid point after the other, every
// Gaussian as the product of its three axis factors at every azimuth sample, the
// scattering vector computed per sample. The tests hold the scan tool's fast grid to it,
// and the benchmarks measure against it.
#pragma once

#include <cmath>
#include <ostream>
#include <vector>

#include "intensity.hpp"
#include "orientation_scan.hpp"

namespace qorv_reference {

using namespace qorv;

// One grid point for normals already turned about y (after_y, in the model's order).
inline GridPoint scan_grid_point(const ScanModel& m, const std::vector<Vec3>& after_y, double rot_y, double rot_z) {
    // Degrees to radians as x * pi / 180 throughout.
    const double cz = std::cos(rot_z * kPi / 180.0), sz = std::sin(rot_z * kPi / 180.0);
    std::vector<Vec3> e(after_y.size());
    for (std::size_t i = 0; i < e.size(); ++i)
        e[i] = {cz * after_y[i].x - sz * after_y[i].y, sz * after_y[i].x + cz * after_y[i].y, after_y[i].z};
    // The fiber axes turned as the sample: about y, then about z.
    std::vector<Vec3> axis(m.axis.size());
    for (std::size_t c = 0; c < axis.size(); ++c) {
        Vec3 a;
        rotate_about_y(&m.axis[c], 1, rot_y, &a);
        rotate_about_z(&a, 1, rot_z, &axis[c]);
    }

    const int N = m.N;
    const double tt = m.two_theta * kPi / 180.0;
    const double k = 0.5 / std::sin(tt / 2.0);
    std::vector<double> p_tex(N + 1), p_oth(N + 1);
    for (int j = 0; j <= N; ++j) {
        const double phi = (m.min_phi + j * (m.max_phi - m.min_phi) / N) * kPi / 180.0;
        const Vec3 g{(1.0 - std::cos(tt)) * k, std::sin(tt) * std::cos(phi) * k, std::sin(tt) * std::sin(phi) * k};
        double s_tex = 0.0, s_oth = 0.0;
        for (int c = 0; c < m.num_text; ++c) {
            const double two_s2 = 2.0 * m.sigma[c] * m.sigma[c];
            double sum = 0.0;
            for (int i = 0; i < m.multip; ++i) {
                const Vec3& n = e[static_cast<std::size_t>(c) * m.multip + i];
                if (!m.fiber.empty() && m.fiber[c]) {
                    const double d = dot(g, axis[c]) - dot(n, axis[c]);
                    sum += std::exp(-d * d / two_s2) * fiber_circumference_factor(dot(g, axis[c]));
                    continue;
                }
                sum += std::exp(-(g.x - n.x) * (g.x - n.x) / two_s2) * std::exp(-(g.y - n.y) * (g.y - n.y) / two_s2) *
                       std::exp(-(g.z - n.z) * (g.z - n.z) / two_s2);
            }
            (m.measured[c] ? s_tex : s_oth) += m.norm[c] * sum;
        }
        p_tex[j] = s_tex * m.F2 * m.LP;
        p_oth[j] = s_oth * m.F2 * m.LP;
    }
    // Simpson over the N (even) intervals, weights 1 4 2 4 ... 2 4 1.
    const int last = N;
    double tex = 0.0, oth = 0.0;
    for (int j = 0; j <= last; ++j) {
        const double w = (j == 0 || j == last) ? 1.0 : (j % 2 ? 4.0 : 2.0);
        tex += w * p_tex[j];
        oth += w * p_oth[j];
    }
    GridPoint p;
    p.rot_y = rot_y;
    p.rot_z = rot_z;
    p.intensity_texture = tex * m.h / 3.0;
    p.intensity_other = oth * m.h / 3.0;
    p.alien_texture = 100.0 * p.intensity_other / (p.intensity_texture + p.intensity_other);
    return p;
}

// The normals of the model turned about y.
inline std::vector<Vec3> turned_about_y(const ScanModel& m, double rot_y) {
    const double a = rot_y * kPi / 180.0;
    const double c = std::cos(a), s = std::sin(a);
    std::vector<Vec3> out(m.normals.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        const Vec3& e = m.normals[i];
        out[i] = {c * e.x + s * e.z, e.y, -s * e.x + c * e.z};
    }
    return out;
}

inline GridPoint scan_grid_point(const ScanModel& m, double rot_y, double rot_z) {
    return scan_grid_point(m, turned_about_y(m, rot_y), rot_y, rot_z);
}

// The whole walk on one thread: rot_y outer, rot_z inner, the normals turned about y once
// per rot_y, every point written as it is computed.
inline ScanMaximum run_scan(const ScanModel& m, const RotationGrid& grid, double tolerance, std::ostream& result,
                            std::ostream& map, std::ostream& console) {
    ScanMaximum maximum;
    result << kResultHeader;
    for (double rot_y = grid.rot_y_min; rot_y <= grid.rot_y_max; rot_y += grid.delta_rot) {
        const std::vector<Vec3> after_y = turned_about_y(m, rot_y);
        for (double rot_z = grid.rot_z_min; rot_z <= grid.rot_z_max; rot_z += grid.delta_rot) {
            const GridPoint p = scan_grid_point(m, after_y, rot_y, rot_z);
            const bool accepted = p.alien_texture <= tolerance;
            map << p.rot_y << "\t" << p.rot_z << "\t" << (accepted ? p.intensity_texture : 0.0) << "\n";
            if (accepted && p.intensity_texture > maximum.intensity) maximum = {p.intensity_texture, rot_y, rot_z};
            result << p.rot_y << "\t" << p.rot_z << "\t" << p.intensity_texture << "\t" << p.intensity_other << "\t"
                   << p.alien_texture << "\n";
        }
        map << "\n";
        const double span = grid.rot_y_max - grid.rot_y_min;
        console << "\r scanning... " << (span == 0 ? 100 : static_cast<int>(100.0 * (rot_y - grid.rot_y_min) / span))
                << " %";
    }
    return maximum;
}

}  // namespace qorv_reference
