// qorv_pole_figure: the pole figure of one reflection of a textured cubic or hexagonal
// material, in multiples of the random density, with two cuts through its centre.
#pragma once

#include <string>

#include "frame.hpp"

namespace qorv {

// The program's name, version, description and help text, and whether it takes the lock
// on the working directory.
const ToolInfo& pole_figure_tool();

// The whole run on the project folder, from the inputs to the last table and plot: the
// console text on standard output, the tables in the project folder. Returns the exit
// status of a run that ends normally; a stop throws qorv::Error. The run's options come
// from `context` (plot mode, waiting, threads), and so does its background gnuplot list.
int run_pole_figure(const std::string& folder, RunContext& context);

}  // namespace qorv
