// The texture fit to measured pole figures: each point's model is the pole density of its
// reflection at the point's sample direction (as the pole-figure program computes it),
// brought to the measured counts by a scale and a constant background per pole figure,
// fitted in closed form at every evaluation.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "fit_types.hpp"
#include "orientation.hpp"
#include "params.hpp"
#include "pole_figure.hpp"
#include "pole_figure_files.hpp"
#include "texture.hpp"
#include "wssr.hpp"

namespace qorv {

// The project file that switches the fit to pole figures.
constexpr const char* kPoleFigureListFile = "qorv_pole_figures.dat";

// One line of qorv_pole_figures.dat: "<file> <h,k,l> [alpha_max]".
struct PoleFigureListEntry {
    std::string file;          // as written: relative to the project folder, or absolute
    std::string hkl;           // the reflection text, "h,k,l"
    double alpha_max = 90.0;   // points tilted further are left out
    int line = 0;              // line number in the list
};

// Reads the list; '#' lines and blank lines are skipped. A line without a reflection, with
// more than three fields, or with an alpha_max that is not a number in (0, 90], and a list
// without any pole figure, stop with status 80 naming the file and the line.
std::vector<PoleFigureListEntry> read_pole_figure_list(const std::string& path);

// The path of a listed file: relative paths are taken from the project folder.
std::string listed_file_path(const std::string& folder, const std::string& file);

// From the pole figures of a measured file, the one of reflection (h, k, l): the same
// indices, else the same family; a file without reflections (three-column text) holds just
// the one. None stops with status 80 naming the file and what it holds.
const formats::PoleFigureData& select_pole_figure(const std::vector<formats::PoleFigureData>& figures,
                                                  CrystalSystem system, int h, int k, int l,
                                                  const std::string& path);

// One measured pole figure as the fit compares it.
struct FittedPoleFigure {
    std::string label;                  // the reflection text of the list, "h,k,l"
    int h = 0, k = 0, l = 0, multiplicity = 0;
    std::vector<Vec3> normals;          // crystal-frame unit normals of the equivalent planes
    std::vector<double> alpha, beta;    // the points kept, degrees
    std::vector<double> measured;       // their intensities
    std::vector<double> vx, vy, vz;     // their sample directions
};

// What stays fixed during a fit: the components' types and fiber axes and the pole figures.
struct PoleFigureFitModel {
    int n = 0;                          // texture components
    std::vector<std::string> type;      // per component 1..n (slot 0 unused)
    std::vector<FiberAxis> axis;        // per component 1..n
    std::vector<FittedPoleFigure> figures;
};

// The model of the listed pole figures: the reflection of each entry (its multiplicity and
// equivalent planes in the crystal system), its points up to alpha_max. A pole figure with
// fewer than 2 points left stops with status 80.
PoleFigureFitModel make_pole_figure_fit_model(const TextureTable& table, const CrystalData& crystal,
                                              const std::vector<Reflection>& reflections,
                                              const std::vector<PoleFigureListEntry>& entries,
                                              const std::vector<formats::PoleFigureData>& measured);

// Scale and background of the least-squares line measured ~ scale * model + background,
// with both at least 0 (counts): a background below 0 gives the best line through the
// origin instead, a slope not above 0 the mean as background alone. A model without spread
// (the random texture) gives scale * model = the mean measured value and background 0.
struct ScaleBackground {
    double scale = 0.0, background = 0.0;
};
ScaleBackground fit_scale_background(const double* model, const double* measured, int count);

// RP = sum |measured - calculated| / sum measured, in percent (0 when nothing was measured).
double rp_factor(const double* measured, const double* calculated, int count);

// One pole figure after an evaluation.
struct PoleFigureMatch {
    ScaleBackground line;
    double rp = 0.0;                   // percent
    std::vector<double> density;       // the model's pole density (m.r.d.) at every point
    std::vector<double> calculated;    // scale * density + background
};

// Scratch and cached values of the evaluations of one fit; prepared once, reused.
struct PoleFigureFitPlan {
    std::vector<PoleFigureModel> models;      // per pole figure, normals rotated anew each time
    std::vector<std::vector<double>> density; // per pole figure and point
    struct Block {
        int figure = 0, first = 0, count = 0;
    };
    std::vector<Block> blocks;                // pieces of work, pole figure by pole figure
    std::vector<PoleDensityScratch> scratch;  // per block
    IntegralCache integrals;
    double gaussians = 0.0;                   // per evaluation
};
PoleFigureFitPlan prepare_pole_figure_fit(const PoleFigureFitModel& model);

// A constant background and the random part of a texture look alike in a pole figure: a
// fit with the random fraction free finds the same WSSR for a whole range of fractions,
// each with its own background. The WSSR adds kBackgroundPreference (background / mean
// measured)^2 per pole figure, so that of those equal fits the one with the least
// background wins: the constant level goes to the random part as far as it can hold it.
constexpr double kBackgroundPreference = 1e-3;

// WSSR of a parameter set: every pole figure weighs the same,
//   WSSR = sum over pole figures of [(1 / N) sum_i ((measured_i - calculated_i) / mean)^2
//                                    + kBackgroundPreference (background / mean)^2],
// mean: the pole figure's mean measured value.
// The densities run on `threads` threads (0: all); the result does not depend on the count.
// `calc` and `meas` receive the calculated and measured values of all points, pole figure
// after pole figure.
double pole_figure_wssr(const PoleFigureFitModel& model, const FitParameters& par, PoleFigureFitPlan& plan,
                        std::vector<double>& calc, std::vector<double>& meas, int threads);

// The per-pole-figure results of one parameter set.
std::vector<PoleFigureMatch> match_pole_figures(const PoleFigureFitModel& model, const FitParameters& par,
                                                int threads);

// "#h,k,l<TAB>points<TAB>scale<TAB>background<TAB>RP[%]" and one line per pole figure.
std::string pole_figure_fit_table(const PoleFigureFitModel& model, const std::vector<PoleFigureMatch>& matches);

// Per pole figure "h,k,l<TAB>alpha<TAB>beta<TAB>calculated<TAB>measured" lines, a blank line
// after each pole figure.
std::string pole_figure_points_table(const PoleFigureFitModel& model, const std::vector<PoleFigureMatch>& matches);

}  // namespace qorv
