/*
 * Builds the gnuplot script of the rotation map and runs it. rotation_map_script formats the
 * script from the table path, the angle limits and the reflection text. plot_rotation_map writes
 * that script to the fixed script file, calls plot_prompt, then passes the script and the name
 * rotation_map_<hkl> in `folder` to run_gnuplot.
 */
#include "rotation_map.hpp"

#include <fstream>
#include <iostream>
#include <sstream>

#include "frame.hpp"
#include "plotter.hpp"

namespace qorv {

std::string rotation_map_script(const std::string& path, double rot_y_min, double rot_y_max, double rot_z_min,
                                double rot_z_max, const std::string& hkl) {
    // The reflection text is three digits (the reflection parser stops on anything else),
    // so it cannot end the title string; the title has no closing quote.
    std::ostringstream s;
    s << "set title \"Rotation map for <" << hkl << ">\n"
      << "set pm3d map\n"
      << "set xlabel \"rot_y [deg]\"\n"
      << "set ylabel \"rot_z [deg]\"\n"
      << "set xrange [" << (rot_y_min - 1) << ":" << (rot_y_max + 1) << "]\n"
      << "set yrange [" << (rot_z_min - 5) << ":" << (rot_z_max + 5) << "]\n"
      << "set palette defined (0 1 1 1, 0.15 0.05 0.05 0.5, 0.3 0 0 1, 0.45 0 1 0, 0.6 1 1 0, 0.8 1 0.6471 0, 1 1 0 0)\n"
      << "splot  \"" << path << "\" notitle\n"
      << "pause -1\n";
    return s.str();
}

void plot_rotation_map(const std::string& path, double rot_y_min, double rot_y_max, double rot_z_min,
                       double rot_z_max, const std::string& hkl, const std::string& folder, RunContext& context) {
    {
        // The enclosing block closes, and so flushes, the script file before gnuplot is started to
        // read it.
        std::ofstream script(kRotationMapScript, std::ios::binary | std::ios::trunc);
        script << rotation_map_script(path, rot_y_min, rot_y_max, rot_z_min, rot_z_max, hkl);
    }
    plot_prompt(context.plot, std::cout);
    run_gnuplot(context, kRotationMapScript, join_path(folder, "rotation_map_" + hkl));
}

}  // namespace qorv
