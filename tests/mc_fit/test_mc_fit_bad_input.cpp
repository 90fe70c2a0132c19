// Bad input files, end to end: every case ends with its message and status or with the
// stated default, never with a crash, a hang or a half-written result file.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "test_support.hpp"

using namespace qorv_test;

namespace {

const char* const kExperimental = "material = Cu\nlambda = 0.154056\nLP = 0\ndistance = 100\n";
const char* const kTexture = "n = 1\ntype = peak f = 0.4 a = 10 b = 20 g = 0 FWHM = 0.3 measured = y\n";
const char* const kFlags = "Number of Texture Components = 1\nfit_fraction 1\nfit_alpha 1\nfit_beta 0\n"
                           "fit_gamma 0\nfit_delta 0\n";
const char* const kMeasured = "1,1,1 100\n2,0,0 40\n";

std::string fit_file(const std::string& rows, const std::string& steps = "20") {
    return "Number of files = 1\n" + rows + kFlags + "Number of MC steps = " + steps + "\n";
}

const std::string kFit = fit_file("p/m1.dat -10 10 0 0 0\n");

// A texture of many components (their flags stay 0, since the fit file lists none).
std::string many_components(int n) {
    return "num_text = " + std::to_string(n) + "\n" +
           repeated("type = peak\nfraction = 0.00001\na = 0\nb = 0\ng = 0\nFWHM = 0.3\nmeasured = n\n", n);
}

struct BadInput {
    const char* name;
    // Files of the working directory to replace and their new contents, or <missing>,
    // <directory>, <dangling link>.
    std::vector<std::pair<std::string, std::string>> files;
    int status;           // expected exit status (low 8 bits)
    const char* message;  // text the console must hold
    bool writes_results = false;    // the fitted texture is written although the status is not 0
    bool keeps_temporary = false;   // a folder stands in the way of a temporary name
};

class McFitBadInput : public ::testing::TestWithParam<BadInput> {};

TEST_P(McFitBadInput, EndsWithItsMessageAndStatus) {
    const BadInput& c = GetParam();
    TempDir work;
    copy_materials(work.path());
    work.write("p/qorv_experimental_data.dat", kExperimental);
    work.write("p/qorv_hkl_data.dat", "1,1,1\n2,0,0\n");
    work.write("p/qorv_plot_data.dat", "");
    work.write("p/qorv_texture_data.dat", kTexture);
    work.write("p/qorv_fit.dat", kFit);
    work.write("p/m1.dat", kMeasured);
    for (const auto& [file, content] : c.files) replace_file(work, file, content);

    const RunResult r = run_program("qorv_mc_fit", {"p", "--no-wait"}, work.path());
    const std::string tail = r.out.substr(r.out.size() > 3000 ? r.out.size() - 3000 : 0);
    EXPECT_EQ(r.status, c.status) << tail;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << tail;
    // A result file that a later run reads is either complete or absent, never partial.
    for (const char* name : {"qorv_texture_data_fitted.dat", "qorv_temp_fitted.dat"}) {
        const std::string path = std::string("p/") + name;
        EXPECT_FALSE(work.exists(path + ".tmp") && !c.keeps_temporary) << name;
        if (c.status != 0 && !c.writes_results) {
            EXPECT_FALSE(work.exists(path)) << name;
        }
    }
    if (c.status == 0 || c.writes_results) {
        const std::string fitted = work.read("p/qorv_texture_data_fitted.dat");
        const std::string end = "measured \t =  y\n-----------------\n";
        ASSERT_GE(fitted.size(), end.size());
        EXPECT_EQ(fitted.substr(fitted.size() - end.size()), end);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Catalogue, McFitBadInput,
    ::testing::Values(
        BadInput{"missing_fit_file", {{"p/qorv_fit.dat", "<missing>"}}, 1, "qorv_fit.dat' file does NOT exist"},
        BadInput{"fit_file_is_a_directory", {{"p/qorv_fit.dat", "<directory>"}}, 1,
                 "qorv_fit.dat' file does NOT exist"},
        BadInput{"unreadable_fit_file", {{"p/qorv_fit.dat", "<dangling link>"}}, 1,
                 "qorv_fit.dat' file does NOT exist"},
        BadInput{"missing_measured_file", {{"p/m1.dat", "<missing>"}}, 80,
                 "\n\nError. Could not open file: p/m1.dat\n Exit.\n\n"},
        BadInput{"measured_file_is_a_directory", {{"p/m1.dat", "<directory>"}}, 80,
                 "\n\nError. Could not open file: p/m1.dat\n Exit.\n\n"},
        BadInput{"unreadable_measured_file", {{"p/m1.dat", "<dangling link>"}}, 80,
                 "\n\nError. Could not open file: p/m1.dat\n Exit.\n\n"},
        // Without a "Number of files" line there is one measured file with an empty name.
        BadInput{"empty_fit_file", {{"p/qorv_fit.dat", ""}}, 80, "\n\nError. Could not open file: \n Exit.\n\n"},
        // A measurement whose labels match no reflection could take no part in the fit.
        BadInput{"empty_measured_file", {{"p/m1.dat", ""}}, 80,
                 "\n\nError. No label of the measured file p/m1.dat matches a reflection of p/qorv_hkl_data.dat."
                 "\n Labels of p/m1.dat: (none)\n Reflections of p/qorv_hkl_data.dat: 1,1,1 2,0,0\n Exit.\n"},
        BadInput{"labels_without_separators", {{"p/m1.dat", "111 100\n200 40\n111 90\n"}}, 80,
                 "\n\nError. No label of the measured file p/m1.dat matches a reflection of p/qorv_hkl_data.dat."
                 "\n Labels of p/m1.dat: 111 200\n Reflections of p/qorv_hkl_data.dat: 1,1,1 2,0,0\n Exit.\n"},
        // The first measurement matches, the second does not.
        BadInput{"second_file_matches_nothing",
                 {{"p/qorv_fit.dat", "Number of files = 2\np/m1.dat -10 10 0 0 0\np/m2.dat -10 10 0 0 0\n"},
                  {"p/m2.dat", "1 1 1 100\n"}},
                 80,
                 "No label of the measured file p/m2.dat matches a reflection of p/qorv_hkl_data.dat."
                 "\n Labels of p/m2.dat: 1\n"},
        BadInput{"negative_intensity", {{"p/m1.dat", "1,1,1 100\n2,0,0 -40\n"}}, 80,
                 "\n\nError. A measured intensity must be 0 or more in file: p/m1.dat, line 2, instead of: -40"
                 "\n Exit.\n"},
        BadInput{"tiny_negative_intensity", {{"p/m1.dat", "1,1,1 -1e-300\n2,0,0 40\n"}}, 80,
                 "A measured intensity must be 0 or more in file: p/m1.dat, line 1, instead of: -1e-300"},
        // Flags that are not there stay 0 (fixed), a missing steps line means no step.
        BadInput{"truncated_fit_file", {{"p/qorv_fit.dat",
                 "Number of files = 1\np/m1.dat -10 10 0 0 0\nNumber of Texture Components = 1\nfit_fra"}}, 0,
                 "\n\n number of MC steps will be: 0"},
        // The second intensity is missing: it stays 0 and 2,0,0 takes no part.
        BadInput{"truncated_measured_file", {{"p/m1.dat", "1,1,1 100\n2,0,0"}}, 0, "\n 2,0,0\t0\n----------"},
        BadInput{"crlf_fit_file", {{"p/qorv_fit.dat",
                 "Number of files = 1\r\np/m1.dat -10 10 0 0 0\r\nNumber of Texture Components = 1\r\n"
                 "fit_fraction 1\r\nfit_alpha 1\r\nfit_beta 0\r\nfit_gamma 0\r\nfit_delta 0\r\n"
                 "Number of MC steps = 20\r\n"}},
                 0, "\n\n number of MC steps will be: 20"},
        BadInput{"crlf_measured_file", {{"p/m1.dat", "1,1,1 100\r\n2,0,0 40\r\n\r\n"}}, 0,
                 "\n 1,1,1\t100\n 2,0,0\t40\n----------"},
        BadInput{"binary_garbage_fit_file", {{"p/qorv_fit.dat", garbage()}}, 80, "\n\nError. Could not open file: \n"},
        BadInput{"binary_garbage_measured_file", {{"p/m1.dat", garbage()}}, 80,
                 "A number is expected in file: p/m1.dat"},
        // A result file that cannot be created ends the run with status 1 after every
        // other file was written and the final values shown.
        BadInput{"fitted_intensities_cannot_be_created", {{"p/fitted-intensities.dat", "<directory>"}}, 1,
                 "\n ERROR!\n The 'p/fitted-intensities.dat' file cannot be created.\n EXIT\n\n",
                 true},
        BadInput{"fitted_texture_cannot_be_created", {{"p/qorv_temp_fitted.dat.tmp", "<directory>"}}, 1,
                 "\n ERROR!\n The 'p/qorv_temp_fitted.dat' file cannot be created.\n EXIT\n\n", true, true},
        // The trace of the steps is opened before the first step: nothing else is written.
        BadInput{"wssr_trace_cannot_be_created", {{"p/WSSR-time.dat", "<directory>"}}, 1,
                 "\n ERROR!\n The 'p/WSSR-time.dat' file cannot be created.\n EXIT\n\n"},
        BadInput{"binary_garbage_stop_file", {{"p/stop-fit.dat", garbage()}}, 0, "\n\n Ending the MC fit."},
        BadInput{"stop_file_is_a_directory", {{"p/stop-fit.dat", "<directory>"}}, 0, "\n\n Ending the MC fit."},
        BadInput{"megabyte_line_in_fit_file", {{"p/qorv_fit.dat", std::string(1 << 20, '#') + "\n" + kFit}}, 0,
                 "\n\n number of MC steps will be: 20"},
        BadInput{"megabyte_label_in_measured_file", {{"p/m1.dat", std::string(1 << 20, 'x') + " 5\n1,1,1 100\n"}}, 0,
                 "\n 1,1,1\t100\n----------"},
        BadInput{"huge_strip_limit", {{"p/qorv_fit.dat", fit_file("p/m1.dat -1e400 10 0 0 0\n")}}, 80,
                 "A number is expected in file: p/qorv_fit.dat, line 2, instead of: -1e400"},
        BadInput{"nan_strip_limit", {{"p/qorv_fit.dat", fit_file("p/m1.dat nan 10 0 0 0\n")}}, 80,
                 "A number is expected in file: p/qorv_fit.dat, line 2, instead of: nan"},
        BadInput{"huge_intensity", {{"p/m1.dat", "1,1,1 1e400\n"}}, 80,
                 "A number is expected in file: p/m1.dat, line 1, instead of: 1e400"},
        BadInput{"nan_intensity", {{"p/m1.dat", "1,1,1 nan\n"}}, 80,
                 "A number is expected in file: p/m1.dat, line 1, instead of: nan"},
        // A measured intensity of -0 is 0: the reflection takes no part.
        BadInput{"negative_zero_intensity", {{"p/m1.dat", "1,1,1 100\n2,0,0 -0\n"}}, 0, "\n 2,0,0\t-0\n----------"},
        BadInput{"negative_zero_angle", {{"p/qorv_fit.dat", fit_file("p/m1.dat -10 10 -0 0 0\n")}}, 0,
                 "p/m1.dat\t-10\t10\t-0\t0\t0\n"},
        BadInput{"strip_far_beyond_any_detector", {{"p/qorv_fit.dat", fit_file("p/m1.dat -10 1e300 0 0 0\n")}}, 1,
                 "\n\nERROR! ymax of measured file 1 = 1e300 in 'p/qorv_fit.dat' is outside what this program "
                 "accepts (strip heights from -1000 to 1000).\nExit...\n\n"},
        BadInput{"strip_edge_far_below", {{"p/qorv_fit.dat", "Number of files = 2\np/m1.dat -10 10 0 0 0\n"
                                                          "p/m1.dat -1000.5 10 0 0 0\n"}}, 1,
                 "ERROR! ymin of measured file 2 = -1000.5 in 'p/qorv_fit.dat' is outside what this program"},
        BadInput{"steps_that_would_run_for_days", {{"p/qorv_fit.dat",
                 fit_file("p/m1.dat -10 10 0 0 0\n", "1000000000000")}}, 1,
                 "\n\nERROR! Number of MC steps = 1000000000000 in 'p/qorv_fit.dat' is outside what this program "
                 "accepts (Monte-Carlo steps from 0 to 10000000).\nExit...\n\n"},
        BadInput{"negative_steps", {{"p/qorv_fit.dat", fit_file("p/m1.dat -10 10 0 0 0\n", "-5")}}, 1,
                 "Number of MC steps = -5 in 'p/qorv_fit.dat' is outside what this program accepts"},
        BadInput{"absurd_file_count", {{"p/qorv_fit.dat", "Number of files = 1000000000\np/m1.dat -10 10 0 0 0\n"}}, 80,
                 "Error. Wrong number of measured files in file: p/qorv_fit.dat, line 1: 1000000000"},
        // 60000 measurements of two reflections each.
        BadInput{"too_many_measurements", {{"p/qorv_fit.dat",
                 "Number of files = 60000\n" + repeated("p/m1.dat -10 10 0 0 0\n", 60000)}}, 1,
                 "Number of files = 60000 in 'p/qorv_fit.dat' is outside what this program accepts (measured "
                 "files times the 2 reflections of the hkl list up to 100000)"},
        BadInput{"too_many_measured_lines", {{"p/m1.dat", repeated("1,1,1 1\n", 1000001)}}, 1,
                 "number of lines = 1000001 in 'p/m1.dat' is outside what this program accepts (lines of all "
                 "measured files together up to 1000000)"},
        // 8000 measurements whose strips of +-90 mm at 100 mm see most of both rings:
        // more than 10^7 azimuth samples per evaluation.
        BadInput{"too_many_ring_samples", {{"p/qorv_fit.dat",
                 "Number of files = 8000\n" + repeated("p/m1.dat -90 90 0 0 0\n", 8000)}}, 1,
                 "azimuth samples of the compared reflections = "},
        // 1,1,1 listed 20 times in the hkl list, 600000 times in the measured file.
        BadInput{"too_many_matched_lines",
                 {{"p/qorv_hkl_data.dat", repeated("1,1,1\n", 20)}, {"p/m1.dat", repeated("1,1,1 1\n", 600000)}},
                 1,
                 "compared measured lines = 12000000 in 'p/qorv_fit.dat' is outside what this program accepts"},
        BadInput{"absurd_num_text", {{"p/qorv_texture_data.dat", "num_text = 1000000000\n"}}, 1,
                 "num_text = 1000000000 in 'p/qorv_texture_data.dat' is outside what this program accepts"},
        // 10000 components of 300 reflections of 24 planes each.
        BadInput{"components_times_planes",
                 {{"p/qorv_hkl_data.dat", repeated("3,1,1\n", 300)},
                  {"p/qorv_texture_data.dat", many_components(10000)},
                  {"p/qorv_fit.dat", "Number of files = 1\np/m1.dat -10 10 0 0 0\n"}}, 1,
                 "num_text = 10000 in 'p/qorv_texture_data.dat' is outside what this program accepts (texture "
                 "components times the 7200 equivalent planes of the reflection list up to 4000000)"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
