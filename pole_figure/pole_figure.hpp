// The pole figure of one reflection: density of its plane normals over the upper
// hemisphere in multiples of the random density, on a stereographic grid.
#pragma once

#include <string>
#include <vector>

#include "intensity.hpp"
#include "orientation.hpp"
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

// Computes the grid, writes the data file, the two cuts and the plot, and removes the
// temporary files.
void compute_pole_figure(const std::string& hkl, const PoleFigureModel& model, int resolution, double maximum,
                         const std::string& folder);

// Writes circle.dat and script-pole.txt, runs gnuplot and removes both.
void write_and_run_pole_script(const std::string& data_file, const std::string& hkl, double min, double max,
                               const std::string& image_base);

std::string pole_script_text(const std::string& data_file, const std::string& hkl, double min, double max);

}  // namespace qorv
