/*
 * Converts between points of the unit disc and upper-hemisphere directions for the stereographic
 * and equal-area projections, and fills the equal-area pole-figure grid. The grid is computed row
 * by row in parallel, and each row sends its nodes inside the circle through one vectorised
 * density call. A stereographic request goes to the existing compute_pole_figure instead.
 */
#include "pole_projection.hpp"

#include <cmath>
#include <utility>
#include <vector>

#include "frame.hpp"
#include "parallel.hpp"

namespace qorv {

Projection parse_projection_option(const std::string& value) {
    if (value == "stereographic") return Projection::Stereographic;
    if (value == "equal-area") return Projection::EqualArea;
    throw Error("\nERROR! --projection takes stereographic or equal-area, not: " + value + "\n", status::usage);
}

const char* projection_name(Projection projection) {
    return projection == Projection::EqualArea ? "equal-area" : "stereographic";
}

Vec3 disc_direction(Projection projection, double x, double y) {
    const double r2 = x * x + y * y;
    if (projection == Projection::EqualArea) {
        // sin(alpha / 2) = r / sqrt2: cos alpha = 1 - r^2, sin alpha = r sqrt(2 - r^2).
        const double s = std::sqrt(2.0 - r2);
        // On the rim, x = 1 and y = 0 give s = 1 and the direction (1, 0, 0); at the centre, s =
        // sqrt 2 is multiplied by 0, which gives (0, 0, 1).
        return {x * s, y * s, 1.0 - r2};
    }
    // With r = tan(alpha / 2), ez = (1 - r^2) / (1 + r^2) is cos alpha, and x (1 + ez) has length
    // r (1 + cos alpha) = sin alpha, so the result is a unit vector. For example, x = 1 gives (1,
    // 0, 0).
    const double ez = (1.0 - r2) / (1.0 + r2);
    return {x * (1.0 + ez), y * (1.0 + ez), ez};
}

DiscPoint disc_point(Projection projection, const Vec3& v) {
    const double length = std::sqrt(norm2(v));
    const double cos_alpha = v.z / length;
    const double horizontal = std::hypot(v.x, v.y);
    // The normal direction, and a v of zero length, return (0, 0) before anything is divided by
    // horizontal.
    if (horizontal == 0.0) return {0.0, 0.0};
    // The radius as a function of alpha, written without a difference of nearby numbers.
    const double r = projection == Projection::EqualArea ? std::sqrt(1.0 - cos_alpha)
                                                         : (horizontal / length) / (1.0 + cos_alpha);
    return {r * v.x / horizontal, r * v.y / horizontal};
}

double disc_area_element(Projection projection, double x, double y) {
    if (projection == Projection::EqualArea) return 2.0;
    const double q = 1.0 + x * x + y * y;
    return 4.0 / (q * q);
}

namespace {

// Row j of the equal-area grid: the nodes inside the circle (one run k0 .. k1 - 1 of the
// row) through the vectorised density, 0 elsewhere.
void equal_area_row(const PoleFigureModel& model, int j, int c, double maximum, double* values,
                    PoleDensityScratch& scratch, std::vector<double>& vx, std::vector<double>& vy,
                    std::vector<double>& vz) {
    const int count = c + 1;
    const double x = grid_coordinate(j, c);
    for (int k = 0; k < count; ++k) values[k] = 0.0;
    int k0 = 0;
    while (k0 < count && !inside_disc(x, grid_coordinate(k0, c))) ++k0;
    int k1 = k0;
    while (k1 < count && inside_disc(x, grid_coordinate(k1, c))) ++k1;
    const int inner = k1 - k0;
    if (inner == 0) return;
    for (int k = 0; k < inner; ++k) {
        const Vec3 v = disc_direction(Projection::EqualArea, x, grid_coordinate(k0 + k, c));
        vx[k] = v.x;
        vy[k] = v.y;
        vz[k] = v.z;
    }
    // The densities are written straight into values[k0 .. k1 - 1].
    pole_densities(model, vx.data(), vy.data(), vz.data(), inner, values + k0, scratch);
    if (maximum > 0)
        for (int k = k0; k < k1; ++k)
            if (values[k] >= maximum) values[k] = maximum;
}

}  // namespace

PoleFigureResult compute_pole_figure(const PoleFigureModel& model, int c, double maximum, Projection projection,
                                     int threads) {
    if (projection == Projection::Stereographic) return compute_pole_figure(model, c, maximum, threads);
    if (c >= 2) check_fiber_components(model);
    const int width = c + 1;
    std::vector<double> values(static_cast<std::size_t>(width) * width, 0.0);
    // Each row writes only its own slice of values and has its own scratch and buffers, so the
    // rows need no locking.
    parallel_for_uneven(threads, 0, width, [&](long j) {
        PoleDensityScratch scratch;
        std::vector<double> vx(width), vy(width), vz(width);
        equal_area_row(model, static_cast<int>(j), c, maximum, values.data() + static_cast<std::size_t>(j) * width,
                       scratch, vx, vy, vz);
    });
    return pole_figure_result(c, maximum, std::move(values));
}

}  // namespace qorv
