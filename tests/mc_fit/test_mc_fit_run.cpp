// End-to-end runs of qorv_mc_fit in a temporary working directory.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <sstream>
#include <sys/file.h>
#include <unistd.h>

#include "test_support.hpp"
#include "texture.hpp"

using namespace qorv;
using qorv_test::RunResult;
using qorv_test::TempDir;

namespace {

const char* const kProgram = "qorv_mc_fit";

// The shipped copper example in a fresh working directory.
void copy_copper_example(const TempDir& work) {
    // Materials go to the working directory itself and the example to its own folder "mc_fit_cu",
    // which every test below then names as the project.
    qorv_test::copy_materials(work.path());
    qorv_test::copy_example("mc_fit_cu", work.path(), "mc_fit_cu");
}

RunResult run_fit(const TempDir& work, const std::string& project) {
    // Every run gets the project folder and --no-wait. The console still ends with the "Press
    // Enter to close" text, as the first test checks.
    return qorv_test::run_program(kProgram, {project, "--no-wait"}, work.path());
}

// The search resumes after the inserted text, so a replacement that contains the searched text is
// not searched again. For example, "-10 10" becomes "-80 80" once per occurrence.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Only newline characters are counted, so a last line without a newline is not counted. The 1001
// expected of a trace means 1001 newline-terminated lines.
int count_lines(const std::string& text) {
    int n = 0;
    for (char c : text) n += c == '\n';
    return n;
}

// The search restarts one character after each match, so overlapping matches count. For example,
// "aa" occurs 3 times in "aaaa".
std::size_t count_of(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The component count is read from the file first. Messages from the reader go into a stream that
// is thrown away.
TextureTable read_texture(const std::string& path) {
    std::ostringstream quiet;
    return read_texture_data(path, count_components(path), quiet);
}

// The final WSSR of a run, as its closing line shows it.
std::string final_wssr(const std::string& console) {
    // The key starts with a blank line, so "\n initial WSSR = " lines do not match. rfind picks
    // the last WSSR line, which is the closing one.
    const std::string key = "\n\n WSSR = ";
    const std::size_t at = console.rfind(key);
    if (at == std::string::npos) return "";
    const std::size_t begin = at + key.size();
    // The value is the text up to the next newline; for example, "...\n\n WSSR = 1.23456\n\n
    // Ending" gives "1.23456". With no newline after it, the rest of the console is taken. An
    // empty result means the key was never printed.
    return console.substr(begin, console.find('\n', begin) - begin);
}

// The fitted texture file of a finished run, taken as the texture data of a run without
// steps, is read without complaint and gives the final WSSR of the fit again. Leaves the
// project with that texture and no steps.
void expect_fitted_file_reproduces_the_fit(const TempDir& work, const std::string& project,
                                           const std::string& console) {
    // The WSSR is compared as console text, so the second run must agree to every printed digit.
    const std::string wssr = final_wssr(console);
    // An ASSERT failure here returns only from this helper. The calling test continues with its
    // own checks.
    ASSERT_FALSE(wssr.empty()) << console;
    // The fitted texture becomes the starting texture of the next run.
    work.write(project + "/qorv_texture_data.dat", work.read(project + "/qorv_texture_data_fitted.dat"));
    std::istringstream fit(work.read(project + "/qorv_fit.dat"));
    std::string line, without_steps;
    // Dropping every line that mentions the MC step count leaves a fit file with no steps. As the
    // zero-step test shows, such a run makes 0 steps and only evaluates the start.
    while (std::getline(fit, line))
        if (line.find("Number of MC steps") == std::string::npos) without_steps += line + "\n";
    work.write(project + "/qorv_fit.dat", without_steps);
    const RunResult again = run_fit(work, project);
    ASSERT_EQ(again.status, 0) << again.out;
    EXPECT_EQ(final_wssr(again.out), wssr);
}

TEST(McFitRun, ExampleFindsTheTextureItsMeasurementsCameFrom) {
    TempDir work;
    copy_copper_example(work);
    const RunResult r = run_fit(work, "mc_fit_cu");
    ASSERT_EQ(r.status, 0) << r.out;
    const TextureTable truth = read_texture(work.file("mc_fit_cu/true_texture.dat"));
    const TextureTable start = read_texture(work.file("mc_fit_cu/qorv_texture_data.dat"));
    const TextureTable fitted = read_texture(work.file("mc_fit_cu/qorv_texture_data_fitted.dat"));
    ASSERT_EQ(fitted.size(), truth.size());
    // Component 1 starts more than 0.2 from its true fraction, so a correct fit has to move it.
    EXPECT_GT(std::fabs(start[1].fraction - truth[1].fraction), 0.2);  // the start is well away
    // Fractions are compared from index 0, which holds the random fraction (the remainder in the
    // proposal tests).
    for (std::size_t i = 0; i < truth.size(); ++i) EXPECT_NEAR(fitted[i].fraction, truth[i].fraction, 0.02) << i;
    // Angles are compared only from component 1 on; index 0 holds the random fraction and its
    // angles are not compared.
    for (std::size_t i = 1; i < truth.size(); ++i) {
        EXPECT_NEAR(fitted[i].alpha_texture, truth[i].alpha_texture, 1) << i;
        EXPECT_NEAR(fitted[i].beta_texture, truth[i].beta_texture, 1) << i;
        EXPECT_EQ(fitted[i].measured, truth[i].measured);
    }
    // The WSSR at the start of each of the 1000 steps and after the last one, which is
    // the final WSSR of the console (both in six significant digits).
    const std::string trace = work.read("mc_fit_cu/WSSR-time.dat");
    // There is one line for the WSSR at the start of each of the 1000 steps, plus the one after
    // the last.
    EXPECT_EQ(count_lines(trace), 1001);
    // Searching back from size - 2 skips the trailing newline, so last points at the start of the
    // final line, for example "1000\t0.123456\n".
    const std::size_t last = trace.rfind('\n', trace.size() - 2) + 1;
    // The five characters "1000\t" and the closing newline are cut off, leaving only the value.
    const std::string final_value = trace.substr(last + 5, trace.size() - last - 6);
    EXPECT_EQ(trace.substr(last, 5), "1000\t");
    EXPECT_NE(r.out.find("\n\n WSSR = " + final_value + "\n\n Ending the Program."), std::string::npos)
        << final_value;
    EXPECT_GT(std::stod(final_value), 0.0);
    EXPECT_TRUE(work.exists("mc_fit_cu/fit-report.txt"));
    // After this fit over measured intensities, the report file is written but left empty.
    EXPECT_EQ(work.read("mc_fit_cu/fit-report.txt"), "");
    EXPECT_EQ(work.read("mc_fit_cu/F2_hkl.dat").rfind("H K L\t\tF2\t\tF\n", 0), 0u);
    // The three output files are announced in this order, each on its own line.
    EXPECT_NE(r.out.find("\n\n writing files:\n mc_fit_cu/fitted-intensities.dat\n "
                         "mc_fit_cu/qorv_texture_data_fitted.dat\n mc_fit_cu/qorv_temp_fitted.dat"),
              std::string::npos);
    const std::string ending = "\n\n Ending the Program.\n Press Enter to close ";
    ASSERT_GE(r.out.size(), ending.size());
    EXPECT_EQ(r.out.substr(r.out.size() - ending.size()), ending);
    expect_fitted_file_reproduces_the_fit(work, "mc_fit_cu", r.out);
}

// The console without the wall-clock lines of accepted steps.
std::string without_times(const std::string& console) {
    // The kept lines are rebuilt with a newline after each, so a console without a final newline
    // gains one. Both consoles compared are treated the same way.
    std::istringstream in(console);
    std::string line, kept;
    while (std::getline(in, line))
        if (line.rfind(" time = ", 0) != 0) kept += line + "\n";
    return kept;
}

TEST(McFitRun, SameInputsGiveTheSameTrialSequence) {
    std::string consoles[2], fitted[2];
    // Each run gets a fresh directory, so nothing from the first run can feed the second.
    for (int run = 0; run < 2; ++run) {
        TempDir work;
        copy_copper_example(work);
        const RunResult r = run_fit(work, "mc_fit_cu");
        ASSERT_EQ(r.status, 0);
        consoles[run] = without_times(r.out);
        // The fitted texture and the WSSR trace are joined into one string, so a single comparison
        // covers both.
        fitted[run] = work.read("mc_fit_cu/qorv_texture_data_fitted.dat") + work.read("mc_fit_cu/WSSR-time.dat");
    }
    // Requiring more than ten lines reading "  success " makes sure the compared consoles record a
    // real sequence of trials, not a fit that never moved.
    EXPECT_GT(count_of(consoles[0], "  success \n"), 10u);
    EXPECT_EQ(consoles[0], consoles[1]);
    EXPECT_EQ(fitted[0], fitted[1]);
}

// A stop request ends the fit after the running step and is taken back, so that the next
// run in the same folder makes all its steps.
TEST(McFitRun, StopFileEndsTheFitAfterTheRunningStepAndIsResetForTheNextRun) {
    TempDir work;
    copy_copper_example(work);
    // The stop request is in place before the run starts, so the first step already sees it.
    work.write("mc_fit_cu/stop-fit.dat", "# written while the fit ran\nstop = y\n");
    // The full fit file is kept, because the helper at the end strips its step count and the
    // second run needs it back.
    const std::string copied_fit = work.read("mc_fit_cu/qorv_fit.dat");
    const RunResult r = run_fit(work, "mc_fit_cu");
    ASSERT_EQ(r.status, 0) << r.out;
    // The stop message must appear exactly once: one stop, one reset.
    EXPECT_EQ(count_of(r.out, "\n\n\n\n\n       FIT STOPPED.\n\n The stop request in 'mc_fit_cu/stop-fit.dat' is "
                              "reset to stop = n.\n"),
              1u)
        << r.out;
    // Only the value is rewritten. The comment line and the rest of the file stay as they were.
    EXPECT_EQ(work.read("mc_fit_cu/stop-fit.dat"), "# written while the fit ran\nstop = n\n");
    // One step ran: the WSSR at its start and after it.
    const std::string trace = work.read("mc_fit_cu/WSSR-time.dat");
    EXPECT_EQ(count_lines(trace), 2);
    EXPECT_EQ(trace.rfind("0\t", 0), 0u);
    EXPECT_NE(trace.find("\n1\t"), std::string::npos);
    EXPECT_NE(work.read("mc_fit_cu/fitted-intensities.dat").find("1,1,1\t"), std::string::npos);
    // Even a stopped fit writes the whole fitted texture table, three entries here.
    EXPECT_EQ(read_texture(work.file("mc_fit_cu/qorv_texture_data_fitted.dat")).size(), 3u);
    EXPECT_TRUE(work.exists("mc_fit_cu/qorv_temp_fitted.dat"));
    EXPECT_NE(r.out.find("Ending the MC fit. Final fitted values:"), std::string::npos);

    expect_fitted_file_reproduces_the_fit(work, "mc_fit_cu", r.out);

    // The step count is restored, so this run shows the reset request no longer stops anything.
    work.write("mc_fit_cu/qorv_fit.dat", copied_fit);
    const RunResult next = run_fit(work, "mc_fit_cu");
    ASSERT_EQ(next.status, 0) << next.out;
    EXPECT_EQ(next.out.find("FIT STOPPED"), std::string::npos);
    // All 1000 steps ran, giving 1001 trace lines.
    EXPECT_EQ(count_lines(work.read("mc_fit_cu/WSSR-time.dat")), 1001);
}

TEST(McFitRun, FittedTextureReadBackReproducesItself) {
    TempDir work;
    copy_copper_example(work);
    ASSERT_EQ(run_fit(work, "mc_fit_cu").status, 0);
    const std::string first = work.read("mc_fit_cu/qorv_texture_data_fitted.dat");
    // The fitted file as the texture data of a run without steps: the same values come out.
    work.write("mc_fit_cu/qorv_texture_data.dat", first);
    // The step line is replaced by text the program does not read as a step count, so the run
    // makes no steps.
    work.write("mc_fit_cu/qorv_fit.dat",
               replace_all(work.read("mc_fit_cu/qorv_fit.dat"), "Number of MC steps = 1000", "no steps"));
    const RunResult r = run_fit(work, "mc_fit_cu");
    ASSERT_EQ(r.status, 0) << r.out;
    // Without steps the trace stays empty.
    EXPECT_EQ(work.read("mc_fit_cu/WSSR-time.dat"), "");
    // The file written from the fitted values must equal, byte for byte, the file the values were
    // read from.
    EXPECT_EQ(work.read("mc_fit_cu/qorv_texture_data_fitted.dat"), first);
}

TEST(McFitRun, OutputsDoNotDependOnTheThreadCount) {
    const char* const outputs[] = {"WSSR-time.dat", "fitted-intensities.dat", "qorv_texture_data_fitted.dat",
                                   "qorv_temp_fitted.dat", "F2_hkl.dat", "fit-report.txt"};
    std::string results[2];
    for (int threads : {1, 2}) {
        TempDir work;
        copy_copper_example(work);
        // Strips of +-80 mm: rings long enough that every evaluation runs on the threads.
        std::string fit = replace_all(work.read("mc_fit_cu/qorv_fit.dat"), "-10 10", "-80 80");
        // The run makes 300 steps in place of 1000.
        work.write("mc_fit_cu/qorv_fit.dat", replace_all(fit, "Number of MC steps = 1000", "Number of MC steps = 300"));
        const RunResult r = qorv_test::run_program(
            kProgram, {"mc_fit_cu", "--no-wait", "--threads=" + std::to_string(threads)}, work.path());
        ASSERT_EQ(r.status, 0) << r.out;
        // Runs with 1 and 2 threads fill results[0] and results[1]. Each holds the console without
        // times, followed by every output file in a fixed order.
        results[threads - 1] = without_times(r.out);
        for (const char* name : outputs) results[threads - 1] += work.read(std::string("mc_fit_cu/") + name);
        // Each thread count must also reproduce its own final WSSR from its fitted file.
        expect_fitted_file_reproduces_the_fit(work, "mc_fit_cu", r.out);
    }
    EXPECT_EQ(results[0], results[1]);
}

// A small copper project written by the test: two reflections, one measured file.
void write_small_project(const TempDir& work, const std::string& texture, const std::string& fit) {
    qorv_test::copy_materials(work.path());
    // The project's experimental data are written directly: copper, a wavelength, LP = 0 and a
    // distance of 100.
    work.write("p/qorv_experimental_data.dat", "material = Cu\nlambda = 0.154056\nLP = 0\ndistance = 100\n");
    work.write("p/qorv_hkl_data.dat", "1,1,1\n2,0,0\n");
    // The plot data file is present but empty.
    work.write("p/qorv_plot_data.dat", "");
    work.write("p/qorv_texture_data.dat", texture);
    work.write("p/qorv_fit.dat", fit);
    // The measured file lists one intensity for each of the two reflections, 100 and 40.
    work.write("p/m1.dat", "1,1,1 100\n2,0,0 40\n");
}

// There are two components. The peak is marked as measured; the fiber is not, and names its axis.
const char* const kPeakAndFiber =
    "n = 2\n"
    "type = peak  f = 0.3  a = 10  b = 20  g = 30  FWHM = 0.25  measured = y\n"
    "type = fiber f = 0.2  a = 0   b = 45  g = 0   FWHM = 0.4   axis = z_vec  measured = n\n";

// The measured file line uses the same "-10 10 0 0 0" fields as the copper example. An empty steps
// string leaves out the step count, which gives 0 steps.
std::string fit_file(const std::string& flags, const std::string& steps) {
    return "Number of files = 1\np/m1.dat -10 10 0 0 0\n"
           "Number of Texture Components = 2\n" +
           flags + steps;
}

// Each flag equals the number of its own component, which makes both components free in every row.
// Lower numbers tie a component to another one, and 0 fixes it.
const char* const kFreeFlags = "fit_fraction 1 2\nfit_alpha 1 2\nfit_beta 1 2\nfit_gamma 1 2\nfit_delta 1 2\n";

TEST(McFitRun, ZeroStepsWriteTheStartingParametersWithTheirTypes) {
    TempDir work;
    write_small_project(work, kPeakAndFiber, fit_file(kFreeFlags, ""));
    const RunResult r = run_fit(work, "p");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("\n\n number of MC steps will be: 0"), std::string::npos);
    // With 0 steps the trace file exists but holds nothing.
    EXPECT_EQ(work.read("p/WSSR-time.dat"), "");
    EXPECT_EQ(work.read("p/qorv_texture_data_fitted.dat"),
              "Num. Text. Comp. = 2\n"
              "-----------------\ntexture 1\ntype \t =  peak\nfraction \t =  0.3\nalpha \t =  10\n"
              "beta \t =  20\ngamma \t =  30\nFWHM \t =  0.25\nmeasured \t =  y\n"
              "-----------------\ntexture 2\ntype \t =  fiber\nfraction \t =  0.2\nalpha \t =  0\n"
              "beta \t =  45\ngamma \t =  0\nFWHM \t =  0.4\nfiber_axis \t =  z_vec\nmeasured \t =  n\n"
              "-----------------\n");
    expect_fitted_file_reproduces_the_fit(work, "p", r.out);
    // The random fraction as the fit holds it: 1 - 0.3 - 0.2 in double arithmetic.
    EXPECT_EQ(work.read("p/qorv_temp_fitted.dat").rfind("2\n0.49999999999999994\n1\npeak\n0.3\n", 0), 0u);
}

TEST(McFitRun, WarnsOfUnreachableAndRepeatedReflections) {
    // 4,4,4 of copper (d = 0.0522 nm) lies beyond lambda / 2; -1,1,1 is the family of 1,1,1.
    TempDir work;
    write_small_project(work, kPeakAndFiber, fit_file(kFreeFlags, ""));
    // Only the reflection list grows. The measured file still names just the first two
    // reflections.
    work.write("p/qorv_hkl_data.dat", "1,1,1\n2,0,0\n4,4,4\n-1,1,1\n");
    work.write("p/m1.dat", "1,1,1 100\n2,0,0 40\n");
    // Both cases are warnings only; the run still ends with status 0.
    const RunResult r = run_fit(work, "p");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("\n Warning: the reflection 4,4,4 cannot be reached with this wavelength (lambda / 2d > 1); "
                         "the run takes 2,0,0 in its place."),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\n Warning: the reflection -1,1,1 belongs to the family of 1,1,1, listed before; its planes "
                         "are counted again."),
              std::string::npos);
}

TEST(McFitRun, WritesNothingIntoTheWorkingDirectorySoTakesNoLockThere) {
    TempDir work;
    write_small_project(work, kPeakAndFiber, fit_file(kFreeFlags, ""));
    // Another run holds the working directory, as a detector run with its scripts would.
    const int fd = open(work.path().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // LOCK_EX is taken without LOCK_NB, on a directory that no one else holds.
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    const RunResult r = run_fit(work, "p");
    // The lock is held for the whole run and released only after the program has finished.
    close(fd);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find("waiting for another run"), std::string::npos);
}

// Free fractions that end up filling the whole volume, and every other parameter free:
// the fitted file of each reads back and reproduces the fit.
TEST(McFitRun, FittedFilesOfFreeFitsReadBack) {
    // The second texture fills the volume with its two components (0.3 + 0.7), leaving no random
    // part. The third leaves 0.036.
    const char* const textures[] = {
        kPeakAndFiber,
        "n = 2\ntype = peak f = 0.3 a = 10 b = 20 g = 30 FWHM = 0.25 measured = y\n"
        "type = peak f = 0.7 a = 0 b = 45 g = 0 FWHM = 0.4 measured = n\n",
        "n = 2\ntype = peak f = 0.064 a = 10 b = 20 g = 30 FWHM = 0.25 measured = y\n"
        "type = peak f = 0.9 a = 0 b = 45 g = 0 FWHM = 0.4 measured = n\n"};
    for (const char* texture : textures) {
        TempDir work;
        // With 300 steps, the free fractions can wander toward the bounds that the sum rule sets.
        write_small_project(work, texture, fit_file(kFreeFlags, "Number of MC steps = 300\n"));
        const RunResult r = run_fit(work, "p");
        ASSERT_EQ(r.status, 0) << r.out;
        expect_fitted_file_reproduces_the_fit(work, "p", r.out);
    }
}

struct FailureCase {
    const char* name;
    // This is the text of the texture file to write.
    const char* texture;  // nullptr: kPeakAndFiber
    std::string fit;
    // This is the exit status the program must end with.
    int status;
    const char* message;  // a part of the console
};

class McFitFailure : public ::testing::TestWithParam<FailureCase> {};

// Every failing case leaves a fit-report.txt behind.
TEST_P(McFitFailure, EndsWithItsStatusAndMessage) {
    const FailureCase& c = GetParam();
    TempDir work;
    write_small_project(work, c.texture ? c.texture : kPeakAndFiber, c.fit);
    const RunResult r = run_fit(work, "p");
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    EXPECT_TRUE(work.exists("p/fit-report.txt"));
}

// Each case is named by its name field. The cases cover a missing "Number of files" line (the open
// then fails with an empty name), a missing measured file, a word in place of a number, a flag
// above its own component, a fixed negative width, a fiber with a wrong axis, and fractions above
// 1. Their expected statuses are 80, 1 and 255, as listed.
INSTANTIATE_TEST_SUITE_P(
    Inputs, McFitFailure,
    ::testing::Values(
        FailureCase{"no_file_count", nullptr, "Number of MC steps = 5\n", 80,
                    "\n\nError. Could not open file: \n Exit.\n\n"},
        FailureCase{"missing_measured_file", nullptr, "Number of files = 1\np/none.dat -10 10 0 0 0\n", 80,
                    "\n\nError. Could not open file: p/none.dat\n Exit.\n\n"},
        FailureCase{"word_for_a_number", nullptr, "Number of files = 1\np/m1.dat -10 ten 0 0 0\n", 80,
                    "\n\nError. A number is expected in file: p/qorv_fit.dat, line 2, instead of: ten\n Exit.\n"},
        FailureCase{"flag_above_its_component", nullptr,
                    fit_file("fit_fraction 1 2\nfit_alpha 1 3\nfit_beta 0 0\nfit_gamma 0 0\nfit_delta 0 0\n",
                             "Number of MC steps = 5\n"),
                    1, "\n\n Error. Wrong value: fit_alpha: 2. \n Exit.\n\n"},
        FailureCase{"fixed_negative_FWHM",
                    "n = 1\ntype = peak f = 0.5 a = 0 b = 0 g = 0 FWHM = -0.2 measured = y\n",
                    "Number of files = 1\np/m1.dat -10 10 0 0 0\nNumber of Texture Components = 1\n"
                    "f 1\na 0\nb 0\ng 0\nd 0\nNumber of MC steps = 5\n",
                    1, "FWHM of texture component 1 = -0.2"},
        // A fiber needs its axis, as in the pole figure.
        FailureCase{"fiber_without_axis",
                    "n = 1\ntype = fiber f = 0.5 a = 0 b = 0 g = 0 FWHM = 0.3 axis = bogus measured = y\n",
                    "Number of files = 1\np/m1.dat -10 10 0 0 0\nNumber of MC steps = 5\n", 255,
                    "\n\nERROR. Wrong Fiber axis.EXIT\n"},
        FailureCase{"fractions_above_one",
                    "n = 2\ntype = peak f = 0.7 a = 0 b = 0 g = 0 FWHM = 0.2 measured = y\n"
                    "type = peak f = 0.4 a = 0 b = 0 g = 0 FWHM = 0.2 measured = y\n",
                    fit_file(kFreeFlags, ""), 255, "\n\n ERROR! fraction random cannot be < 0 \n EXIT...\n\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A free fraction of 0 cannot be stepped relatively: the error comes at the first step.
TEST(McFitRun, ParameterErrorComesAfterTheInitialWssr) {
    // The single component has a free fraction of 0, which relative steps can never change.
    TempDir work;
    write_small_project(work, "n = 1\ntype = peak f = 0 a = 0 b = 0 g = 0 FWHM = 0.2 measured = y\n",
                        "Number of files = 1\np/m1.dat -10 10 0 0 0\nNumber of Texture Components = 1\n"
                        "f 1\na 0\nb 0\ng 0\nd 0\nNumber of MC steps = 5\n");
    const RunResult r = run_fit(work, "p");
    EXPECT_EQ(r.status, 1);
    const std::size_t error =
        r.out.find("\n\n ERROR with the Monte-Carlo parameters. Check them and start again. Exit...\n\n");
    ASSERT_NE(error, std::string::npos) << r.out;
    // The initial WSSR is printed before the error, so the error arises only once steps begin.
    EXPECT_LT(r.out.find("\n initial WSSR = "), error);
    // The trace file was already created when the error stops the run.
    EXPECT_TRUE(work.exists("p/WSSR-time.dat"));
    EXPECT_EQ(r.out.find("Ending the Program"), std::string::npos);
}

TEST(McFitRun, MissingFitFileIsReportedAfterTheReportWasEmptied) {
    TempDir work;
    write_small_project(work, kPeakAndFiber, "");
    // Old content shows whether the report is emptied before the missing fit file ends the run.
    work.write("p/fit-report.txt", "old content");
    std::remove(work.file("p/qorv_fit.dat").c_str());
    const RunResult r = run_fit(work, "p");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find(" The 'p/qorv_fit.dat' file does NOT exist.\n EXIT\n\n"), std::string::npos);
    EXPECT_EQ(work.read("p/fit-report.txt"), "");
}

TEST(McFitRun, WrongCommandLine) {
    TempDir work;
    // Without a project folder, the arguments are refused with status 64.
    const RunResult r = qorv_test::run_program(kProgram, {"--no-wait"}, work.path());
    EXPECT_EQ(r.status, 64);
    EXPECT_NE(r.out.find("\nERROR! (Wrong 'main function' arguments)\n"), std::string::npos);
}

}  // namespace
