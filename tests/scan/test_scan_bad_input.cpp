// Bad input files, end to end: every case ends with its message and status or with the
// stated default, never with a crash, a hang or a result table of partial content.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "test_support.hpp"

using namespace qorv_test;

namespace {

struct BadInput {
    const char* name;
    const char* file;     // file of the project to replace
    std::string content;  // its new content, or <missing>, <directory>, <dangling link>
    int status;           // expected exit status (low 8 bits)
    const char* message;  // text the console must hold
    int rows;             // grid points in the result table of a run that ends normally
};

const char* kExperimental = "material = Cu\nlambda = 0.154056\nLP = 0\ndistance = 300\n";
const char* kTexture = "num_text = 1\ntype = peak\nfraction = 0.5\na = 0\nb = 0\ng = 0\nFWHM = 0.2\nmeasured = y\n";

// Copper 200 on a 20 mm band, 5 x 11 grid points, with the given values in place of the
// defaults (label, value).
std::string scan_data(const std::vector<std::pair<std::string, std::string>>& values = {}) {
    std::vector<std::pair<std::string, std::string>> v = {
        {"h", "2"},         {"k", "0"},          {"l", "0"},         {"alpha_sample", "0"},
        {"beta_sample", "0"}, {"gamma_sample", "0"}, {"cake_mode", "n"}, {"min_phi", "-2"},
        {"max_phi", "2"},   {"band", "20"},      {"tolerance", "0"}, {"rot_y_min", "-4"},
        {"rot_y_max", "4"}, {"rot_z_min", "-10"}, {"rot_z_max", "10"}, {"delta_rot", "2"}};
    for (const auto& [label, value] : values)
        for (auto& entry : v)
            if (entry.first == label) entry.second = value;
    std::ostringstream s;
    for (const auto& [label, value] : v) s << label << " = " << value << "\n";
    return s.str();
}

std::string with_crlf(const std::string& text) {
    std::string out;
    for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

void write_project(const TempDir& work) {
    copy_materials(work.path());
    work.write("proj/qorv_experimental_data.dat", kExperimental);
    work.write("proj/qorv_texture_data.dat", kTexture);
    work.write("proj/qorv_scan_data.dat", scan_data());
}

int lines_of(const std::string& text) {
    int n = 0;
    for (char c : text) n += c == '\n';
    return n;
}

class ScanBadInput : public ::testing::TestWithParam<BadInput> {};

TEST_P(ScanBadInput, EndsWithItsMessageAndStatus) {
    const BadInput& c = GetParam();
    TempDir work;
    write_project(work);
    replace_file(work, c.file, c.content);

    const RunResult r = run_program("qorv_scan", {"proj", "--plot=none"}, work.path());
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out.substr(0, 4000);

    // The result table is either complete or holds nothing: every stop comes before its header.
    const std::string table = work.file("proj/result-scan-200.dat");
    if (c.status == 0) {
        const std::string text = read_file(table);
        EXPECT_EQ(text.rfind("rot_y\trot_z\tIntensity_texture\tIntensity_other\talien_texture(%)\n", 0), 0u);
        EXPECT_EQ(lines_of(text), 1 + c.rows);
        EXPECT_NE(r.out.find("\n\n Ending the Program.\n"), std::string::npos);
    } else {
        EXPECT_EQ(r.out.find("scanning..."), std::string::npos);  // refused before any work
        if (std::filesystem::is_regular_file(table)) {
            EXPECT_EQ(read_file(table), "");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Catalogue, ScanBadInput,
    ::testing::Values(
        BadInput{"directory_for_scan_data", "proj/qorv_scan_data.dat", "<directory>", 1,
                 "\n ERROR!\n The 'proj/qorv_scan_data.dat' file does NOT exist.\n EXIT\n", 0},
        // Root reads any file whatever its mode: a dangling link stands for a file that cannot be opened.
        BadInput{"unreadable_scan_data", "proj/qorv_scan_data.dat", "<dangling link>", 1,
                 "\n ERROR!\n The 'proj/qorv_scan_data.dat' file does NOT exist.\n EXIT\n", 0},
        // No index texts: the joined reflection text is empty.
        BadInput{"empty_scan_data", "proj/qorv_scan_data.dat", "", 232, "ERROR! Wrong hkl values", 0},
        // Cut in the label of rot_z_min: rot_z_min, rot_z_max and delta_rot keep their start value 0.
        BadInput{"truncated_scan_data", "proj/qorv_scan_data.dat", scan_data().substr(0, scan_data().find("rot_z_m") + 5),
                 255, "\n delta_rot = 0; the step of the rotations must be greater than 0.\n Exit.\n", 0},
        BadInput{"crlf_line_ends", "proj/qorv_scan_data.dat", with_crlf(scan_data()), 0,
                 "\n cake_mode = n\n min_phi = -2\n", 55},
        // The garbage holds '=' signs followed by long runs: the first index text is too long.
        BadInput{"binary_garbage", "proj/qorv_scan_data.dat", garbage(), 231, "ERROR! too long value", 0},
        BadInput{"megabyte_line", "proj/qorv_scan_data.dat", std::string(1 << 20, 'x') + " " + scan_data(), 0,
                 "\n rot_z_max = 10\n delta_rot = 2", 55},
        // 1e400 is out of range for a double: the largest double, one value per rotation.
        BadInput{"huge_delta_rot", "proj/qorv_scan_data.dat", scan_data({{"delta_rot", "1e400"}}), 0,
                 "\n delta_rot = 1.79769e+308", 1},
        // "nan" is no number to the reader: 0.
        BadInput{"nan_delta_rot", "proj/qorv_scan_data.dat", scan_data({{"delta_rot", "nan"}}), 255,
                 "delta_rot = 0; the step of the rotations must be greater than 0.", 0},
        BadInput{"negative_zero_delta_rot", "proj/qorv_scan_data.dat", scan_data({{"delta_rot", "-0"}}), 255,
                 "delta_rot = -0; the step of the rotations must be greater than 0.", 0},
        BadInput{"negative_zero_angle", "proj/qorv_scan_data.dat", scan_data({{"rot_y_min", "-0"}}), 0,
                 "\n rot_y_min = -0\n", 3 * 11},
        BadInput{"tiny_delta_rot", "proj/qorv_scan_data.dat", scan_data({{"delta_rot", "1e-12"}}), 1,
                 "\n\nERROR! delta_rot = 1e-12 in 'proj/qorv_scan_data.dat' is outside what this program accepts "
                 "(a step giving at most 1000000 values of rot_y and of rot_z and at most 100000000 grid points; "
                 "rot_y from -4 to 4 would take more than 1000000 values).\nExit...\n",
                 0},
        BadInput{"absurd_grid", "proj/qorv_scan_data.dat",
                 scan_data({{"rot_y_min", "0"}, {"rot_y_max", "19999"}, {"rot_z_min", "0"}, {"rot_z_max", "9999"},
                            {"delta_rot", "1"}}),
                 1, "delta_rot = 1 in 'proj/qorv_scan_data.dat' is outside", 0},
        BadInput{"absurd_band", "proj/qorv_scan_data.dat", scan_data({{"band", "1e12"}}), 1,
                 "\n\nERROR! band = 1e+12 in 'proj/qorv_scan_data.dat' is outside what this program accepts", 0},
        BadInput{"absurd_arc", "proj/qorv_scan_data.dat",
                 scan_data({{"cake_mode", "y"}, {"min_phi", "-1e6"}, {"max_phi", "1e6"}}), 1,
                 "\n\nERROR! |max_phi - min_phi| = 2e+06 in 'proj/qorv_scan_data.dat' is outside", 0},
        // Each size on its own would pass; together they would take 1.2e13 Gaussians.
        BadInput{"scan_of_days", "proj/qorv_scan_data.dat",
                 scan_data({{"cake_mode", "y"}, {"min_phi", "-1000"}, {"max_phi", "1000"}, {"rot_y_min", "0"},
                            {"rot_y_max", "9999"}, {"rot_z_min", "0"}, {"rot_z_max", "9999"}, {"delta_rot", "1"}}),
                 1, "scan size (grid points x azimuth samples x plane normals) = 1.20006e+13 in", 0},
        BadInput{"absurd_num_text", "proj/qorv_texture_data.dat", "num_text = 1000000000\n", 1,
                 "num_text = 1000000000 in 'proj/qorv_texture_data.dat' is outside what this program accepts", 0},
        // No components: no intensity anywhere, every share undefined, nothing accepted.
        BadInput{"empty_texture", "proj/qorv_texture_data.dat", "", 0,
                 "\n\n Maximum Intensity: 0.000000 at rot_y = 0.000000 , rot_z = 0.000000\n", 55},
        BadInput{"directory_for_the_result_table", "proj/result-scan-200.dat", "<directory>", 1,
                 "\n ERROR!\n The 'proj/result-scan-200.dat' file cannot be written.\n EXIT\n", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ScanBadInputs, CrlfProjectGivesTheSameTablesAsLf) {
    TempDir lf, crlf;
    for (const TempDir* work : {&lf, &crlf}) {
        const bool windows = work == &crlf;
        copy_materials(work->path());
        auto text = [&](const std::string& t) { return windows ? with_crlf(t) : t; };
        work->write("proj/qorv_experimental_data.dat", text(kExperimental));
        work->write("proj/qorv_texture_data.dat", text(kTexture));
        work->write("proj/qorv_scan_data.dat", text(scan_data({{"tolerance", "90"}})));
        const RunResult r = run_program("qorv_scan", {"proj", "--plot=none"}, work->path());
        ASSERT_EQ(r.status, 0) << r.out;
    }
    EXPECT_EQ(crlf.read("proj/result-scan-200.dat"), lf.read("proj/result-scan-200.dat"));
    EXPECT_EQ(crlf.read("proj/report-scan.txt"), lf.read("proj/report-scan.txt"));
}

}  // namespace
