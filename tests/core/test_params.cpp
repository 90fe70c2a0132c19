/*
 * Tests the readers of parameter files written into a TempDir. These include the
 * experimental-data, pole-figure and plot readers, the non-empty-line counter and the reflection
 * list, the crystal and scattering-factor lookups by material name, and the keyed parsers that
 * take a value after '=' or '<' on one line. Much of it fixes edge behavior: text with blanks,
 * unparsable numbers, short or empty files, the token budget of the crystal search, and the exact
 * progress text the readers print.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "params.hpp"
#include "test_support.hpp"

using namespace qorv;
using qorv_test::expect_fatal;
using qorv_test::TempDir;

namespace {

// One layout of an experimental data file, with the four values expected back. The name labels the
// test instance.
struct ExperimentalCase {
    const char* name;
    const char* content;
    std::string material;
    double lambda, LP, distance;
};

class ExperimentalReader : public ::testing::TestWithParam<ExperimentalCase> {};

// The four values come back in file order however the labels read, as the long-label and
// one-letter rows show.
TEST_P(ExperimentalReader, ReadsEntriesInOrder) {
    const ExperimentalCase& c = GetParam();
    TempDir dir;
    dir.write("e.dat", c.content);
    std::ostringstream out;
    ExperimentalData d = read_experimental_data(dir.file("e.dat"), out);
    EXPECT_EQ(d.material, c.material);
    EXPECT_DOUBLE_EQ(d.lambda, c.lambda);
    EXPECT_DOUBLE_EQ(d.LP_parameter, c.LP);
    EXPECT_DOUBLE_EQ(d.det_distance, c.distance);
}

// The name generator labels each instance with its case's name.
INSTANTIATE_TEST_SUITE_P(
    Layouts, ExperimentalReader,
    ::testing::Values(
        ExperimentalCase{"long_labels",
                         "material of the sample = Cu\nX-ray wavelength in nm = 0.154056\n"
                         "monochromator angle (deg) = 26.6\ndistance sample-detector [mm] = 300\n",
                         "Cu", 0.154056, 26.6, 300},
        ExperimentalCase{"two_per_line", "m=Cu l=0.154056\nL=26.6 d=300", "Cu", 0.154056, 26.6, 300},
        ExperimentalCase{"crlf_line_ends", "m = Cu\r\nl = 0.154056\r\nL = 26.6\r\nd = 300\r\n", "Cu", 0.154056,
                         26.6, 300},
        // A text with a blank yields its first word; the rest becomes part of the next label.
        ExperimentalCase{"text_with_blank", "m = Cu alloy\nl = 0.154056\nL = 0\nd = 300\n", "Cu", 0.154056, 0,
                         300},
        // An unparsable number becomes 0 and freezes every later value at its start value.
        ExperimentalCase{"unparsable_freezes_rest", "m = Cu\nl = abc\nL = 26.6\nd = 300\n", "Cu", 0, 0, 0},
        // A file that ends early leaves the rest at the start values.
        ExperimentalCase{"short_file", "m = Cu\nl = 0.1\n", "Cu", 0.1, 0, 0},
        ExperimentalCase{"empty_file", "", "", 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Prints an opening, a reading and a closing line, with the path in single quotes.
TEST(ReaderProtocol, PrintsOpeningReadingClosing) {
    TempDir dir;
    dir.write("e.dat", "m=Cu l=1 L=0 d=2");
    std::ostringstream out;
    read_experimental_data(dir.file("e.dat"), out);
    EXPECT_EQ(out.str(), "\n Opening '" + dir.file("e.dat") + "'\n Reading parameters...\n Closing '" +
                             dir.file("e.dat") + "'\n");
}

// h, k and l are kept as text, so their concatenation is "110". Without a grid_step line the step
// is 5; a "grid_step = 2" line gives 2.
TEST(PoleFigureDataReader, GridStepDefaultsToFive) {
    TempDir dir;
    dir.write("p.dat", "h = 1\nk = 1\nl = 0\nresolution = 100\nmaximum = 4.5\n");
    std::ostringstream out;
    PoleFigureParameters d = read_pole_figure_data(dir.file("p.dat"), out);
    EXPECT_EQ(d.h + d.k + d.l, "110");
    EXPECT_EQ(d.resolution, 100);
    EXPECT_DOUBLE_EQ(d.maximum, 4.5);
    EXPECT_DOUBLE_EQ(d.grid_step, 5.0);
    dir.write("p.dat", "h = 1\nk = 1\nl = 0\nresolution = 100\nmaximum = 4.5\ngrid_step = 2\n");
    EXPECT_DOUBLE_EQ(read_pole_figure_data(dir.file("p.dat"), out).grid_step, 2.0);
}

// sig_th is given as the FWHM 2.35482 and comes back as sigma = 1.0. The yes/no flags are kept as
// text.
TEST(PlotDataReader, ReadsAllSeventeenAndConvertsFwhmToSigma) {
    TempDir dir;
    dir.write("p.dat",
              "alpha_sample = 1\nbeta_sample = 2\ngamma_sample = 3\nmin_2theta = 30\nmax_2theta = 100\n"
              "min_phi = -90\nmax_phi = 90\ndetector height = 40\ndet_resolution = 200\ncontrast = 7\n"
              "sig_th = 2.35482\nth_range = 1.5\nplot_1D = y\nband = 5\nshow_text_frac = n\n"
              "plot_1D_y0 = y\nplot_band_area = n\n");
    std::ostringstream out;
    PlotData d = read_plot_data(dir.file("p.dat"), out);
    EXPECT_DOUBLE_EQ(d.alpha_sample, 1);
    EXPECT_DOUBLE_EQ(d.beta_sample, 2);
    EXPECT_DOUBLE_EQ(d.gamma_sample, 3);
    EXPECT_DOUBLE_EQ(d.min_2theta, 30);
    EXPECT_DOUBLE_EQ(d.max_2theta, 100);
    EXPECT_DOUBLE_EQ(d.min_phi, -90);
    EXPECT_DOUBLE_EQ(d.max_phi, 90);
    EXPECT_DOUBLE_EQ(d.detector_height, 40);
    EXPECT_DOUBLE_EQ(d.det_resolution, 200);
    EXPECT_DOUBLE_EQ(d.contrast, 7);
    EXPECT_DOUBLE_EQ(d.sig_th, 1.0);
    EXPECT_DOUBLE_EQ(d.th_range, 1.5);
    EXPECT_EQ(d.plot_1D, "y");
    EXPECT_DOUBLE_EQ(d.band, 5);
    EXPECT_EQ(d.show_text_frac, "n");
    EXPECT_EQ(d.plot_1D_y0, "y");
    EXPECT_EQ(d.plot_band_area, "n");
}

TEST(LineCounter, CountsNonEmptyLinesOnly) {
    TempDir dir;
    dir.write("h.dat", "111\n\n200\n   \n\r\n220");
    int count = -1;
    ASSERT_TRUE(count_non_empty_lines(dir.file("h.dat"), count));
    EXPECT_EQ(count, 4);  // "111", "200", the line of blanks and "220"; the CR-only line is empty
    // A missing file makes the counter return false.
    EXPECT_FALSE(count_non_empty_lines(dir.file("missing.dat"), count));
}

// Blank lines are skipped, and two tokens on one line are read as two entries. Reading stops at
// the requested count of 3, so "311" is not returned.
TEST(ReflectionList, BlankLinesAndTwoTokensOnALine) {
    TempDir dir;
    dir.write("h.dat", "111\n\n200\n\n220\n");
    std::ostringstream out;
    EXPECT_EQ(read_reflection_list(dir.file("h.dat"), 3, out), (std::vector<std::string>{"111", "200", "220"}));
    dir.write("h.dat", "111 200\n220\n311\n");
    EXPECT_EQ(read_reflection_list(dir.file("h.dat"), 3, out), (std::vector<std::string>{"111", "200", "220"}));
}

// The name is matched among whitespace-separated tokens regardless of lines. The crystal type, a
// and c are read from the tokens that follow it.
TEST(CrystalLookup, FindsRecordAnywhereInTheTokenList) {
    TempDir dir;
    dir.write("c.dat", "Cu fcc 0.36149 0\nMg hcp 0.32094 0.52108\n");
    std::ostringstream out;
    CrystalData d = read_crystal_data(dir.file("c.dat"), "Mg", out);
    EXPECT_EQ(d.crystal, "hcp");
    EXPECT_DOUBLE_EQ(d.lat_a, 0.32094);
    EXPECT_DOUBLE_EQ(d.lat_c, 0.52108);
    EXPECT_EQ(out.str(), "\n Opening '" + dir.file("c.dat") + "'\n Reading parameters...\n Closing '" +
                             dir.file("c.dat") + "'\n");
}

// An unknown name stops with status -1, and the message names both the material and the file.
TEST(CrystalLookup, NotFoundStopsWithItsMessage) {
    TempDir dir;
    dir.write("c.dat", "Cu fcc 0.36149 0\n");
    std::ostringstream out;
    auto stop = expect_fatal([&] { read_crystal_data(dir.file("c.dat"), "Xx", out); });
    EXPECT_EQ(stop.status, -1);
    EXPECT_EQ(std::string(stop.what()),
              "\n\n\n Error!\n material: Xx does not exist in the\n " + dir.file("c.dat") + "\n Exit.\n");
}

// With 10000 filler tokens the name is token 10001 and is still found. With 10001 fillers the
// lookup stops as if the name were absent.
TEST(CrystalLookup, TokenBudgetOf10001) {
    TempDir dir;
    auto file_with_filler = [&](int filler) {
        std::string content;
        for (int i = 0; i < filler; ++i) content += "x ";
        return content + "Cu fcc 0.36149 0\n";
    };
    std::ostringstream out;
    dir.write("c.dat", file_with_filler(10000));  // the name is token 10001: still compared
    EXPECT_EQ(read_crystal_data(dir.file("c.dat"), "Cu", out).crystal, "fcc");
    dir.write("c.dat", file_with_filler(10001));  // the name is token 10002: budget used up
    auto stop = expect_fatal([&] { read_crystal_data(dir.file("c.dat"), "Cu", out); });
    EXPECT_EQ(stop.status, -1);
}

TEST(CrystalLookup, NameEqualToAnEarlierTokenMatchesThatToken) {
    TempDir dir;
    dir.write("c.dat", "Cu fcc 0.36149 0\nfcc bcc 0.3 0\n");
    std::ostringstream out;
    CrystalData d = read_crystal_data(dir.file("c.dat"), "fcc", out);
    // The three tokens after "0.36149" are "0", "Mg" and "hcp", so a is read from "0".
    EXPECT_EQ(d.crystal, "0.36149");  // the match is Cu's crystal word; what follows is read
    EXPECT_DOUBLE_EQ(d.lat_a, 0.0);
}

// Each record is a name followed by 16 values, which become f. The s values are not read from the
// file; they come back as 0.0, 0.1, up to 1.5.
TEST(ScatteringLookup, FoundAndNotFound) {
    TempDir dir;
    std::string values;
    for (int i = 0; i < 16; ++i) values += " " + std::to_string(30 - i);
    dir.write("f.dat", "Al" + values + "\nCu" + values + "\n");
    std::ostringstream out;
    ScatteringFactorTable t;
    ASSERT_TRUE(read_scattering_factors(dir.file("f.dat"), "Cu", out, t));
    for (int i = 0; i < 16; ++i) {
        EXPECT_DOUBLE_EQ(t.s[i], i / 10.0);
        EXPECT_DOUBLE_EQ(t.f[i], 30 - i);
    }
    std::ostringstream miss;
    EXPECT_FALSE(read_scattering_factors(dir.file("f.dat"), "Zn", miss, t));
    // For a name that is not found, the reader returns false, and its output has only the opening
    // and closing lines, with no reading line.
    EXPECT_EQ(miss.str(), "\n Opening '" + dir.file("f.dat") + "'\n Closing '" + dir.file("f.dat") + "'\n");
}

// A line, a key, the expected found flag, and the values expected from the integer parser and the
// real parser.
struct KeyedCase {
    const char* line;
    const char* key;
    bool found;
    int int_value;
    double real_value;
};

class KeyedParsers : public ::testing::TestWithParam<KeyedCase> {};

TEST_P(KeyedParsers, IntegerAndReal) {
    const KeyedCase& c = GetParam();
    KeyedInt i = parse_keyed_int(c.line, c.key);
    EXPECT_EQ(i.found, c.found);
    EXPECT_EQ(i.value, c.int_value);
    KeyedReal r = parse_keyed_real(c.line, c.key);
    EXPECT_EQ(r.found, c.found);
    EXPECT_DOUBLE_EQ(r.value, c.real_value);
}

// Text after '=' that is not a number gives 0 with found still true. An integer too large for int
// comes back as 2147483647, while the real parser keeps the full value.
INSTANTIATE_TEST_SUITE_P(
    Lines, KeyedParsers,
    ::testing::Values(KeyedCase{"Number of files = 3", "Number of files", true, 3, 3.0},
                      KeyedCase{"Number of files = 1 2", "Number of files", true, 12, 12.0},  // blanks removed
                      KeyedCase{"load_x = 1 = 2.5", "load_x", true, 2, 2.5},                 // last '='
                      KeyedCase{"something else = 4", "load_x", false, 0, 0.0},              // missing key
                      KeyedCase{"load_x 4", "load_x", true, 0, 0.0},                         // no '='
                      KeyedCase{"myload_x = -0.5", "load_x", true, 0, -0.5},                 // substring key
                      KeyedCase{"load_x = abc", "load_x", true, 0, 0.0},
                      KeyedCase{"load_x = 99999999999", "load_x", true, 2147483647, 99999999999.0}));

// The value is the text after the last '<', with blanks removed. Without a '<' the key is still
// found, but the value is "error", as it also is for a missing key. The third argument sets the
// separator to '=', and the trailing blank is dropped.
TEST(KeyedTextParser, TakesTextAfterLastAngleBracket) {
    EXPECT_EQ(parse_keyed_text("name < a b", "name").value, "ab");
    EXPECT_EQ(parse_keyed_text("name < a < b c", "name").value, "bc");
    KeyedText none = parse_keyed_text("name = a", "name");
    EXPECT_TRUE(none.found);
    EXPECT_EQ(none.value, "error");
    KeyedText missing = parse_keyed_text("other < a", "name");
    EXPECT_FALSE(missing.found);
    EXPECT_EQ(missing.value, "error");
    EXPECT_EQ(parse_keyed_text("stop = y ", "stop", '=').value, "y");
}

}  // namespace
