// Damaged and absurd project files, end to end: every run ends with its message and status
// or with the silent defaults of unreadable values, never with a crash, and leaves either
// complete result files or none.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <random>
#include <sstream>

#include <unistd.h>

#include "test_support.hpp"

using namespace qorv_test;

namespace {

// Replaces the line of `file` that starts with `key` by `line`.
void replace_line(const TempDir& dir, const std::string& file, const std::string& key, const std::string& line) {
    // The whole file is read into a string first, so the rewrite below replaces it in one write
    // rather than editing it in place.
    std::istringstream in(dir.read(file));
    std::string text, current;
    bool found = false;
    while (std::getline(in, current)) {
        // rfind with position 0 only tests whether the line starts with key, so "band" also
        // matches any longer key that begins with "band", and every matching line is replaced, not
        // just the first.
        if (current.rfind(key, 0) == 0) {
            current = line;
            found = true;
        }
        // Every line gets a "\n" back, including a last line that had none, so the rewritten file
        // always ends with a line end.
        text += current + "\n";
    }
    // A missing key fails the test, and the helper returns here without writing the file.
    ASSERT_TRUE(found) << key;
    dir.write(file, text);
}

// Bytes above 127 and zero bytes: no '=', no digit, no line end.
std::string binary_garbage(std::size_t size) {
    // The fixed seed gives the same bytes on every run, so a failing case can be reproduced.
    std::mt19937 rng(3);
    std::string bytes;
    for (std::size_t i = 0; i < size; ++i) {
        // The value b is in 0..128, with 129 possible values.
        const int b = static_cast<int>(rng() % 129);
        // A b of 128 becomes a zero byte and every other b becomes 128 + b, so each byte is either
        // 0 or in 128..255. For example, b = 5 gives byte 133.
        bytes += static_cast<char>(b == 128 ? 0 : 128 + b);
    }
    return bytes;
}

// Every "\n" becomes "\r\n". Text that already has CR LF line ends would get a second CR.
std::string with_crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// Results tells whether a run must leave all three result files or none of them.
enum class Results { None, Complete };

struct Case {
    const char* what;
    std::function<void(const TempDir&)> damage;
    // This is the expected process status as the test sees it. Only the low byte of an exit code
    // survives, so the cases write values such as 999 & 0xff or -1 & 0xff.
    int status;
    const char* message;  // part of the console text; "" for none
    Results results;
};

// These paths are relative to the temporary working directory, where the project is copied under
// "proj".
const char* const kPlot = "proj/qorv_plot_data.dat";
const char* const kHkl = "proj/qorv_hkl_data.dat";
const char* const kTexture = "proj/qorv_texture_data.dat";
const char* const kExperimental = "proj/qorv_experimental_data.dat";

// The copper example at 60 steps along 2theta.
void copper_project(const TempDir& dir) {
    // Both the materials and the example must be present before replace_line runs, because it
    // rewrites a file of the copied example.
    copy_materials(dir.path());
    copy_example("detector_cu", dir.path(), "proj");
    replace_line(dir, kPlot, "det_resolution", "det_resolution = 60");
}

// Result files: all of them complete (pattern_components.dat with its header and one line
// per reflection), or none; the working directory keeps no table or script.
void expect_results(const TempDir& dir, Results results, int reflections, const std::string& what) {
    // The listing must match exactly, so any table or script left beside the two folders fails the
    // check.
    const std::vector<std::string> clean = {"Materials_Data", "proj"};
    EXPECT_EQ(list_dir(dir.path()), clean) << what;
    // The three result files must all be present or all be absent, so a run that stops halfway
    // through its writing fails here.
    const bool made = results == Results::Complete;
    EXPECT_EQ(dir.exists("proj/F2_hkl.dat"), made) << what;
    EXPECT_EQ(dir.exists("proj/Cu_fcc_diffraction_card.dat"), made) << what;
    EXPECT_EQ(dir.exists("proj/pattern_components.dat"), made) << what;
    // When no results are expected, there is no table to check.
    if (!made) return;
    std::istringstream table(dir.read("proj/pattern_components.dat"));
    std::string line;
    // The first line must be the exact header, tabs included.
    ASSERT_TRUE(std::getline(table, line)) << what;
    EXPECT_EQ(line, " hkl\t2theta\tmajor %\tother %\trand %\tnorm. intensity") << what;
    int rows = 0;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string hkl;
        double two_theta, main, other, rand, intensity;
        // Each row must read as an hkl token followed by five numbers. A row cut short or holding
        // text where a number should be fails here.
        EXPECT_TRUE(fields >> hkl >> two_theta >> main >> other >> rand >> intensity) << what << ": " << line;
        ++rows;
    }
    // All the cases use the copper project, so every complete table must have the same count of
    // rows, passed in as 5.
    EXPECT_EQ(rows, reflections) << what;
}

}  // namespace

TEST(DetectorBadInputs, EveryRunEndsWithItsMessageOrItsDefaults) {
    const Case cases[] = {
        {"missing plot data", [](const TempDir& d) { std::remove(d.file(kPlot).c_str()); }, 1,
         "The 'proj/qorv_plot_data.dat' file does NOT exist.", Results::None},
        {"a folder in place of the reflection list",
         [](const TempDir& d) {
             // The regular file is replaced by a directory of the same name: the path still exists
             // but is not a file, and the program reports it as missing.
             std::remove(d.file(kHkl).c_str());
             d.make_dir(kHkl);
         },
         1, "The 'proj/qorv_hkl_data.dat' file does NOT exist.", Results::None},
        // Root reads files of mode 000, so a link to nowhere stands for an unreadable file.
        {"unreadable texture file",
         [](const TempDir& d) {
             std::remove(d.file(kTexture).c_str());
             // An ASSERT inside this lambda ends only the lambda. The case then runs on whatever
             // state the failure left.
             ASSERT_EQ(symlink("/nonexistent/qorv_texture_data.dat", d.file(kTexture).c_str()), 0);
         },
         1, "The 'proj/qorv_texture_data.dat' file does NOT exist.", Results::None},
        {"empty experimental data: no material", [](const TempDir& d) { d.write(kExperimental, ""); }, 255,
         "material:  does not exist", Results::None},
        {"empty texture file: random part only", [](const TempDir& d) { d.write(kTexture, ""); }, 0,
         "T=0 norm=0.079577", Results::Complete},
        // Every value keeps its default 0: one column of no rows, no azimuth range anywhere.
        {"empty plot data", [](const TempDir& d) { d.write(kPlot, ""); }, 0,
         "Warning: the ring of 1,1,1 has no azimuth range to integrate", Results::Complete},
        {"binary garbage as plot data", [](const TempDir& d) { d.write(kPlot, binary_garbage(4096)); }, 0,
         "Integrated band = 0", Results::Complete},
        {"binary garbage as reflection list", [](const TempDir& d) { d.write(kHkl, binary_garbage(4096)); },
         999 & 0xff, "FATAL ERROR! wrong hkl value", Results::None},
        {"truncated plot data: det_resolution lost",
         [](const TempDir& d) { d.write(kPlot, d.read(kPlot).substr(0, 150)); }, 1,
         "det_resolution = 0 in 'proj/qorv_plot_data.dat' is outside what this program accepts", Results::None},
        {"truncated reflection list", [](const TempDir& d) { d.write(kHkl, "1,1,1\n2,0"); }, 1000 & 0xff,
         "Exactly 2 separators are needed: 2,0", Results::None},
        {"a reflection of a million characters", [](const TempDir& d) { d.write(kHkl, std::string(1000000, '1') + "\n"); },
         999 & 0xff, "wrong hkl value", Results::None},
        {"a line of a million characters after the texture",
         [](const TempDir& d) { d.write(kTexture, d.read(kTexture) + std::string(1000000, '#') + "\n"); }, 0,
         "T=2 d=97", Results::Complete},
        {"det_resolution 1e400", [](const TempDir& d) { replace_line(d, kPlot, "det_resolution", "det_resolution = 1e400"); },
         1, "det_resolution = 1.79769e+308 in 'proj/qorv_plot_data.dat'", Results::None},
        {"det_resolution 10^8", [](const TempDir& d) { replace_line(d, kPlot, "det_resolution", "det_resolution = 1e8"); },
         1, "det_resolution = 1e+08 in 'proj/qorv_plot_data.dat' is outside what this program accepts", Results::None},
        {"det_resolution 10^6 on a square detector",
         [](const TempDir& d) {
             // The height is changed as well, so that the 10^6 steps apply in both directions, as
             // the expected message "1e+06 x 1e+06" shows.
             replace_line(d, kPlot, "detector height", "detector height = 55");
             replace_line(d, kPlot, "det_resolution", "det_resolution = 1e6");
         },
         1, "it gives 1e+06 x 1e+06 steps", Results::None},
        // Not a number: the value and all after it keep their defaults.
        {"det_resolution nan", [](const TempDir& d) { replace_line(d, kPlot, "det_resolution", "det_resolution = nan"); },
         1, "det_resolution = 0 in 'proj/qorv_plot_data.dat'", Results::None},
        {"negative det_resolution: an empty image",
         [](const TempDir& d) { replace_line(d, kPlot, "det_resolution", "det_resolution = -60"); }, 0,
         "\n half_q = -", Results::Complete},
        {"band -0 is a band of 0", [](const TempDir& d) { replace_line(d, kPlot, "band", "band = -0"); }, 0,
         "Integrated band = 0, constant min-max phi values are used:\n-90.00 - 90.00\n", Results::Complete},
        {"band 1e400", [](const TempDir& d) { replace_line(d, kPlot, "band", "band = 1e400"); }, 1,
         "band = 1.79769e+308 in 'proj/qorv_plot_data.dat'", Results::None},
        {"a fiber about an axis that is none of the sample's",
         [](const TempDir& d) {
             d.write(kTexture, "num_text = 1\ntype = fiber\nfraction = 0.5\nalpha = 0\nbeta = 0\ngamma = 0\n"
                               "FWHM = 0.3\nfiber_axis = w_vec\nmeasured = y\n");
         },
         -1 & 0xff, "\n\nERROR. Wrong Fiber axis.EXIT\n", Results::None},
        {"num_text 10^9", [](const TempDir& d) { replace_line(d, kTexture, "num_text", "num_text = 1000000000"); }, 1,
         "num_text = 1000000000 in 'proj/qorv_texture_data.dat'", Results::None},
        {"negative num_text", [](const TempDir& d) { replace_line(d, kTexture, "num_text", "num_text = -5"); }, 1,
         "num_text = -5 in 'proj/qorv_texture_data.dat'", Results::None},
    };
    // Each case gets a fresh directory and an undamaged project, so no damage carries over from
    // one case to the next.
    for (const Case& c : cases) {
        TempDir dir;
        copper_project(dir);
        c.damage(dir);
        const RunResult r = run_program("qorv_detector", {"proj", "--plot=none"}, dir.path());
        // On failure, only the last 300 characters of the console are shown, where the stopping
        // message appears.
        EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.out.substr(r.out.size() > 300 ? r.out.size() - 300 : 0);
        EXPECT_NE(r.out.find(c.message), std::string::npos) << c.what;
        // report.txt must exist even for runs that stop with an error.
        EXPECT_TRUE(dir.exists("proj/report.txt")) << c.what;
        expect_results(dir, c.results, 5, c.what);
    }
}

TEST(DetectorBadInputs, WindowsLineEndsGiveTheSameResults) {
    // The two copies start identical and differ only in their line ends after the loop below.
    TempDir unix_dir, windows_dir;
    copper_project(unix_dir);
    copper_project(windows_dir);
    for (const char* file : {kPlot, kHkl, kTexture, kExperimental})
        windows_dir.write(file, with_crlf(windows_dir.read(file)));
    const RunResult u = run_program("qorv_detector", {"proj", "--plot=none"}, unix_dir.path());
    const RunResult w = run_program("qorv_detector", {"proj", "--plot=none"}, windows_dir.path());
    ASSERT_EQ(u.status, 0) << u.out;
    ASSERT_EQ(w.status, 0) << w.out;
    // The outputs are compared byte for byte, so a stray "\r" carried into any value or line shows
    // up as a difference.
    for (const char* file : {"proj/pattern_components.dat", "proj/F2_hkl.dat", "proj/report.txt"})
        EXPECT_EQ(windows_dir.read(file), unix_dir.read(file)) << file;
    expect_results(windows_dir, Results::Complete, 5, "CRLF");
}

// A material that is not in the scattering-factor file takes its unit cell from
// atomic_positions.dat; a file without one atom line leaves nothing to scatter.
TEST(DetectorBadInputs, AtomPositionsWithoutAnAtomAreRefused) {
    // Each case writes its own atomic_positions.dat into an otherwise unchanged sodium chloride
    // project.
    struct AtomCase {
        const char* what;
        const char* atoms;
        int status;
    };
    const AtomCase cases[] = {
        {"empty file", "", 1},
        {"line ends only", "\n\n\r\n", 1},
        {"one atom is enough", "Na 0 0 0\n", 0},
    };
    for (const AtomCase& c : cases) {
        TempDir dir;
        copy_materials(dir.path());
        copy_example("detector_nacl", dir.path(), "proj");
        replace_line(dir, kPlot, "det_resolution", "det_resolution = 60");
        dir.write("proj/atomic_positions.dat", c.atoms);
        const RunResult r = run_program("qorv_detector", {"proj", "--plot=none"}, dir.path());
        EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.out;
        // The refusal message must appear exactly when the status is non-zero, and never on the
        // successful run.
        const bool refused = c.status != 0;
        EXPECT_EQ(r.out.find("number of atoms = 0 in 'proj/atomic_positions.dat'") != std::string::npos, refused)
            << c.what;
        // A refused run writes neither the structure-factor file nor the pattern table. The
        // single-atom run writes both.
        EXPECT_EQ(dir.exists("proj/F2_hkl.dat"), !refused) << c.what;
        EXPECT_EQ(dir.exists("proj/pattern_components.dat"), !refused) << c.what;
        // No case may print "nan", including the accepted one-atom file.
        EXPECT_EQ(r.out.find("nan"), std::string::npos) << c.what;
    }
}
