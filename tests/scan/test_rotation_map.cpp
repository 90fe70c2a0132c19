// The gnuplot script of the rotation map and its hand-over.
#include <gtest/gtest.h>

#include <unistd.h>

#include "frame.hpp"
#include "rotation_map.hpp"
#include "test_support.hpp"

using namespace qorv;

namespace {

// Every script carries this one palette line, between the yrange line and the splot line.
const char* kPalette =
    "set palette defined (0 1 1 1, 0.15 0.05 0.05 0.5, 0.3 0 0 1, 0.45 0 1 0, 0.6 1 1 0, 0.8 1 0.6471 0, 1 1 0 0)\n";

TEST(RotationMapScript, LinesWithRangesWidenedByOneAndFiveDegrees) {
    // The ranges are widened by one degree on rot_y and five on rot_z. Here -30..30 becomes
    // -31..31 and -90..90 becomes -95..95.
    EXPECT_EQ(rotation_map_script("scanning.dat", -30, 30, -90, 90, "200"),
              std::string("set title \"Rotation map for <200>\n"
                          "set pm3d map\n"
                          "set xlabel \"rot_y [deg]\"\n"
                          "set ylabel \"rot_z [deg]\"\n"
                          "set xrange [-31:31]\n"
                          "set yrange [-95:95]\n") +
                  kPalette + "splot  \"scanning.dat\" notitle\npause -1\n");
    // Six significant digits: 1000001 shows as 1e+06.
    const std::string s = rotation_map_script("scanning.dat", 0.5, 1e6, -0.25, 12.125, "111");
    EXPECT_NE(s.find("set title \"Rotation map for <111>\n"), std::string::npos);
    // 0.5 - 1 gives -0.5, and 1e6 + 1 gives 1000001.
    EXPECT_NE(s.find("set xrange [-0.5:1e+06]\n"), std::string::npos);
    // -0.25 - 5 gives -5.25, and 12.125 + 5 gives 17.125.
    EXPECT_NE(s.find("set yrange [-5.25:17.125]\n"), std::string::npos);
}

TEST(RotationMapScript, WrittenToTheWorkingDirectoryAndLeftInPlace) {
    qorv_test::TempDir dir;
    RunContext context;
    // Plotting is off, yet the script file is still expected on disk after the call.
    context.plot = PlotMode::None;
    // The call runs inside the temporary directory, so the relative name plot_y_z_script.txt lands
    // there.
    qorv_test::in_directory(dir.path(),
                            [&] { plot_rotation_map("scanning.dat", -30, 30, -90, 90, "200", "proj", context); });
    EXPECT_EQ(dir.read("plot_y_z_script.txt"), rotation_map_script("scanning.dat", -30, 30, -90, 90, "200"));
}

}  // namespace
