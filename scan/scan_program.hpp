// qorv_scan: turns the sample about the laboratory y and z axes over a grid of angles and
// finds where one reflection, integrated along an arc of its Debye ring, is strongest for
// the measured texture components while the others stay below a tolerance.
#pragma once

#include <string>

#include "frame.hpp"

namespace qorv {

// The program's name, version, description and help text, and whether it takes the lock
// on the working directory.
const ToolInfo& scan_tool();

// The whole run on the project folder, from the inputs to the last table and plot: the
// console text on standard output, the tables in the project folder. Returns the exit
// status of a run that ends normally; a stop throws qorv::Error. The run's options come
// from `context` (plot mode, waiting, threads), and so does its background gnuplot list.
int run_scan(const std::string& folder, RunContext& context);

}  // namespace qorv
