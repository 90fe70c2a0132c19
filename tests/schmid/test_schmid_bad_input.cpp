// Bad input files, end to end on the copper example: every case ends with its message and
// status or runs with the stated default, never with a crash, a hang or a result file
// with part of its content. Also: the same files for any number of threads.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "test_support.hpp"

using namespace qorv_test;

namespace {

// What the run leaves in the project folder.
enum class Results {
    None,      // stopped before the result files are created
    Empty,     // both result files exist and are empty
    Complete,  // both result files hold everything down to the random averages
};

struct BadInput {
    const char* name;
    // Files to replace and their new contents, or <missing>, <directory>, <dangling link>.
    std::vector<std::pair<std::string, std::string>> files;
    int status;           // expected exit status (low 8 bits)
    const char* message;  // text the console must hold
    Results results;
};

const std::string kPoleFigure = "h = 1\nk = 1\nl = 1\nresolution = 100\nmaximum = 0\ngrid_step = ";
const std::string kSlip = "load_x = 0\nload_y = 0\nload_z = 1\n<110>{111} B4\n";

// Copies Materials_Data and the copper example as project "p" into the directory.
void write_copper_project(const TempDir& work) {
    copy_materials(work.path());
    copy_example("schmid_cu", work.path(), "p");
}

RunResult run(const TempDir& work, const std::vector<std::string>& options = {}) {
    std::vector<std::string> args = {"p", "--no-wait"};
    args.insert(args.end(), options.begin(), options.end());
    return run_program("qorv_schmid", args, work.path());
}

class SchmidBadInput : public ::testing::TestWithParam<BadInput> {};

TEST_P(SchmidBadInput, EndsWithItsMessageAndStatus) {
    const BadInput& c = GetParam();
    TempDir work;
    write_copper_project(work);
    for (const auto& [file, content] : c.files) replace_file(work, file, content);
    const RunResult r = run(work);
    EXPECT_EQ(r.status, c.status) << r.out.substr(r.out.size() > 2000 ? r.out.size() - 2000 : 0);
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out.substr(r.out.size() > 2000 ? r.out.size() - 2000 : 0);
    EXPECT_EQ(r.err, "");
    const bool exist = work.exists("p/Schmid-results.dat") && work.exists("p/Schmid-report.dat");
    switch (c.results) {
        case Results::None:
            EXPECT_FALSE(work.exists("p/Schmid-results.dat"));
            EXPECT_FALSE(work.exists("p/Schmid-report.dat"));
            break;
        case Results::Empty:
            ASSERT_TRUE(exist);
            EXPECT_EQ(work.read("p/Schmid-results.dat"), "");
            EXPECT_EQ(work.read("p/Schmid-report.dat"), "");
            break;
        case Results::Complete: {
            ASSERT_TRUE(exist);
            const std::string results = work.read("p/Schmid-results.dat");
            const std::string tail = "\n\nAverage Schmid-factors for random text.comp. in different slip-systems:\n";
            EXPECT_NE(results.find(tail), std::string::npos) << results;
            EXPECT_EQ(results.back(), '\n');
            EXPECT_NE(work.read("p/Schmid-report.dat").find("\n\n alfa\tbeta\tgamma\t max_schmid\n"), std::string::npos);
            break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Catalogue, SchmidBadInput,
    ::testing::Values(
        BadInput{"missing_pole_figure_data", {{"p/qorv_pole_figure_data.dat", "<missing>"}}, 1,
                 "qorv_pole_figure_data.dat' file does NOT exist", Results::None},
        BadInput{"texture_file_is_a_directory", {{"p/qorv_texture_data.dat", "<directory>"}}, 1,
                 "qorv_texture_data.dat' file does NOT exist", Results::None},
        BadInput{"unreadable_experimental_data", {{"p/qorv_experimental_data.dat", "<dangling link>"}}, 1,
                 "qorv_experimental_data.dat' file does NOT exist", Results::None},
        BadInput{"empty_pole_figure_data", {{"p/qorv_pole_figure_data.dat", ""}}, 232, "ERROR! Wrong hkl values",
                 Results::None},
        BadInput{"num_text_of_a_billion", {{"p/qorv_texture_data.dat", "num_text = 1000000000\n"}}, 1,
                 "num_text = 1000000000 in 'p/qorv_texture_data.dat' is outside what this program accepts",
                 Results::None},
        // Slip-systems.dat that cannot be read counts as not there: the Schmid part is skipped.
        BadInput{"slip_file_missing", {{"p/Slip-systems.dat", "<missing>"}}, 0,
                 "\n Slip-systems.dat file is NOT detected'\n", Results::Empty},
        BadInput{"slip_file_is_a_directory", {{"p/Slip-systems.dat", "<directory>"}}, 0,
                 "\n Slip-systems.dat file is NOT detected'\n", Results::Empty},
        BadInput{"unreadable_slip_file", {{"p/Slip-systems.dat", "<dangling link>"}}, 0,
                 "\n Slip-systems.dat file is NOT detected'\n", Results::Empty},
        BadInput{"empty_slip_file", {{"p/Slip-systems.dat", ""}}, 2, "\n Zero loading direction. Exit\n",
                 Results::Empty},
        BadInput{"slip_file_cut_inside_a_plane", {{"p/Slip-systems.dat", "load_z = 1\n<110>{11"}}, 232,
                 "ERROR! Wrong hkl values", Results::Empty},
        BadInput{"slip_file_of_binary_garbage", {{"p/Slip-systems.dat", "load_z = 1\n" + garbage()}}, 231,
                 "\nERROR! too long value:\n", Results::Empty},
        BadInput{"slip_file_of_binary_garbage_without_load", {{"p/Slip-systems.dat", garbage()}}, 2,
                 "\n Zero loading direction. Exit\n", Results::Empty},
        BadInput{"megabyte_comment_line", {{"p/Slip-systems.dat", std::string(1 << 20, 'x') + "\n" + kSlip}}, 0,
                 "\n number of slip systems = 1", Results::Complete},
        BadInput{"slip_family_000", {{"p/Slip-systems.dat", "load_z = 1\n<110>{111} a\n<000>{111} b c\n"}}, 232,
                 "\nERROR! Slip system 2 of Slip-systems.dat, <000>{111} bc: the direction family 000 has no members",
                 Results::Empty},
        BadInput{"comment_line_with_angle_brackets",
                 {{"p/Slip-systems.dat", "# <110>{111} slip, load along <001>\n" + kSlip}}, 0,
                 "\n number of slip systems = 1", Results::Complete},
        BadInput{"megabyte_direction_text", {{"p/Slip-systems.dat", "load_z = 1\n<" + std::string(1 << 20, '1') +
                                                                        ">{111} a\n"}},
                 231, "\nERROR! too long value:\n", Results::Empty},
        BadInput{"load_1e400", {{"p/Slip-systems.dat", "load_x = 1e400\n<110>{111} a\n"}}, 2,
                 "\n Loading direction is not a finite vector. Exit\n", Results::Empty},
        BadInput{"load_nan", {{"p/Slip-systems.dat", "load_z = nan\n<110>{111} a\n"}}, 2,
                 "\n Loading direction is not a finite vector. Exit\n", Results::Empty},
        BadInput{"load_of_negative_zeros", {{"p/Slip-systems.dat", "load_x = -0\nload_y = -0\nload_z = -0\n"}}, 2,
                 "\n Zero loading direction. Exit\n", Results::Empty},
        BadInput{"load_with_negative_zeros", {{"p/Slip-systems.dat", "load_x = -0\nload_y = -0\nload_z = -3\n"
                                                                     "<110>{111} a\n"}},
                 0, "\n after normalization: (-0.000000,-0.000000,-1.000000)", Results::Complete},
        BadInput{"ten_thousand_and_one_slip_systems",
                 {{"p/Slip-systems.dat", "load_z = 1\n" + repeated("<110>{111} a\n", 10001)}}, 1,
                 "ERROR! number of slip systems = 10001 in 'p/Slip-systems.dat' is outside what this program accepts",
                 Results::Empty},
        BadInput{"grid_step_1e_minus_12", {{"p/qorv_pole_figure_data.dat", kPoleFigure + "1e-12\n"}}, 1,
                 "ERROR! grid_step = 1e-12 in 'p/qorv_pole_figure_data.dat' is outside what this program accepts",
                 Results::Empty},
        BadInput{"grid_step_of_a_thousandth",
                 {{"p/qorv_pole_figure_data.dat", kPoleFigure + "0.001\n"}, {"p/Slip-systems.dat", kSlip}}, 1,
                 "ERROR! grid_step = 0.001 in 'p/qorv_pole_figure_data.dat' is outside what this program accepts",
                 Results::Empty},
        // Ten thousand slip systems are accepted, but not over a million orientations.
        BadInput{"many_slip_systems_on_a_fine_grid",
                 {{"p/qorv_pole_figure_data.dat", kPoleFigure + "0.8\n"},
                  {"p/Slip-systems.dat", "load_z = 1\n" + repeated("<110>{111} a\n", 10000)}},
                 1, "ERROR! number of slip systems = 10000 in 'p/Slip-systems.dat'", Results::Empty},
        // Two thousand components would each hold the 10000 vectors of 500 slip systems.
        BadInput{"many_components_and_slip_systems",
                 {{"p/qorv_texture_data.dat",
                   "num_text = 2000\n" + repeated("text_type = peak\nfraction = 0.0001\nalpha_texture = 0\n"
                                                  "beta_texture = 0\ngamma_texture = 0\nFWHM = 0.2\nmeasured = n\n",
                                                  2000)},
                  {"p/Slip-systems.dat", "load_z = 1\n" + repeated("<110>{111} a\n", 500)}},
                 1,
                 "ERROR! number of equivalent directions and plane normals = 10000 in 'p/Slip-systems.dat' is outside "
                 "what this program accepts",
                 Results::Empty},
        BadInput{"grid_step_nan", {{"p/qorv_pole_figure_data.dat", kPoleFigure + "nan\n"}}, 1,
                 "ERROR! grid_step = 0 in 'p/qorv_pole_figure_data.dat'", Results::Empty},
        BadInput{"grid_step_negative_zero", {{"p/qorv_pole_figure_data.dat", kPoleFigure + "-0\n"}}, 1,
                 "ERROR! grid_step = -0 in 'p/qorv_pole_figure_data.dat'", Results::Empty},
        // 1e400 reads as the largest double: one orientation, (0, 0, 0), done after it.
        BadInput{"grid_step_1e400", {{"p/qorv_pole_figure_data.dat", kPoleFigure + "1e400\n"}}, 0,
                 " processing: 100 % \r", Results::Complete}),
    [](const auto& info) { return std::string(info.param.name); });

// A report that cannot be written in full (here: the disk is full) is a failure, not a
// success: status 1 with the file named. The results file was written and stays.
TEST(SchmidBadInput, ReportOnAFullDisk) {
    TempDir work;
    write_copper_project(work);
    std::filesystem::create_symlink("/dev/full", work.file("p/Schmid-report.dat"));
    const RunResult r = run(work);
    EXPECT_EQ(r.status, 1);
    const std::string tail = "\n ERROR!\n The 'p/Schmid-report.dat' file cannot be written.\n EXIT\n\n";
    ASSERT_GE(r.out.size(), tail.size());
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
    EXPECT_NE(work.read("p/Schmid-results.dat").find(" aver_schmid_rand_D6 = "), std::string::npos);
}

// Windows line ends in every project file give the same results as Unix ones.
TEST(SchmidBadInput, CrlfLineEndsReadLikeLf) {
    TempDir lf, crlf;
    write_copper_project(lf);
    write_copper_project(crlf);
    for (const char* name : {"Slip-systems.dat", "qorv_experimental_data.dat", "qorv_pole_figure_data.dat",
                             "qorv_texture_data.dat"}) {
        std::string text = read_file(lf.file(std::string("p/") + name)), converted;
        for (char ch : text) {
            if (ch == '\n') converted += '\r';
            converted += ch;
        }
        replace_file(crlf, std::string("p/") + name, converted);
    }
    const RunResult a = run(lf), b = run(crlf);
    ASSERT_EQ(a.status, 0) << a.out;
    ASSERT_EQ(b.status, 0) << b.out;
    EXPECT_TRUE(lf.read("p/Schmid-results.dat") == crlf.read("p/Schmid-results.dat"));
    EXPECT_TRUE(lf.read("p/Schmid-report.dat") == crlf.read("p/Schmid-report.dat"));
}

// Outputs do not depend on the number of threads: both examples on one and on two
// threads give the same bytes, console included.
TEST(SchmidThreads, OneAndTwoThreadsWriteTheSameFiles) {
    for (const char* example : {"schmid_cu", "schmid_mg"}) {
        std::vector<std::string> results, reports, consoles;
        for (const char* threads : {"--threads=1", "--threads=2"}) {
            TempDir work;
            copy_materials(work.path());
            copy_example(example, work.path(), "p");
            const RunResult r = run(work, {threads});
            ASSERT_EQ(r.status, 0) << example << " " << threads << r.out;
            results.push_back(work.read("p/Schmid-results.dat"));
            reports.push_back(work.read("p/Schmid-report.dat"));
            consoles.push_back(r.out);
        }
        EXPECT_GT(reports[0].size(), 100000u) << example;
        EXPECT_TRUE(results[0] == results[1]) << example;
        EXPECT_TRUE(reports[0] == reports[1]) << example;
        EXPECT_TRUE(consoles[0] == consoles[1]) << example;
    }
}

}  // namespace
