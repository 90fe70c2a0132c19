// qorv_detector: the Debye-Scherrer rings of a list of reflections of a textured sample on
// a cylindrical detector, or its 1-D pattern, with the purity of every peak: the shares of
// the measured texture components, the other components and the random part.
#pragma once

#include <string>

#include "frame.hpp"

namespace qorv {

// The program's name, version, description and help text, and whether it takes the lock
// on the working directory.
const ToolInfo& detector_tool();

// The whole run on the project folder, from the inputs to the last table and plot: the
// console text on standard output, the tables in the project folder. Returns the exit
// status of a run that ends normally; a stop throws qorv::Error. The run's options come
// from `context` (plot mode, waiting, threads), and so does its background gnuplot list.
int run_detector(const std::string& folder, RunContext& context);

}  // namespace qorv
