// qorv_mc_fit: fits the fractions, Euler angles and FWHM of the texture components to the
// reflection intensities of one or more measurements by a Monte-Carlo random search that
// minimises the WSSR.
#include "mc_fit_program.hpp"

int main(int argc, char** argv) { return qorv::run_tool(argc, argv, qorv::mc_fit_tool(), qorv::run_mc_fit); }
