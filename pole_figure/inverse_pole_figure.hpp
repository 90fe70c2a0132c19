// The inverse pole figure: how densely the crystal directions lie along one sample
// direction, in m.r.d., over the standard triangle of the crystal's symmetry. It is the
// pole figures' density with the roles of the two directions exchanged: the value at
// crystal direction d for sample direction s is the value the pole figure of a reflection
// along d shows at s.
#pragma once

#include <array>
#include <iosfwd>
#include <string>
#include <vector>

#include "intensity.hpp"
#include "orientation.hpp"
#include "pole_projection.hpp"
#include "reflections.hpp"
#include "run_context.hpp"
#include "texture.hpp"

namespace qorv {

// The sample direction of --ipf: its name in file names and titles and its unit vector.
struct SampleAxis {
    std::string name;  // "ND", "RD", "TD", or the three numbers joined by '_'
    Vec3 direction;    // unit length
};

// "ND" (z, the centre of the pole figure), "RD" (x), "TD" (y), or three numbers "x,y,z" not
// all 0 (normalized). Anything else stops with status 64 naming the value.
SampleAxis parse_ipf_option(const std::string& value);

// The symmetry operations of the crystal in its Cartesian frame, the inversion included
// (m-3m, 48, for cubic; 6/mmm, 24, for hexagonal, whose frame has x along [10-10] and z
// along [0001]): the operations that give a reflection's equivalent planes.
std::vector<Mat3> laue_group(CrystalSystem system);

// Everything the densities need, prepared once.
struct InversePoleFigureModel {
    std::vector<Mat3> symmetry;     // laue_group of the crystal
    std::vector<Mat3> orientation;  // per component T (1..N; slot 0 unused): crystal to sample frame
    std::vector<double> sigma;      // FWHM / 2.35482 per component
    std::vector<double> norm;       // normalization constants, norm[0] random
    std::vector<bool> fiber;
    std::vector<FiberAxis> axis;
};

InversePoleFigureModel make_inverse_pole_figure_model(CrystalSystem system, const TextureTable& table,
                                                      const std::vector<double>& norm);

// Densities in m.r.d. at `count` unit crystal directions (dx[k], dy[k], dz[k]) for the unit
// sample direction `sample`: for each component the peak or fiber weight of the pole
// figure between `sample` and the rotated symmetry-equivalents of the direction, over
// every operation of the group, normalized as a reflection with one plane per operation.
// For a direction of integer indices this is pole_density of that reflection at `sample`.
// X and sum are scratch of `count` values each. A fiber component with an
// unknown axis adds nothing (compute_inverse_pole_figure refuses it).
void inverse_pole_densities(const InversePoleFigureModel& model, const Vec3& sample, const double* dx,
                            const double* dy, const double* dz, int count, double* values, double* X, double* sum);

// The standard triangle: corner 0 at the centre of the projection, corners 1 and 2 at the
// ends of its far edge, drawn turned by `turn` about the centre so that corner 1 lies on
// the +x axis. Cubic: 001, 101, 111 (angles 45, 90 and 60 degrees); hexagonal: 0001,
// 2-1-10, 10-10 (angles 30, 90 and 90 degrees).
struct StandardTriangle {
    CrystalSystem system = CrystalSystem::Cubic;
    std::array<Vec3, 3> corner;
    std::array<std::string, 3> label;
    double turn = 0.0;      // radians, counter-clockwise
    int multiplicity = 0;   // copies of the triangle that tile the sphere: 48 or 24
};
StandardTriangle standard_triangle(CrystalSystem system);

// Where the crystal direction d is drawn: its point in the projection, turned.
DiscPoint triangle_point(const StandardTriangle& triangle, Projection projection, const Vec3& d);

// The point at fraction t of the great-circle arc from unit vector a to unit vector b.
Vec3 arc_point(const Vec3& a, const Vec3& b, double t);

// The inverse pole figure on a fan of great-circle arcs over the triangle: node (i, j),
// i, j = 0..c, at fraction j of the arc from corner 0 to the point at fraction i of the
// arc from corner 1 to corner 2 (all nodes j = 0 are corner 0).
struct InversePoleFigureResult {
    int resolution = 0;
    std::vector<Vec3> directions;   // node (i, j) at i * (c + 1) + j, unit crystal directions
    std::vector<DiscPoint> points;  // where each is drawn (triangle_point)
    std::vector<double> values;     // m.r.d.
    double min = 0.0, max = 0.0;    // over all nodes
};

// The fan of `resolution` intervals each way (at least 1), densities computed in blocks on
// `threads` threads (0: all); the values do not depend on the count. Stops (status -1) for
// a fiber component with an unknown axis.
InversePoleFigureResult compute_inverse_pole_figure(const InversePoleFigureModel& model,
                                                    const StandardTriangle& triangle, const Vec3& sample,
                                                    int resolution, Projection projection, int threads);

// IPF_<name>.dat: comment lines (sample direction, triangle, projection, columns), then per
// arc i of the fan its nodes as "x\ty\tmrd\tdx\tdy\tdz\n" (the point as drawn, the density,
// the crystal direction) and an empty line.
std::string inverse_pole_figure_text(const InversePoleFigureResult& result, const SampleAxis& sample,
                                     const StandardTriangle& triangle, Projection projection);

// The outline of the triangle as drawn: its three edges, `per_edge` steps each, closed.
std::vector<DiscPoint> triangle_outline(const StandardTriangle& triangle, Projection projection, int per_edge);

// The image size in pixels for the triangle in this projection (its drawing about 640 by
// 480 at most, and room for the colour bar and the labels).
struct ImageSize {
    int width = 0, height = 0;
};
ImageSize inverse_pole_figure_image_size(const StandardTriangle& triangle, Projection projection);

// The script: the colour map of the table (from 0, white, to its maximum), the outline in
// the colour of the pole figure's circle, the corners labelled with their directions, the
// title with the sample direction, the projection and the extremes; x and y scaled alike.
std::string inverse_pole_figure_script(const std::string& table_file, const InversePoleFigureResult& result,
                                       const SampleAxis& sample, const StandardTriangle& triangle,
                                       Projection projection);

// Writes script-ipf.txt in the working directory, runs gnuplot on it (the image is
// image_base + ".png" or ".svg"; the table is read from table_file) and removes it, in the
// run's plot mode; nothing without plots.
void plot_inverse_pole_figure(const std::string& table_file, const InversePoleFigureResult& result,
                              const SampleAxis& sample, const StandardTriangle& triangle, Projection projection,
                              const std::string& image_base, RunContext& context);

}  // namespace qorv
