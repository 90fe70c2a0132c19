// qorv_schmid: Schmid factors of the slip systems of a material for the preferred
// orientation of each texture component, their averages over an orientation grid for the
// random part and weighted by each component, and the Taylor factors.
#include "schmid_program.hpp"

int main(int argc, char** argv) { return qorv::run_tool(argc, argv, qorv::schmid_tool(), qorv::run_schmid); }
