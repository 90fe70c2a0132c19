// Contour lines of a pole figure at levels of m.r.d., traced on its grid.
#pragma once

#include <string>
#include <vector>

#include "pole_figure.hpp"
#include "pole_projection.hpp"

namespace qorv {

// The levels a run asks for: "auto" (1, 2, 4, 8, ... up to the pole figure's maximum) or a
// list of levels.
struct ContourRequest {
    bool automatic = true;
    std::vector<double> levels;  // the listed levels, ascending, each once
};

// The value of --contours: "auto", or levels above 0 separated by commas ("1,1.5,3").
// Anything else stops with status 64 naming the value.
ContourRequest parse_contours_option(const std::string& value);

// The levels to draw for a pole figure whose largest value is `maximum`: the listed ones,
// or 1, 2, 4, ... as long as they do not exceed it (none below 1).
std::vector<double> contour_levels(const ContourRequest& request, double maximum);

// One contour line: a polyline through the grid at one level, closed when its last point
// is its first.
struct ContourLine {
    double level = 0.0;
    std::vector<DiscPoint> points;
};

// The lines where the grid crosses each level, level after level (ascending as given),
// traced through the grid cells whose four nodes lie inside the circle (marching squares,
// the value linear along each cell edge; a node at the level counts as above it, a saddle
// cell is split by the mean of its corners). The lines stop within a cell of the rim.
std::vector<ContourLine> pole_figure_contours(const PoleFigureResult& result, const std::vector<double>& levels);

// The lines of one level as blocks of the contour table: gnuplot's index first..last.
struct ContourBlocks {
    double level = 0.0;
    int first = 0, last = 0;
};

// The blocks of each level that holds at least one line, in the order of the lines.
std::vector<ContourBlocks> contour_blocks(const std::vector<ContourLine>& lines);

// PF_<hkl>_contours.dat: a head of comment lines (the reflection, the projection, every
// level asked for), then each line as a block of "x\ty\tlevel\n" lines headed
// "# level L m.r.d.", with two blank lines after it: gnuplot's index counts the lines
// (contour_blocks), and its splot does not join one line to the next.
std::string contour_table_text(const std::vector<ContourLine>& lines, const std::vector<double>& levels,
                               const std::string& hkl, Projection projection);

}  // namespace qorv
