// The image of one or more pole figures side by side on one colour scale, in either
// projection, with contour lines at m.r.d. levels: the plot of every run that asks for a
// projection, contours or several reflections (a run without them keeps the plot of
// plot_pole_figure).
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "pole_contours.hpp"
#include "pole_figure.hpp"
#include "pole_projection.hpp"
#include "run_context.hpp"

namespace qorv {

// Reflections an image holds at most.
constexpr int kMaxPanels = 8;

// The value of --reflections: reflection texts of three digits as the project file gives
// them ("111,200,220"), each once, at most kMaxPanels. Anything else stops with status 64
// naming the value (the indices 000 pass here and stop where the reflection is read).
std::vector<std::string> parse_reflections_option(const std::string& value);

// A computed pole figure with what its image draws over it.
struct PanelFigure {
    std::string hkl;
    PoleFigureModel model;  // continues the colour map a little past the rim
    PoleFigureResult result;
    std::string contour_file;            // where its contour table was written; empty without contours
    std::vector<ContourBlocks> contours;  // the blocks of each level in that table
};

// One pole figure of the image, as its script names it.
struct PolePanel {
    std::string hkl;
    std::string data_file;     // its grid (write_pole_panel_table)
    double min = 0.0, max = 0.0;  // over the nodes inside the circle
    std::string contour_file;  // its contour table, empty without contours
    std::vector<ContourBlocks> contours;  // the blocks of each level in that table
};

// Where the panels go: at most 4 in a row, two rows from 5 on; each panel 500 pixels
// square, a strip of 40 above them for the title and one of 200 at the right for the
// colour bar and the contour key.
struct PanelLayout {
    int columns = 1, rows = 1;
    int width = 0, height = 0;  // pixels of the image
};
PanelLayout pole_panel_layout(int count);

// The top of the shared colour scale: the clipping value when the grids were clipped, else
// the largest maximum of the panels (1 when that is not above 0).
double panel_colour_top(const std::vector<PanelFigure>& figures);

// The script: a multiplot of the panels in their layout, each the colour map of its grid
// (from 0, white, to `colour_top`) with a white mask outside the unit circle, the circle and
// the sample axes X and Y in the colour of the default plot's circle, its contour lines in
// black, one dash pattern per level, and the title "{hkl}  min <min>  max <max>"; one
// colour bar (m.r.d.) and, with contours, one key of the levels, at the right. x and y are
// scaled alike. File names and titles go in as gnuplot string literals. Ends with
// "pause -1" for a window.
std::string pole_panels_script(const std::vector<PolePanel>& panels, Projection projection, double colour_top);

// The grid for the panel script: "x\ty\tvalue\n" per node, row after row with an empty line
// after each. Inside the circle the grid's values; outside it the map goes on across the
// rim with the density of the opposite direction (a plane normal has no sign), clipped as
// the grid, so that the colours reach the circle everywhere under the script's mask.
void write_pole_panel_table(const PanelFigure& figure, Projection projection, std::ostream& out);

// The plot of the figures: writes pole_dat_<hkl>.dat for each and script-pole.txt in the
// working directory, runs gnuplot (the image is image_base + ".png" or ".svg") and removes
// what it wrote, in the run's plot mode. Without plots it writes nothing.
void plot_pole_panels(const std::vector<PanelFigure>& figures, Projection projection, const std::string& image_base,
                      RunContext& context);

}  // namespace qorv
