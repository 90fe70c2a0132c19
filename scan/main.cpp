// qorv_scan: turns the sample about the laboratory y and z axes over a grid of angles and
// finds where one reflection, integrated along an arc of its Debye ring, is strongest for
// the measured texture components while the others stay below a tolerance.
#include "scan_program.hpp"

int main(int argc, char** argv) { return qorv::run_tool(argc, argv, qorv::scan_tool(), qorv::run_scan); }
