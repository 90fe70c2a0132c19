// Bad input files, end to end: every case ends with its message and status or with the
// stated default, never with a crash or a hang.
#include <gtest/gtest.h>

#include "test_support.hpp"

using namespace qorv_test;

namespace {

struct BadInput {
    const char* name;
    const char* file;     // file of the project (or of Materials_Data) to replace
    std::string content;  // its new content
    int status;           // expected exit status (low 8 bits)
    const char* message;  // text the console must hold
};

const char* kPoleData = "h = 1\nk = 1\nl = 1\nresolution = 40\nmaximum = 0\n";
const char* kExperimental = "material = Cu\nlambda = 0.154056\nLP = 0\ndistance = 300\n";
const char* kTexture = "num_text = 1\ntype = peak\nfraction = 0.5\na = 0\nb = 0\ng = 0\nFWHM = 0.2\nmeasured = y\n";

class PoleFigureBadInput : public ::testing::TestWithParam<BadInput> {};

TEST_P(PoleFigureBadInput, EndsWithItsMessageAndStatus) {
    const BadInput& c = GetParam();
    TempDir work;
    copy_materials(work.path());
    work.write("proj/qorv_pole_figure_data.dat", kPoleData);
    work.write("proj/qorv_experimental_data.dat", kExperimental);
    work.write("proj/qorv_texture_data.dat", kTexture);
    replace_file(work, c.file, c.content);

    RunResult r = run_program("qorv_pole_figure", {"proj", "--plot=none"}, work.path());
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Catalogue, PoleFigureBadInput,
    ::testing::Values(
        BadInput{"missing_texture", "proj/qorv_texture_data.dat", "<missing>", 1, "file does NOT exist"},
        BadInput{"directory_for_a_file", "proj/qorv_experimental_data.dat", "<directory>", 1,
                 "qorv_experimental_data.dat' file does NOT exist"},
        BadInput{"unreadable_file", "proj/qorv_texture_data.dat", "<dangling link>", 1, "file does NOT exist"},
        BadInput{"missing_crystal_data", "Materials_Data/qorv_crystal_data.dat", "<missing>", 1,
                 "qorv_crystal_data.dat' file does NOT exist"},
        // An empty pole-figure file leaves the index texts empty: the joined text is no reflection.
        BadInput{"empty_pole_figure_data", "proj/qorv_pole_figure_data.dat", "", 232, "ERROR! Wrong hkl values"},
        BadInput{"empty_experimental_data", "proj/qorv_experimental_data.dat", "", 255,
                 "material:  does not exist in the"},
        BadInput{"empty_crystal_data", "Materials_Data/qorv_crystal_data.dat", "", 255, "material: Cu does not exist"},
        // An empty texture file is a texture of no components: the random part alone.
        BadInput{"empty_texture", "proj/qorv_texture_data.dat", "", 0, "\n random fraction = 1"},
        // A file cut short keeps the start values of what is missing: maximum 0, resolution 0.
        BadInput{"truncated_pole_figure_data", "proj/qorv_pole_figure_data.dat", "h = 1\nk = 1\nl = 1\nresol", 1,
                 "resolution = 0 in 'proj/qorv_pole_figure_data.dat' is outside what this program accepts"},
        BadInput{"crlf_line_ends", "proj/qorv_pole_figure_data.dat",
                 "h = 1\r\nk = 1\r\nl = 1\r\nresolution = 40\r\nmaximum = 0\r\n", 0, "\n multiplicity = 8"},
        BadInput{"binary_garbage_texture", "proj/qorv_texture_data.dat", garbage(), 0, "\n random fraction = 1"},
        // The garbage holds '=' signs followed by long runs: the joined index text is too long.
        BadInput{"binary_garbage_pole_figure_data", "proj/qorv_pole_figure_data.dat", garbage(), 231,
                 "ERROR! too long value"},
        BadInput{"megabyte_line", "proj/qorv_experimental_data.dat",
                 "material " + std::string(1 << 20, 'x') + " = Cu\nlambda = 0.154056\nLP = 0\nd = 300\n", 0,
                 "\n material = Cu"},
        BadInput{"huge_number", "proj/qorv_pole_figure_data.dat",
                 "h = 1\nk = 1\nl = 1\nresolution = 40\nmaximum = 1e400\n", 0, "\n maximum = 1.79769e+308"},
        BadInput{"nan_text", "proj/qorv_pole_figure_data.dat", "h = 1\nk = 1\nl = 1\nresolution = 40\nmaximum = nan\n",
                 0, "\n maximum = 0"},
        BadInput{"negative_zero", "proj/qorv_pole_figure_data.dat",
                 "h = 1\nk = 1\nl = 1\nresolution = 40\nmaximum = -0\n", 0, "\n maximum = -0"},
        BadInput{"absurd_resolution", "proj/qorv_pole_figure_data.dat",
                 "h = 1\nk = 1\nl = 1\nresolution = 1000000000\nmaximum = 0\n", 1,
                 "resolution = 1000000000 in 'proj/qorv_pole_figure_data.dat' is outside what this program accepts "
                 "(grid intervals per axis from 2 to 10000)"},
        // The integer reader takes the 1 before the "e"; one interval has no node inside the circle.
        BadInput{"resolution_beyond_int", "proj/qorv_pole_figure_data.dat",
                 "h = 1\nk = 1\nl = 1\nresolution = 1e12\nmaximum = 0\n", 1,
                 "resolution = 1 in 'proj/qorv_pole_figure_data.dat' is outside what this program accepts"},
        BadInput{"negative_resolution", "proj/qorv_pole_figure_data.dat",
                 "h = 1\nk = 1\nl = 1\nresolution = -5\nmaximum = 0\n", 1, "resolution = -5 in"},
        BadInput{"absurd_num_text", "proj/qorv_texture_data.dat", "num_text = 1000000000\n", 1,
                 "num_text = 1000000000 in 'proj/qorv_texture_data.dat' is outside what this program accepts"},
        BadInput{"negative_num_text", "proj/qorv_texture_data.dat", "num_text = -3\n", 1, "num_text = -3 in"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
