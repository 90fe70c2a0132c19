// qorv_mc_fit: fits the fractions, Euler angles and FWHM of the texture components to the
// reflection intensities of one or more measurements by a Monte-Carlo random search that
// minimises the WSSR.
#pragma once

#include <string>

#include "frame.hpp"

namespace qorv {

// The program's name, version, description and help text, and whether it takes the lock
// on the working directory.
const ToolInfo& mc_fit_tool();

// The whole run on the project folder, from the inputs to the last table and plot: the
// console text on standard output, the tables in the project folder. Returns the exit
// status of a run that ends normally; a stop throws qorv::Error. The run's options come
// from `context` (plot mode, waiting, threads), and so does its background gnuplot list.
// When the project folder holds qorv_pole_figures.dat, the run is run_pole_figure_fit.
int run_mc_fit(const std::string& folder, RunContext& context);

// The fit to the measured pole figures that qorv_pole_figures.dat lists: qorv_fit.dat gives
// the flags and the number of steps, qorv_experimental_data.dat the material and the
// wavelength, qorv_texture_data.dat the start. Writes pole-figure-fit.dat, fit-report.txt,
// fitted-intensities.dat (every point), the fitted texture files and WSSR-time.dat, and
// with --plot=png or svg one PF_fit_<hkl> image per pole figure.
int run_pole_figure_fit(const std::string& folder, RunContext& context);

}  // namespace qorv
