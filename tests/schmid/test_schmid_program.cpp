// qorv_schmid run end to end on small projects written by the tests.
#include <gtest/gtest.h>

#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "schmid_fixtures.hpp"
#include "test_support.hpp"

using qorv_test::copy_example;
using qorv_test::copy_materials;
using qorv_test::run_program;
using qorv_test::RunResult;
using qorv_test::TempDir;
using schmid_test::count_of;
using schmid_test::split_lines;

namespace {

// One peak texture component whose three angles are all 0, so the only preferred orientation is
// the one the first test expects to find again at grid point 0, 0, 0.
const char* kCubeTexture =
    "num_text = 1\ntext_type = peak\nfraction = 0.5\nalpha_texture = 0\nbeta_texture = 0\n"
    "gamma_texture = 0\nFWHM = 0.2\nmeasured = y\n";
// The load is given as 2 along z so the run must normalize it; the first test checks the printed
// (0,0,1). The single family line <110>{111} is named B4.
const char* kFccSlip = "load_x = 0\nload_y = 0\nload_z = 2\n<110>{111} B4\n";

// Defaults describe a project that runs to the end with status 0; each test changes only the
// fields it is about.
struct Project {
    std::string material = "Cu";
    std::string hkl[3] = {"1", "1", "1"};
    std::string grid_step = "30";
    std::string texture = kCubeTexture;
    // When this is null, write_project writes no slip file, which takes the program's "NOT
    // detected" path.
    const char* slip = kFccSlip;  // nullptr: no Slip-systems.dat
};

// Writes Materials_Data and the project folder "p" into the working directory.
void write_project(const TempDir& dir, const Project& p) {
    // The material named in the experimental data file must be found in the copied Materials_Data,
    // so that data is copied first.
    copy_materials(dir.path());
    dir.write("p/qorv_experimental_data.dat",
              "material = " + p.material + "\nlambda = 0.154056\nLP_parameter = 0\ndet_distance = 300\n");
    // hkl and grid_step are strings so the tests can write values such as "0", "-5" or "1e-12"
    // verbatim; the error messages echo them back exactly as written.
    dir.write("p/qorv_pole_figure_data.dat", "h = " + p.hkl[0] + "\nk = " + p.hkl[1] + "\nl = " + p.hkl[2] +
                                                 "\nresolution = 100\nmaximum = 0\ngrid_step = " + p.grid_step +
                                                 "\n");
    dir.write("p/qorv_texture_data.dat", p.texture);
    if (p.slip) dir.write("p/Slip-systems.dat", p.slip);
}

// The project folder is passed relative to the temp directory, which is why every path in the
// output begins with 'p/'.
RunResult run(const TempDir& dir) { return run_program("qorv_schmid", {"p", "--no-wait"}, dir.path()); }

// The size check comes first so the unsigned subtraction cannot wrap when text is shorter than
// tail.
bool ends_with(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(SchmidRun, FullRunOnACubeComponent) {
    TempDir dir;
    write_project(dir, Project{});
    const RunResult r = run(dir);
    ASSERT_EQ(r.status, 0) << r.out;

    const std::string& out = r.out;
    EXPECT_NE(out.find("\n qorv_schmid software - for plotting pole figure.\n"), std::string::npos);
    EXPECT_NE(out.find("\n\n Calculating Pole Figure. Please wait...\n Slip-systems.dat file is detected: 'p/"
                       "Slip-systems.dat'\n\n\n Schmid factors calculations:\n\n Opening 'p/Slip-systems.dat'"),
              std::string::npos);
    EXPECT_NE(out.find("\n load_z = 2.000000\n after normalization: (0.000000,0.000000,1.000000)"
                       "\n number of slip systems = 1\n Slip Systems:\n <110>{111} id:B4\n"),
              std::string::npos);
    EXPECT_NE(out.find(" Number of all slip systems: 96\n"), std::string::npos);
    EXPECT_EQ(count_of(out, " B4:\t<"), 48);
    // With the load along [001], the {111} normal makes cos = 1/√3 and the <110> direction cos =
    // 1/√2, so the factor is 1/√6 ≈ 0.408248.
    EXPECT_NE(out.find(" [text.comp.=1] (slip system name: B4) max_schmid = 0.408248\n"), std::string::npos);
    EXPECT_NE(out.find("\n\n Schmid calculations in random and major texture components:\n"), std::string::npos);
    EXPECT_TRUE(ends_with(out, "\n\n end of Taylor calculations.\n\n Ending the Program.\n")) << out;

    const std::string results = dir.read("p/Schmid-results.dat");
    const std::vector<std::string> rl = split_lines(results);
    ASSERT_GE(rl.size(), 10u) << results;
    EXPECT_EQ(rl[0], "Maximum Schmid-factors of preferred orientations for [texture components] and (slip systems):");
    EXPECT_EQ(rl[1], " [text.comp.=1] (slip system name: B4) max_schmid = 0.408248");
    EXPECT_EQ(rl[4], "Average Schmid- and Taylor-factors of texture components:");
    // rfind(prefix, 0) == 0 is the usual "starts with" test; it only looks for a match at position
    // 0.
    EXPECT_EQ(rl[5].rfind(" schmid[rand.] = ", 0), 0u);
    EXPECT_EQ(rl[6].rfind(" schmid[tex_1] = ", 0), 0u);
    EXPECT_EQ(rl[9], "Average Schmid-factors for random text.comp. in different slip-systems:");
    EXPECT_EQ(rl[10].rfind(" aver_schmid_rand_B4 = ", 0), 0u);
    // One slip system: its random average is the plain average.
    EXPECT_EQ(rl[10].substr(rl[10].find(" = ")), rl[5].substr(rl[5].find(" = "), rl[5].find('\t') - rl[5].find(" = ")));

    const std::string report = dir.read("p/Schmid-report.dat");
    EXPECT_EQ(report.rfind("Checking existing slip systems:\n", 0), 0u);
    EXPECT_EQ(count_of(report, "\t\t*"), 48);
    const std::size_t preferred = report.find("\n\nSchmid-factors of preferred orientations for all existing permutations:\n");
    const std::size_t grid = report.find("\n\n alfa\tbeta\tgamma\t max_schmid\n");
    ASSERT_NE(preferred, std::string::npos);
    ASSERT_NE(grid, std::string::npos);
    // The section of preferred orientations must come before the orientation grid in the report.
    EXPECT_LT(preferred, grid);
    EXPECT_EQ(count_of(report.substr(preferred), " text.comp[1] B4:\t<"), 48);
    // Alpha 0, 30, ..., 330, beta 0, 30, 60, 90, gamma 0, 30, 60: 144 orientations, one
    // line each.
    EXPECT_EQ(split_lines(report.substr(grid)).size(), 3u + 144u);
    // Grid point 0, 0, 0 is the texture component's own orientation, so it carries the same
    // maximum 0.408248.
    EXPECT_NE(report.find("\n0\t0\t0\t0.408248\n", grid), std::string::npos);
}

// Without a slip file the run still succeeds, and both output files exist but stay empty.
TEST(SchmidRun, WithoutSlipSystemFileEndsWithEmptyResults) {
    TempDir dir;
    Project p;
    p.slip = nullptr;
    write_project(dir, p);
    const RunResult r = run(dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(ends_with(r.out, "\n Slip-systems.dat file is NOT detected'\n\n\n Ending the Program.\n")) << r.out;
    ASSERT_TRUE(dir.exists("p/Schmid-results.dat"));
    ASSERT_TRUE(dir.exists("p/Schmid-report.dat"));
    EXPECT_EQ(dir.read("p/Schmid-results.dat"), "");
    EXPECT_EQ(dir.read("p/Schmid-report.dat"), "");
}

// Each stop must also leave both output files empty, so no partial results survive an early exit.
TEST(SchmidRun, StopsLeaveEmptyResultFiles) {
    struct Case {
        const char* what;
        const char* slip;
        const char* grid_step;
        int status;
        const char* tail;
    };
    // Only the zero load exits with status 2; the grid-step errors exit with 1. The last count,
    // 2.916e+42, equals 360·90·90 = 2.916e6 divided by (1e-12)³.
    const Case cases[] = {
        {"zero load", "load_x = 0\n<110>{111} B4\n", "30", 2, "\n Zero loading direction. Exit\n"},
        {"grid step 0", kFccSlip, "0", 1,
         "\n\nERROR! grid_step = 0 in 'p/qorv_pole_figure_data.dat' is outside what this program accepts (a step "
         "in degrees greater than 0 that gives at most 100000000 orientations of the grid).\nExit...\n\n"},
        {"negative grid step", kFccSlip, "-5", 1,
         "\n\nERROR! grid_step = -5 in 'p/qorv_pole_figure_data.dat' is outside what this program accepts (a step "
         "in degrees greater than 0 that gives at most 100000000 orientations of the grid).\nExit...\n\n"},
        {"grid step that would run for days", kFccSlip, "1e-12", 1,
         "ERROR! grid_step = 1e-12 in 'p/qorv_pole_figure_data.dat' is outside what this program accepts (a step "
         "in degrees greater than 0 that gives at most 100000000 orientations of the grid; this one gives "
         "2.916e+42).\nExit...\n\n"},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh directory so files from one case cannot satisfy the checks of
        // another.
        TempDir dir;
        Project p;
        p.slip = c.slip;
        p.grid_step = c.grid_step;
        write_project(dir, p);
        const RunResult r = run(dir);
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_TRUE(ends_with(r.out, c.tail)) << c.what << ": " << r.out.substr(r.out.size() - 300);
        EXPECT_EQ(dir.read("p/Schmid-results.dat"), "") << c.what;
        EXPECT_EQ(dir.read("p/Schmid-report.dat"), "") << c.what;
    }
}

TEST(SchmidRun, ResultFileThatCannotBeCreatedIsAnError) {
    TempDir dir;
    write_project(dir, Project{});
    // A directory sitting at the results path makes creating that file fail, which must give
    // status 1 and the error text.
    dir.make_dir("p/Schmid-results.dat");
    const RunResult r = run(dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(ends_with(r.out, "\n ERROR!\n The 'p/Schmid-results.dat' file cannot be created.\n EXIT\n\n")) << r.out;
}

// Without texture components the real pairs and the random averages are still those of
// the crystal; there are no component lines.
TEST(SchmidRun, NoTextureComponents) {
    TempDir dir;
    Project p;
    // Zero components leave only the random averages. The checks require no component lines and no
    // nan, and the random average must stay above 0.3.
    p.texture = "num_text = 0\n";
    write_project(dir, p);
    const RunResult r = run(dir);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(count_of(r.out, " B4:\t<"), 48);
    const std::string results = dir.read("p/Schmid-results.dat");
    EXPECT_EQ(count_of(results, "text.comp.="), 0);
    EXPECT_EQ(count_of(results, "schmid[tex_"), 0);
    EXPECT_EQ(count_of(results, "nan"), 0) << results;
    EXPECT_GT(schmid_test::number_after(results, " schmid[rand.] = "), 0.3);
}

// A file with load lines only has no slip systems: nothing to average.
TEST(SchmidRun, LoadLinesOnly) {
    TempDir dir;
    Project p;
    // Only a load line, no family: the count of systems is 0.
    p.slip = "load_x = 1\n";
    write_project(dir, p);
    const RunResult r = run(dir);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find(" Number of all slip systems: 0\n"), std::string::npos);
    const std::size_t last = r.out.find("\n aver_schmid_rand = ");
    ASSERT_NE(last, std::string::npos);
    // After the random-average line, exactly two values print as nan, since they average over zero
    // slip systems.
    EXPECT_EQ(count_of(r.out.substr(last), "nan"), 2);
}

// The reflection only serves the plane-normal listing; one without multiplicity (000)
// leaves it empty and the Schmid part runs as usual.
TEST(SchmidRun, ReflectionWithoutMultiplicity) {
    TempDir dir;
    Project p;
    // Reflection 000 has multiplicity 0. The run must still print it and go on to the same
    // 0.408248 as the default project.
    p.hkl[0] = p.hkl[1] = p.hkl[2] = "0";
    write_project(dir, p);
    const RunResult r = run(dir);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("\n\n hkl = 000\n multiplicity = 0"), std::string::npos);
    EXPECT_NE(r.out.find("max_schmid = 0.408248"), std::string::npos);
}

// A family written in another order or with signs, and comment lines holding '<', give
// the results of the usual form: the same files, line for line.
TEST(SchmidRun, FamiliesInAnyOrderAndSign) {
    const struct {
        const char* material;
        const char* usual;
        const char* written;
    } cases[] = {
        {"Cu", "load_z = 1\n<110>{111} A\n", "# slip on <110>{111}, load_z = 5\nload_z = 1\n<101>{111} A\n"},
        {"Cu", "load_z = 1\n<110>{111} A\n", "load_z = 1\n<1-10>{-11-1} A\n"},
        {"Mg", "load_x = 1\n<110>{101} pyramidal\n", "load_x = 1\n#<110>{011}\n<110>{011} pyramidal\n"},
        {"Mg", "load_x = 1\n<113>{112} ca\n", "load_x = 1\n<-1-13>{-1-1-2} ca\n"},
    };
    for (const auto& c : cases) {
        std::string files[2];
        for (int k = 0; k < 2; ++k) {
            TempDir dir;
            Project p;
            p.material = c.material;
            p.slip = k == 0 ? c.usual : c.written;
            write_project(dir, p);
            const RunResult r = run(dir);
            ASSERT_EQ(r.status, 0) << r.out;
            // Both output files are joined, so one comparison covers results and report together.
            files[k] = dir.read("p/Schmid-results.dat") + dir.read("p/Schmid-report.dat");
        }
        EXPECT_TRUE(files[0] == files[1]) << c.written;
        // Equality alone would also pass if both runs broke the same way, so the written form is
        // checked for inf and nan as well.
        EXPECT_EQ(count_of(files[1], "inf"), 0) << c.written;
        EXPECT_EQ(count_of(files[1], "nan"), 0) << c.written;
    }
}

TEST(SchmidRun, ShippedExamples) {
    {
        TempDir dir;
        copy_materials(dir.path());
        copy_example("schmid_cu", dir.path(), "schmid_cu");
        const RunResult r = run_program("qorv_schmid", {"schmid_cu", "--no-wait"}, dir.path());
        ASSERT_EQ(r.status, 0) << r.out;
        const std::string results = dir.read("schmid_cu/Schmid-results.dat");
        // Cube loaded along [001] and Goss loaded along [110]: 1/sqrt6 for every system.
        EXPECT_EQ(count_of(results, "max_schmid = 0.408248\n"), 24);
        for (const char* name : {"A2", "A3", "A6", "B2", "B4", "B5", "C1", "C3", "C5", "D1", "D4", "D6"})
            EXPECT_NE(results.find(std::string(" aver_schmid_rand_") + name + " = "), std::string::npos) << name;
    }
    {
        TempDir dir;
        copy_materials(dir.path());
        copy_example("schmid_mg", dir.path(), "schmid_mg");
        const RunResult r = run_program("qorv_schmid", {"schmid_mg", "--no-wait"}, dir.path());
        ASSERT_EQ(r.status, 0) << r.out;
        const std::string results = dir.read("schmid_mg/Schmid-results.dat");
        // Basal texture loaded in the basal plane along a (10-10) normal: no basal shear,
        // prism slip cos 30 cos 60.
        EXPECT_NE(results.find(" [text.comp.=1] (slip system name: basal) max_schmid = 0\n"), std::string::npos);
        EXPECT_NE(results.find(" [text.comp.=1] (slip system name: prismatic) max_schmid = 0.433013\n"),
                  std::string::npos);
    }
}

TEST(SchmidRun, WritesNothingIntoTheWorkingDirectorySoTakesNoLockThere) {
    TempDir dir;
    write_project(dir, Project{});
    // Another run holds the working directory, as a pole-figure run with its scripts would.
    const int fd = open(dir.path().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // An exclusive flock on the working directory itself; the run must neither block on it nor
    // report waiting for another run.
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    const RunResult r = run(dir);
    // The lock is released only after the run returns, so it is held for the program's whole life.
    close(fd);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find("waiting for another run"), std::string::npos);
}

}  // namespace
