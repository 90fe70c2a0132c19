// qorv_detector: the Debye-Scherrer rings of a list of reflections of a textured sample on
// a cylindrical detector, or its 1-D pattern, with the purity of every peak: the shares of
// the measured texture components, the other components and the random part.
#include "detector_program.hpp"

int main(int argc, char** argv) { return qorv::run_tool(argc, argv, qorv::detector_tool(), qorv::run_detector); }
