// The scan parameter file and the scan tool's input echo.
#include <gtest/gtest.h>

#include <sstream>

#include "reflections.hpp"
#include "scan_input.hpp"
#include "test_support.hpp"

using namespace qorv;

namespace {

// read_scan_data takes the sixteen values by their position, not by their labels, so both files
// must give the same parameters. The tolerance is stored as 100 minus the value given, and the
// stream receives only the open, read and close messages.
TEST(ScanData, ReadsEveryEntryInOrderAndStoresTheComplementOfTheTolerance) {
    qorv_test::TempDir dir;
    // Long descriptive labels on separate lines and one-letter labels on a shared line read alike.
    dir.write("long.dat",
              "h index = 2\nk index = 2\nl index = 0\n"
              "alpha_sample [deg] = 10\nbeta_sample = -20.5\ngamma_sample = 30\n"
              "cake_mode (y/n) = y\nmin_phi = -4\nmax_phi = 6\nband [mm] = 12.5\n"
              "tolerance [%] = 90\nrot_y_min = -30\nrot_y_max = 30\nrot_z_min = -45\nrot_z_max = 45\n"
              "delta_rot = 1.5\n");
    dir.write("short.dat", "a=2 b=2 c=0 d=10 e=-20.5 f=30 g=y h=-4 i=6 j=12.5 k=90 l=-30 m=30 n=-45 o=45 p=1.5");
    for (const char* name : {"long.dat", "short.dat"}) {
        std::ostringstream out;
        const ScanParameters p = read_scan_data(dir.file(name), out);
        // scan_hkl joins h, k and l into one text, here 2, 2 and 0 into "220".
        EXPECT_EQ(scan_hkl(p), "220");
        EXPECT_EQ(p.alpha_sample, 10.0);
        EXPECT_EQ(p.beta_sample, -20.5);
        EXPECT_EQ(p.gamma_sample, 30.0);
        EXPECT_EQ(p.cake_mode, "y");
        EXPECT_EQ(p.min_phi, -4.0);
        EXPECT_EQ(p.max_phi, 6.0);
        EXPECT_EQ(p.band, 12.5);
        EXPECT_EQ(p.tolerance, 10.0);  // at least 90 % measured: at most 10 % others
        EXPECT_EQ(p.rot_y_min, -30.0);
        EXPECT_EQ(p.rot_y_max, 30.0);
        EXPECT_EQ(p.rot_z_min, -45.0);
        EXPECT_EQ(p.rot_z_max, 45.0);
        EXPECT_EQ(p.delta_rot, 1.5);
        const std::string path = dir.file(name);
        // The path is echoed in single quotes on both the opening line and the closing line.
        EXPECT_EQ(out.str(), "\n Opening '" + path + "'\n Reading parameters...\n Closing '" + path + "'\n");
    }
}

// Only thirteen of the sixteen entries are present, so rot_y_max, rot_z_min, rot_z_max and
// delta_rot keep their zero defaults.
TEST(ScanData, FileEndingEarlyLeavesTheRestAtZero) {
    qorv_test::TempDir dir;
    dir.write("scan.dat", "h=1 k=1 l=1 a=0 b=0 g=0 cake=n min=0 max=0 band=20 tol=0 rot_y_min=-5");
    std::ostringstream out;
    const ScanParameters p = read_scan_data(dir.file("scan.dat"), out);
    // A tolerance of 0 is stored as 100 - 0 = 100.
    EXPECT_EQ(p.tolerance, 100.0);
    EXPECT_EQ(p.rot_y_min, -5.0);
    EXPECT_EQ(p.rot_y_max, 0.0);
    EXPECT_EQ(p.delta_rot, 0.0);
}

TEST(ScanEcho, ScanParameterLines) {
    ScanParameters p;
    p.alpha_sample = 1;
    p.beta_sample = 2;
    p.gamma_sample = 3;
    p.cake_mode = "n";
    p.min_phi = -5;
    p.max_phi = 5;
    p.band = 20;
    p.tolerance = 10;
    p.rot_y_min = -30;
    p.rot_y_max = 30;
    p.rot_z_min = -90;
    p.rot_z_max = 90;
    p.delta_rot = 2.5;
    std::ostringstream out;
    // The echo starts with three empty lines and gives each field as " name = value" on its own
    // line, with no newline after the last one. The tolerance is printed as stored (10), not
    // converted back to the value read.
    echo_scan_parameters(out, p);
    EXPECT_EQ(out.str(),
              "\n\n\n alpha_sample = 1\n beta_sample = 2\n gamma_sample = 3\n cake_mode = n"
              "\n min_phi = -5\n max_phi = 5\n band = 20\n tolerance = 10\n rot_y_min = -30\n rot_y_max = 30"
              "\n rot_z_min = -90\n rot_z_max = 90\n delta_rot = 2.5");
}

// The list holds a single {200} form of fcc copper, for which the multiplicity is 6.
TEST(ScanEcho, ReflectionTableOfCopper200) {
    // d = 0.36149 / 2 = 0.180745 nm; 2theta = 2 asin(0.154056 / 0.36149) = 50.4494 degrees.
    const std::vector<Reflection> list =
        reflection_geometry({"200"}, "fcc", 0.36149, 0.0, 0.154056, ReflectionParser::ThreeChar);
    std::ostringstream out;
    echo_reflection_table(out, list);
    // The table gives num_peaks, a tab-separated header and one row per reflection, with numbers
    // at six significant digits (50.4494, 0.180745).
    EXPECT_EQ(out.str(), "\n\n num_peaks = 1\n\nh k l\tmultip\t2theta\td_nm\tN\n2 0 0\t6\t50.4494\t0.180745\t4\n");

    std::ostringstream none;
    // An empty list still prints the count 0 and the header, but no rows.
    echo_reflection_table(none, {});
    EXPECT_EQ(none.str(), "\n\n num_peaks = 0\n\nh k l\tmultip\t2theta\td_nm\tN\n");
}

}  // namespace
