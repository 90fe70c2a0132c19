// The rotation map: accepted intensity over (rot_y, rot_z), drawn by gnuplot.
#pragma once

#include <string>

#include "run_context.hpp"

namespace qorv {

constexpr const char* kRotationMapTable = "scanning.dat";
constexpr const char* kRotationMapScript = "plot_y_z_script.txt";

// The gnuplot script of the map table; the ranges are widened by 1 degree in rot_y and
// by 5 degrees in rot_z on each side.
std::string rotation_map_script(const std::string& path, double rot_y_min, double rot_y_max, double rot_z_min,
                                double rot_z_max, const std::string& hkl);

// Writes plot_y_z_script.txt in the working directory and hands it to gnuplot, which
// shows the map (or renders rotation_map_<hkl> into `folder`); returns when gnuplot has
// ended. Deletes nothing.
void plot_rotation_map(const std::string& path, double rot_y_min, double rot_y_max, double rot_z_min,
                       double rot_z_max, const std::string& hkl, const std::string& folder, RunContext& context);

}  // namespace qorv
