// qorv_pole_figure: the pole figure of one reflection of a textured cubic or hexagonal
// material, in multiples of the random density, with two cuts through its centre.
#include "pole_figure_program.hpp"

int main(int argc, char** argv) { return qorv::run_tool(argc, argv, qorv::pole_figure_tool(), qorv::run_pole_figure); }
