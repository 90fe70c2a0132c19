// Reading of qorv_fit.dat, the measured files and the stop file.
#include <gtest/gtest.h>

#include <sstream>

#include "fit_inputs.hpp"
#include "test_support.hpp"

using namespace qorv;
using qorv_test::expect_fatal;
using qorv_test::TempDir;

namespace {

// The name becomes the test's suffix, the content is the stop file text, and stop is what
// stop_requested must return.
struct StopCase {
    const char* name;
    const char* content;
    bool stop;
};

class StopFile : public ::testing::TestWithParam<StopCase> {};

// A line counts only when its key is exactly lower-case "stop" and the value after its last '=' is
// exactly "y" once blanks, tabs and the CR are trimmed. One such line anywhere is enough, even
// after a "stop = n" line.
TEST_P(StopFile, StopsOnlyOnTheValueY) {
    TempDir dir;
    dir.write("stop-fit.dat", GetParam().content);
    EXPECT_EQ(stop_requested(dir.file("stop-fit.dat")), GetParam().stop);
}

// Each case's name is used as its test name.
INSTANTIATE_TEST_SUITE_P(
    Lines, StopFile,
    ::testing::Values(StopCase{"no_blanks", "stop=y\n", true}, StopCase{"blanks", "stop = y\n", true},
                      StopCase{"many_blanks", "  stop   =\t y  \n", true},
                      StopCase{"windows_line_end", "stop = y\r\n", true},
                      StopCase{"among_other_lines", "# fit control\nstop = n\nstop = y\nmore text\n", true},
                      StopCase{"value_after_last_equals", "stop = n = y\n", true},
                      StopCase{"no_equals", "stop\n", false}, StopCase{"no", "stop = n\n", false},
                      StopCase{"upper_case_key", "STOP = y\n", false}, StopCase{"upper_case_value", "stop = Y\n", false},
                      StopCase{"word_yes", "stop = yes\n", false}, StopCase{"no_key", "halt = y\n", false},
                      StopCase{"empty", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

// A request that a run acted on is taken back line by line: the lines read as "y" get
// the value n, every other byte stays.
TEST(StopFile, ResetTakesBackEveryRequestAndKeepsTheRest) {
    // Only the text after the last '=' of a line read as "y" is replaced, by " n". Blanks, tabs
    // and the value go, but a CR and a missing final newline are kept as they were. Lines that are
    // not requests, such as an upper-case key or value or another key, stay byte for byte.
    const struct {
        const char* before;
        const char* after;
    } cases[] = {
        {"stop = y\n", "stop = n\n"},
        {"stop=y", "stop= n"},
        {"  stop   =\t y  \r\n", "  stop   = n\r\n"},
        {"# fit control\nstop = n\nstop = y\nmore text\n", "# fit control\nstop = n\nstop = n\nmore text\n"},
        {"stop = n = y\n", "stop = n = n\n"},
        {"STOP = y\nstop = Y\nhalt = y\n", "STOP = y\nstop = Y\nhalt = y\n"},
        {"", ""},
    };
    TempDir dir;
    for (const auto& c : cases) {
        EXPECT_EQ(reset_stop_text(c.before), c.after) << c.before;
        // Written back, the reset text must never read as a request again.
        dir.write("stop-fit.dat", reset_stop_text(c.before));
        EXPECT_FALSE(stop_requested(dir.file("stop-fit.dat"))) << c.before;
    }
}

// reset_stop_request returns true only when it rewrote an existing file. For a missing path it
// returns false and creates nothing.
TEST(StopFile, ResetRewritesTheFile) {
    TempDir dir;
    dir.write("stop-fit.dat", "stop = y\n");
    EXPECT_TRUE(reset_stop_request(dir.file("stop-fit.dat")));
    EXPECT_EQ(dir.read("stop-fit.dat"), "stop = n\n");
    EXPECT_FALSE(reset_stop_request(dir.file("missing.dat")));
    EXPECT_FALSE(dir.exists("missing.dat"));
}

TEST(StopFile, MissingFileIsNoRequest) {
    TempDir dir;
    EXPECT_FALSE(stop_requested(dir.file("stop-fit.dat")));
    // A folder is treated like a missing stop file.
    EXPECT_FALSE(stop_requested(dir.path()));  // a folder cannot be read as the stop file
}

// Two rows of name, ymin, ymax and three orientation angles, then one flag line per parameter with
// one integer per component.
const char* const kStandardFit =
    "Measured files\n"
    "Number of files = 2\n"
    "a.dat -1 2 10 20 30\n"
    "b.dat -3 4.5 0 0 0\n"
    "\n"
    "Number of Texture Components = 2\n"
    "fit_fraction 1 2\n"
    "fit_alpha 1 0\n"
    "fit_beta 0 -1\n"
    "fit_gamma 0 0\n"
    "fit_delta 1 1\n"
    "Number of MC steps = 300\n";

TEST(FitFile, ReadsFilesFlagsAndStepsWithTheirEcho) {
    TempDir dir;
    dir.write("qorv_fit.dat", kStandardFit);
    std::ostringstream out;
    // The 2 is the number of components, n. Each flag list gets a leading 0 ahead of the n values
    // read, so it has n + 1 entries.
    const FitSettings s = read_fit_file(dir.file("qorv_fit.dat"), 2, out);
    ASSERT_EQ(s.files.size(), 2u);
    EXPECT_EQ(s.files[0].name, "a.dat");
    EXPECT_EQ(s.files[0].ymin, -1);
    EXPECT_EQ(s.files[0].ymax, 2);
    EXPECT_EQ(s.files[0].orientation.alpha, 10);
    EXPECT_EQ(s.files[0].orientation.beta, 20);
    EXPECT_EQ(s.files[0].orientation.gamma, 30);
    EXPECT_EQ(s.files[1].name, "b.dat");
    EXPECT_EQ(s.files[1].ymax, 4.5);
    EXPECT_EQ(s.flags.fraction, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(s.flags.alpha, (std::vector<int>{0, 1, 0}));
    EXPECT_EQ(s.flags.beta, (std::vector<int>{0, 0, -1}));
    EXPECT_EQ(s.flags.gamma, (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(s.flags.delta, (std::vector<int>{0, 1, 1}));
    EXPECT_EQ(s.mc_steps, 300);
    // The echo prints the flag lists with a leading 0 and puts two tabs after the alpha, beta and
    // gamma keys but one after fraction and delta.
    EXPECT_EQ(out.str(),
              "\n\n measurement parameters :\n"
              "\n\n number of measured files : 2\n"
              "  measured_file_names\tymin\tymax\talpha\tbeta\tgamma:\n\n  "
              "a.dat\t-1\t2\t10\t20\t30\n  "
              "b.dat\t-3\t4.5\t0\t0\t0\n  "
              "\n\n fit parameters :\n"
              "  fit_fraction\t0 1 2 "
              "\n  fit_alpha\t\t0 1 0 "
              "\n  fit_beta\t\t0 0 -1 "
              "\n  fit_gamma\t\t0 0 0 "
              "\n  fit_delta\t0 1 1 "
              "\n\n");
}

TEST(FitFile, KeyedLinesFollowTheirOwnRules) {
    TempDir dir;
    // Two "Number of files" lines: the count of the last, the rows after each read in turn
    // (the later overwrite the earlier). A row may be broken over lines. Comments between
    // the blocks are ignored. The components key's own number is not used: n comes from
    // the texture data. No "Number of MC steps" line: no step.
    dir.write("qorv_fit.dat",
              "Number of files = 1\n"
              "old.dat 0 1 0 0 0\n"
              "a comment\n"
              "Number of files = 1\n"
              "new.dat -5\n 5 1 2\n 3\n"
              "Number of Texture Components = 2\n"
              "f 1 2 3\na 0 0 0\nb 0 0 0\ng 0 0 0\nd 0 0 3\n");
    std::ostringstream out;
    // n is 3 here, so each flag row yields four entries. The rows keyed f, a, b, g and d fill
    // fraction through delta.
    const FitSettings s = read_fit_file(dir.file("qorv_fit.dat"), 3, out);
    ASSERT_EQ(s.files.size(), 1u);
    EXPECT_EQ(s.files[0].name, "new.dat");
    EXPECT_EQ(s.files[0].ymin, -5);
    EXPECT_EQ(s.files[0].ymax, 5);
    EXPECT_EQ(s.files[0].orientation.gamma, 3);
    EXPECT_EQ(s.flags.fraction, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(s.flags.delta, (std::vector<int>{0, 0, 0, 3}));
    EXPECT_EQ(s.mc_steps, 0);
}

TEST(FitFile, LastStepsLineCountsAndAFileWithoutCountHasOneUnnamedFile) {
    TempDir dir;
    dir.write("qorv_fit.dat", "Number of MC steps = 10\nNumber of MC steps = 1 2\n");
    std::ostringstream out;
    const FitSettings s = read_fit_file(dir.file("qorv_fit.dat"), 1, out);
    EXPECT_EQ(s.mc_steps, 12);  // white space after '=' is removed before the conversion
    ASSERT_EQ(s.files.size(), 1u);
    // Without a files count the settings hold one file with an empty name. With n = 1, fraction is
    // {0, 0}.
    EXPECT_EQ(s.files[0].name, "");
    EXPECT_EQ(s.flags.fraction, (std::vector<int>{0, 0}));
    // Counting the lines of the unnamed file is the open error.
    const auto stop = expect_fatal([] { count_fit_lines(""); });
    EXPECT_EQ(stop.status, 80);
    // An open error from the measured-file readers ends with one more newline than the one from
    // read_fit_file.
    EXPECT_EQ(std::string(stop.what()), "\n\nError. Could not open file: \n Exit.\n\n");
}

struct BadFitCase {
    const char* name;
    const char* content;
    const char* message;  // text after the file path
};

class BadFitFile : public ::testing::TestWithParam<BadFitCase> {};

TEST_P(BadFitFile, StopsNamingTheFileAndLine) {
    TempDir dir;
    dir.write("qorv_fit.dat", GetParam().content);
    std::ostringstream out;
    const auto stop = expect_fatal([&] { read_fit_file(dir.file("qorv_fit.dat"), 2, out); });
    EXPECT_EQ(stop.status, 80);
    std::string expected = "\n\nError. " + std::string(GetParam().message);  // '@' stands for the path
    // Only the first '@' is replaced, by the full path of the file.
    expected.replace(expected.find('@'), 1, dir.file("qorv_fit.dat"));
    EXPECT_EQ(std::string(stop.what()), expected);
}

// Whole-number fields reject both words and decimals, so a flag of 1.5 stops like "two". The line
// numbers count from 1 and include lines without a key, such as the "x" of the last case.
INSTANTIATE_TEST_SUITE_P(
    Contents, BadFitFile,
    ::testing::Values(
        BadFitCase{"word_for_a_strip_limit", "Number of files = 1\na.dat -1 top 0 0 0\n",
                   "A number is expected in file: @, line 2, instead of: top\n Exit.\n"},
        // A short row would shift the next row's name into the angles.
        BadFitCase{"short_row", "Number of files = 2\na.dat -1 1 0 0\nb.dat -1 1 0 0 0\n",
                   "A number is expected in file: @, line 3, instead of: b.dat\n Exit.\n"},
        BadFitCase{"word_for_a_flag", "Number of Texture Components = 2\nfit_fraction 1 two\n",
                   "A number is expected in file: @, line 2, instead of: two\n Exit.\n"},
        BadFitCase{"fraction_for_a_flag", "Number of Texture Components = 2\nfit_fraction 1 1.5\n",
                   "A number is expected in file: @, line 2, instead of: 1.5\n Exit.\n"},
        BadFitCase{"negative_file_count", "x\nNumber of files = -2\n",
                   "Wrong number of measured files in file: @, line 2: -2\n Exit.\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FitFile, OpenErrorStopsWithStatus80) {
    TempDir dir;
    std::ostringstream out;
    const auto stop = expect_fatal([&] { read_fit_file(dir.file("qorv_fit.dat"), 1, out); });
    EXPECT_EQ(stop.status, 80);
    // A missing qorv_fit.dat stops with status 80 and the path in the message.
    EXPECT_EQ(std::string(stop.what()), "\n\nError. Could not open file: " + dir.file("qorv_fit.dat") + "\n Exit.\n");
}

TEST(MeasuredFiles, CountsNonEmptyLinesAndReadsPairsWithTheirEcho) {
    TempDir dir;
    // The trailing line of blanks counts, so the reader expects a third pair and finds the
    // end of the file: an empty label (which matches no reflection) with intensity 0.
    dir.write("m1.dat", "1,1,1 120.5\n\n2,0,0\t55\n   \n");
    dir.write("m2.dat", "111 7e2\n");
    std::vector<MeasuredFile> files(2);
    files[0].name = dir.file("m1.dat");
    files[1].name = dir.file("m2.dat");
    std::ostringstream out;
    // The 4 is the number of peaks in the hkl data, which the echo prints first.
    read_measured_files(files, 4, out);
    // Of "1,1,1 120.5", "", "2,0,0\t55" and "   ", the three lines that are not empty count, the
    // blank-only one included.
    EXPECT_EQ(files[0].line_count, 3);
    ASSERT_EQ(files[0].lines.size(), 3u);
    EXPECT_EQ(files[0].lines[0].label, "1,1,1");
    EXPECT_EQ(files[0].lines[0].intensity, 120.5);
    EXPECT_EQ(files[0].lines[1].label, "2,0,0");
    EXPECT_EQ(files[0].lines[1].intensity, 55);
    EXPECT_EQ(files[0].lines[2].label, "");
    EXPECT_EQ(files[0].lines[2].intensity, 0);
    ASSERT_EQ(files[1].lines.size(), 1u);
    // A label without commas is read as it stands, and the exponent form 7e2 reads as 700.
    EXPECT_EQ(files[1].lines[0].intensity, 700);
    EXPECT_EQ(out.str(),
              " num peaks in hkl data: 4\n num peaks [1] = 3\n num peaks [2] = 1\n"
              "\n 1,1,1\t120.5\n 2,0,0\t55\n \t0\n----------"
              "\n 111\t700\n----------");
}

TEST(MeasuredFiles, ErrorsStopWithStatus80) {
    TempDir dir;
    dir.write("bad.dat", "1,1,1 10\n2,0,0 n/a\n");
    std::vector<MeasuredFile> files(1);
    files[0].name = dir.file("bad.dat");
    std::ostringstream out;
    auto stop = expect_fatal([&] { read_measured_files(files, 2, out); });
    EXPECT_EQ(stop.status, 80);
    EXPECT_EQ(std::string(stop.what()), "\n\nError. A number is expected in file: " + dir.file("bad.dat") +
                                            ", line 2, instead of: n/a\n Exit.\n");

    // The same vector is reused with only the name changed, so the open error is checked on a file
    // that does not exist.
    files[0].name = dir.file("missing.dat");
    stop = expect_fatal([&] { read_measured_files(files, 2, out); });
    EXPECT_EQ(stop.status, 80);
    EXPECT_EQ(std::string(stop.what()), "\n\nError. Could not open file: " + dir.file("missing.dat") + "\n Exit.\n\n");
}

// One measured file that matches is not enough: every file must carry a reflection label.
// The listing shows each label once, at most ten of them and 40 bytes of each.
TEST(MeasuredFiles, AFileWithoutAMatchingLabelStopsWithBothListings) {
    std::vector<MeasuredFile> files(2);
    files[0].name = "m1.dat";
    // "111" does not match "1,1,1" because labels must match exactly; "2,0,0" is what makes the
    // first file pass.
    files[0].lines = {{"111", 5}, {"2,0,0", 3}};
    files[1].name = "m2.dat";
    // The labels r0 to r10, then r0 again. Label 1 is replaced by 50 x's, so r1 is gone and the
    // unique labels are r0, the long one and r2 to r10.
    for (int i = 0; i < 12; ++i) files[1].lines.push_back({"r" + std::to_string(i % 11), 1.0});
    files[1].lines[1].label = std::string(50, 'x');
    const std::vector<std::string> reflections = {"1,1,1", "2,0,0"};

    std::vector<MeasuredFile> first(files.begin(), files.begin() + 1);
    // Returning without a stop is the pass here.
    check_label_matches(first, reflections, "hkl.dat");  // 2,0,0 matches

    const auto stop = expect_fatal([&] { check_label_matches(files, reflections, "hkl.dat"); });
    EXPECT_EQ(stop.status, 80);
    // Ten unique labels are shown: r0, the long label cut to 40 x's plus "...", and r2 to r9. The
    // repeated r0 is skipped, and the final "..." stands for r10, which is left out.
    EXPECT_EQ(std::string(stop.what()),
              "\n\nError. No label of the measured file m2.dat matches a reflection of hkl.dat.\n Labels of m2.dat: r0 " +
                  std::string(40, 'x') + "... r2 r3 r4 r5 r6 r7 r8 r9 ...\n Reflections of hkl.dat: 1,1,1 2,0,0\n Exit.\n");
}

TEST(MeasuredFiles, IntensitiesBelowZeroStopNamingFileAndLine) {
    TempDir dir;
    // -1 and -1e-300 parse as numbers below zero and hit the range check. -inf does not read as a
    // number and gets the number error instead.
    for (const char* value : {"-1", "-1e-300", "-inf"}) {
        dir.write("m.dat", std::string("1,1,1 10\n2,0,0 ") + value + "\n");
        std::vector<MeasuredFile> files(1);
        files[0].name = dir.file("m.dat");
        std::ostringstream out;
        const auto stop = expect_fatal([&] { read_measured_files(files, 2, out); });
        EXPECT_EQ(stop.status, 80) << value;
        // For -inf only the start of the number message up to the line is checked, so the rest of
        // that message is not fixed by this test.
        const std::string expected = std::string(value) == "-inf"
                                         ? "A number is expected in file: " + dir.file("m.dat") + ", line 2"
                                         : "A measured intensity must be 0 or more in file: " + dir.file("m.dat") +
                                               ", line 2, instead of: " + value + "\n Exit.\n";
        EXPECT_NE(std::string(stop.what()).find(expected), std::string::npos) << stop.what();
    }
}

}  // namespace
