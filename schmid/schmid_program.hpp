// qorv_schmid: Schmid factors of the slip systems of a material for the preferred
// orientation of each texture component, their averages over an orientation grid for the
// random part and weighted by each component, and the Taylor factors.
#pragma once

#include <string>

#include "frame.hpp"

namespace qorv {

// The program's name, version, description and help text, and whether it takes the lock
// on the working directory.
const ToolInfo& schmid_tool();

// The whole run on the project folder, from the inputs to the last table and plot: the
// console text on standard output, the tables in the project folder. Returns the exit
// status of a run that ends normally; a stop throws qorv::Error. The run's options come
// from `context` (plot mode, waiting, threads), and so does its background gnuplot list.
int run_schmid(const std::string& folder, RunContext& context);

}  // namespace qorv
