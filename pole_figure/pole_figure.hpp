// The pole figure of one reflection: density of its plane normals over the upper
// hemisphere in multiples of the random density, on a stereographic grid.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <vector>

#include "intensity.hpp"
#include "orientation.hpp"
#include "run_context.hpp"
#include "texture.hpp"

namespace qorv {

// Everything the grid needs, prepared once.
struct PoleFigureModel {
    int multiplicity = 0;
    ComponentNormals normals;    // texture-frame normals per component (1..N)
    std::vector<double> sigma;   // FWHM / 2.35482 per component
    std::vector<double> norm;    // normalization constants, norm[0] random
    std::vector<bool> fiber;     // component evaluated with the fiber form
    std::vector<FiberAxis> axis; // fiber axis of fiber components
};

PoleFigureModel make_pole_figure_model(int multiplicity, const ComponentNormals& normals, const TextureTable& table,
                                       const std::vector<double>& norm);

// Density in m.u.d. at the stereographic point (x, y) strictly inside the unit circle
// (0 on and outside it), before clipping.
double pole_density(const PoleFigureModel& model, double x, double y);

// Node coordinate j * (2 / c) - 1 of a grid with c intervals.
inline double grid_coordinate(int j, int c) { return j * (2.0 / c) - 1.0; }

// Values of grid row j (all k = 0..c) with clipping at `maximum`, 0 on and outside the
// circle: the straightforward form, node by node through pole_density.
void pole_figure_row(const PoleFigureModel& model, int j, int c, double maximum, std::vector<double>& values);

// The same row, vectorised across the nodes of the row; matches pole_figure_row to
// rounding. `values` must hold c + 1 numbers.
void pole_figure_row_fast(const PoleFigureModel& model, int j, int c, double maximum, double* values);

// Scratch arrays of pole_densities, grown to the largest count it was given.
struct PoleDensityScratch {
    std::vector<double> S, sum, kfac, X;
};

// Densities in m.r.d. (clipped nowhere) at `count` unit vectors (vx[k], vy[k], vz[k]) of the
// upper hemisphere, z >= 0, the rim included: the density of pole_density, vectorised across
// the directions. A fiber component with an unknown axis adds nothing (see
// check_fiber_components).
void pole_densities(const PoleFigureModel& model, const double* vx, const double* vy, const double* vz, int count,
                    double* values, PoleDensityScratch& scratch);

// The sample direction at tilt alpha from the sample normal (z) and rotation beta about it,
// counted from the sample x axis towards y (degrees): (sin a cos b, sin a sin b, cos a). In
// the stereographic grid it lies at radius tan(alpha / 2) in the direction beta.
Vec3 sample_direction(double alpha_deg, double beta_deg);

// Directions per block of pole_densities_at: one thread's share of work at a time.
constexpr long kPoleDensityBlock = 512;

// The densities at the sample directions (alpha[i], beta[i]), degrees, in blocks on `threads`
// threads (0: all); the values do not depend on the count. Stops (status -1) for a fiber
// component with an unknown axis.
std::vector<double> pole_densities_at(const PoleFigureModel& model, const std::vector<double>& alpha,
                                      const std::vector<double>& beta, int threads);

// Stops (status -1, "Wrong Fiber axis") when a fiber component of the model has no valid axis.
void check_fiber_components(const PoleFigureModel& model);

// One row of a cut through the grid: the coordinate along the cut and the value there.
struct CutPoint {
    double coordinate = 0.0;
    double value = 0.0;
};

// The pole figure as values: the grid, its extremes and the two cuts through its centre.
// Holds (resolution + 1)^2 values, 800 MB at the largest resolution allowed (10000).
struct PoleFigureResult {
    int resolution = 0;    // grid intervals per axis, c; nodes j, k = 0..c
    double maximum = 0.0;  // the clipping value the grid was computed with (0: none)
    // Node (j, k) at j * (c + 1) + k, at x = grid_coordinate(j, c), y = grid_coordinate(k, c):
    // the density clipped at `maximum`, 0 on and outside the circle.
    std::vector<double> values;
    // Over the nodes strictly inside the circle; 1e20 and 0 when there are none.
    double min = 1e20, max = 0.0;
    std::vector<CutPoint> cut_x0;  // row j = c / 2: (y, value); the cut x = 0 for even c
    std::vector<CutPoint> cut_y0;  // column k = c / 2: (x, value); the cut y = 0 for even c

    double value(int j, int k) const { return values[static_cast<std::size_t>(j) * (resolution + 1) + k]; }
};

// The result of the grid values of `resolution` intervals per axis, node (j, k) at
// j * (c + 1) + k, clipped at `maximum`: its extremes inside the circle and its two cuts.
PoleFigureResult pole_figure_result(int resolution, double maximum, std::vector<double> values);

// The grid of `resolution` intervals per axis (at least 1), rows computed in parallel; the
// values do not depend on the number of threads. Writes nothing. A fiber component whose
// axis is not x_vec, y_vec or z_vec stops the run (status -1) when the grid has a node
// inside the circle (from 2 intervals on).
PoleFigureResult compute_pole_figure(const PoleFigureModel& model, int resolution, double maximum, int threads);

// The cut as its table: "coordinate\tvalue\n" per row, numbers as an output stream writes
// them in its default format.
std::string pole_cut_text(const std::vector<CutPoint>& cut);

// PF_<hkl>_x0_intersection.dat and PF_<hkl>_y0_intersection.dat in `folder`.
void write_pole_figure_cuts(const PoleFigureResult& result, const std::string& hkl, const std::string& folder);

// The grid as gnuplot reads it: "x\ty\tvalue\n" per node, row after row (x outer), an
// empty line after each row. With a maximum set, the corner (-1, -1), outside the circle,
// shows the maximum so that the colour scale reaches it. Blocks of rows are formatted on
// `threads` threads (0: all) and written in order: the text does not depend on the count.
void write_pole_figure_table(const PoleFigureResult& result, std::ostream& out, int threads);

// The plot: writes pole_dat_<hkl>.dat, circle.dat and script-pole.txt in the working
// directory, runs gnuplot (the image is folder/PF_<hkl>.png or .svg) and removes all
// three, in the plot mode of the run. Without plots (PlotMode::None) it writes nothing.
void plot_pole_figure(const PoleFigureResult& result, const std::string& hkl, const std::string& folder,
                      RunContext& context);

// Writes circle.dat and script-pole.txt, runs gnuplot and removes both.
void write_and_run_pole_script(const std::string& data_file, const std::string& hkl, double min, double max,
                               const std::string& image_base, RunContext& context);

std::string pole_script_text(const std::string& data_file, const std::string& hkl, double min, double max);

}  // namespace qorv
