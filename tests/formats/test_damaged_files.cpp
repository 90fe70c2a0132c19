// Damaged measured files: every reader stops with status 80 and a message that names the
// file and the line (or, for XML, the element) where the damage is, never with a
// shortened pole figure.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "pole_figure_files.hpp"
#include "test_support.hpp"

using qorv_test::expect_fatal;

namespace {

// Chooses the parser a case is fed to. Both the popLA and the LaboTex layouts run through the Epf
// reader, which must tell them apart from the text alone.
enum class Reader { Xrdml, Epf, ThreeColumn };

// One row of the case table. The test checks the reader's message only at its two ends: the start
// must match what, and the end must match where. An empty where means the message ends right after
// the file name.
struct Damaged {
    const char* name;
    Reader reader;
    // The whole file text handed to the parser as a string, not a path; the file name passed
    // beside it is only a label in the message.
    std::string content;
    std::string what;   // how the message begins, after "Error. "
    std::string where;  // what follows the file name: ", line n" or ", element ...", and the token
};

// Returns a copy of text with the nth occurrence of from replaced by to, which lets a case build
// its damaged file from an intact fixture. Example: replaced(kXrdml, "   </dataPoints>\n", "", 2)
// skips the first scan and drops the second scan's closing tag. If the search text is missing, it
// throws. Since kCases is built during static initialization, that throw ends the whole test
// binary before any test runs.
std::string replaced(std::string text, const std::string& from, const std::string& to, int nth = 1) {
    std::size_t pos = std::string::npos;
    // The first search starts at 0 and each later one starts one past the previous hit, so
    // overlapping occurrences count separately.
    for (int i = 0; i < nth; ++i) pos = text.find(from, pos == std::string::npos ? 0 : pos + 1);
    if (pos == std::string::npos) throw std::logic_error("fixture text not found: " + from);
    return text.replace(pos, from.size(), to);
}

// popLA: rings alpha = 0, 45, 90 (lines 3 to 5) of five values, beta = 0 ... 360.
const std::string kPopla =
    "title\n"
    "(111) 45.0 90.0 90.0360.0\n"
    "  100 200 300 400 100\n"
    "  500 600 700 800 500\n"
    "  900 99910001100 900\n";
const std::string kRing3 = "  100 200 300 400 100\n";
const std::string kRing5 = "  900 99910001100 900\n";
// The header without its newline, so replacements keep the line break. Its 5-column fields are the
// reflection, alpha step 45, largest alpha 90, beta step 90 and largest beta 360. That gives 90 /
// 45 + 1 = 3 rings, and a changed field keeps the columns lined up.
const std::string kPoplaHeader = "(111) 45.0 90.0 90.0360.0";

// LaboTex: one pole figure, rings alpha = 0, 15, 30 of four values (lines 8 and 9).
const std::string kLabotex =
    "title\n"
    "sub title\n"
    "Structure Code a b c ALPHA BETA GAMMA\n"
    "7 3.6149 3.6149 3.6149 90 90 90\n"
    "1 number of Pole figures\n"
    "2TH A-first A-last A-step B-first B-last B-step scan H K L Background/Figure\n"
    "43.3 0 30 15 0 270 90 1 1 1 1 0\n"
    "1 2 3 4 5 6 7 8\n"
    "9 10 11 12\n";
const std::string kFigureLine = "43.3 0 30 15 0 270 90 1 1 1 1 0";

// XRDML: two scans; the second (lines 12 to 19) is the one damaged.
const std::string kXrdml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<xrdMeasurements xmlns=\"http://www.xrdml.com/XRDMeasurement/1.5\">\n"
    " <xrdMeasurement measurementType=\"Texture pole figure\">\n"
    "  <scan status=\"Completed\">\n"
    "   <reflection><hkl><h>1</h><k>1</k><l>1</l></hkl></reflection>\n"
    "   <dataPoints>\n"
    "    <positions axis=\"Psi\"><commonPosition>30</commonPosition></positions>\n"
    "    <positions axis=\"Phi\"><startPosition>0</startPosition><endPosition>90</endPosition></positions>\n"
    "    <intensities>1 2</intensities>\n"
    "   </dataPoints>\n"
    "  </scan>\n"
    "  <scan status=\"Completed\">\n"
    "   <reflection><hkl><h>2</h><k>0</k><l>0</l></hkl></reflection>\n"
    "   <dataPoints>\n"
    "    <positions axis=\"Psi\"><commonPosition>35</commonPosition></positions>\n"
    "    <positions axis=\"Phi\"><startPosition>0</startPosition><endPosition>90</endPosition></positions>\n"
    "    <intensities>3 4</intensities>\n"
    "   </dataPoints>\n"
    "  </scan>\n"
    " </xrdMeasurement>\n"
    "</xrdMeasurements>\n";
// Location prefix of the second scan. Elements are counted from 1 within their parent, and each
// XRDML case adds the path below the scan and the line in parentheses.
const std::string kScan2 = ", element xrdMeasurement[1]/scan[2]";

// Parameterized only by the table row; it has no setup or shared state.
class DamagedFile : public ::testing::TestWithParam<Damaged> {};

// Each case runs exactly one reader on its damaged text and must end in the fatal stop, not in a
// returned pole figure.
TEST_P(DamagedFile, StopsWithStatus80NamingTheFileAndThePlace) {
    const Damaged& c = GetParam();
    // The extension only matches the reader's usual files; it reaches the check through the
    // message tail.
    const std::string file = c.reader == Reader::Xrdml ? "bad.xrdml" : c.reader == Reader::Epf ? "bad.epf" : "bad.txt";
    std::ostringstream warnings;
    const auto stop = expect_fatal([&] {
        // Only the XRDML reader takes a warnings stream. What it writes there is not checked; only
        // the fatal message counts.
        if (c.reader == Reader::Xrdml) qorv::formats::parse_xrdml(c.content, file, warnings);
        if (c.reader == Reader::Epf) qorv::formats::parse_epf(c.content, file);
        if (c.reader == Reader::ThreeColumn) qorv::formats::parse_three_column(c.content, file);
    });
    // Every kind of damage in the table stops with status 80 and asks to wait before exit.
    EXPECT_EQ(stop.status, 80);
    EXPECT_TRUE(stop.wait);
    const std::string message = stop.what();
    // rfind with start 0 can only match at position 0, so this is a starts-with test. The message
    // opens with two newlines and "Error. ".
    EXPECT_EQ(message.rfind("\n\nError. " + c.what, 0), 0u) << message;
    const std::string tail = " in file: " + file + c.where + "\n Exit.\n";
    // ASSERT rather than EXPECT: for a message shorter than the tail, size() - tail.size() wraps
    // around as unsigned and substr would throw, so the test stops here instead.
    ASSERT_GE(message.size(), tail.size()) << message;
    EXPECT_EQ(message.substr(message.size() - tail.size()), tail) << message;
}

const Damaged kCases[] = {
    // popLA
    {"popla_cut_inside_a_ring", Reader::Epf, replaced(kPopla, kRing5, "  900 999\n"),
     "The file ends inside the ring at alpha = 90, after 2 of 5 values", ", line 5"},
    {"popla_cut_between_rings", Reader::Epf, replaced(kPopla, kRing5, ""), "The file ends after 2 of its 3 rings",
     ", line 4"},
    {"popla_cut_after_the_title", Reader::Epf, "title\r\n", "The file ends after the title", ", line 1"},
    {"popla_blank_line_inside", Reader::Epf, replaced(kPopla, kRing3, kRing3 + "\n"),
     "A blank line ends the pole figure after 1 of its 3 rings", ", line 4"},
    {"popla_second_figure_cut", Reader::Epf, kPopla + "\n" + replaced(kPopla, kRing5, ""),
     "The file ends after 2 of its 3 rings", ", line 10"},
    {"popla_longer_ring", Reader::Epf, replaced(kPopla, kRing3, "  100 200 300 400 100 200\n"),
     "The ring at alpha = 0 holds more than the 5 values", ", line 3"},
    {"popla_extra_ring", Reader::Epf, kPopla + kRing3, "A blank line or the end of the file is expected", ", line 6"},
    {"popla_word", Reader::Epf, replaced(kPopla, kRing3, "  100 2x0 300 400 100\n"), "A number is expected",
     ", line 3, instead of: 2x0"},
    {"popla_nan", Reader::Epf, replaced(kPopla, kRing3, "  nan 200 300 400 100\n"), "A number is expected",
     ", line 3, instead of: nan"},
    {"popla_negative", Reader::Epf, replaced(kPopla, kRing3, "  100-200 300 400 100\n"),
     "A measured intensity must be 0 or more", ", line 3, instead of: -200"},
    {"popla_fields_cut", Reader::Epf, replaced(kPopla, kRing3, "  100 200 300 400 10\n"),
     "The values of a ring line must fill whole 4-column fields", ", line 3, instead of:  10"},
    {"popla_no_leading_blank", Reader::Epf, replaced(kPopla, kRing3, "1100 200 300 400 100\n"),
     "A ring line must start with a blank", ", line 3, instead of: 1100 "},
    {"popla_no_reflection", Reader::Epf, replaced(kPopla, kPoplaHeader, " 111  45.0 90.0 90.0360.0"),
     "A reflection in parentheses", ", line 2, instead of:  111  "},
    {"popla_header_cut", Reader::Epf, replaced(kPopla, kPoplaHeader, "(111) 45.0 90.0"), "A number is expected",
     ", line 2, instead of: a blank field"},
    {"popla_alpha_beyond_90", Reader::Epf, replaced(kPopla, kPoplaHeader, "(111) 45.0 95.0 90.0360.0"),
     "An alpha outside 0 ... 90 degrees", ", line 2, instead of: 95.0"},
    {"popla_zero_alpha_step", Reader::Epf, replaced(kPopla, kPoplaHeader, "(111)  0.0 90.0 90.0360.0"),
     "The alpha step must be greater than 0", ", line 2, instead of: 0.0"},
    {"popla_negative_beta_step", Reader::Epf, replaced(kPopla, kPoplaHeader, "(111) 45.0 90.0-90.0360.0"),
     "The beta step must be greater than 0", ", line 2, instead of: -90.0"},
    {"popla_beta_beyond_360", Reader::Epf, replaced(kPopla, kPoplaHeader, "(111) 45.0 90.0 90.0450.0"),
     "The largest beta must lie within 0 ... 360 degrees", ", line 2, instead of: 450.0"},
    {"popla_step_not_dividing", Reader::Epf, replaced(kPopla, kPoplaHeader, "(111) 40.0 90.0 90.0360.0"),
     "The alpha step 40 does not divide the range of 90 degrees", ", line 2"},
    // 360 / 1e-5 = 3.6e7 values on one ring; 901 rings of 36001 values: 3.2e7 points.
    {"popla_ring_beyond_the_cap", Reader::Epf, replaced(kPopla, kPoplaHeader, "(111) 45.0 90.0 1e-5360.0"),
     "The beta grid of step 1e-05 over 360 degrees has more values than this reader accepts", ", line 2"},
    {"popla_grid_beyond_the_cap", Reader::Epf, replaced(kPopla, kPoplaHeader, "(111)  0.1 90.0 0.01360.0"),
     "The file promises more points than this reader accepts (10000000 per file)", ", line 2"},
    {"popla_empty", Reader::Epf, "", "No pole figure", ""},
    {"popla_blank_lines_only", Reader::Epf, "\n  \r\n\t\n", "No pole figure", ""},

    // LaboTex
    {"labotex_cut", Reader::Epf, replaced(kLabotex, "9 10 11 12\n", ""),
     "The file ends inside the ring at alpha = 30 of pole figure 1, after 0 of 4 values", ", line 8"},
    {"labotex_extra_value", Reader::Epf, replaced(kLabotex, "9 10 11 12\n", "9 10 11 12 13\n"), "More values",
     ", line 9, instead of: 13"},
    {"labotex_no_pole_figure", Reader::Epf, replaced(kLabotex, "1 number", "0 number"),
     "No pole figure: the number of pole figures must be 1 or more", ", line 5, instead of: 0"},
    {"labotex_more_figures_than_lines", Reader::Epf, replaced(kLabotex, "1 number", "2 number"),
     "A pole-figure line needs", ", line 8"},
    {"labotex_cut_before_figure_lines", Reader::Epf,
     "title\nsub\nlabels\nvalues\n1 number of Pole figures\n2TH A-first\n",
     "The file ends before the line of pole figure 1 of 1", ", line 6"},
    {"labotex_short_figure_line", Reader::Epf, replaced(kLabotex, kFigureLine, "43.3 0 30 15 0 270 90 1 1 1"),
     "A pole-figure line needs", ", line 7"},
    {"labotex_zero_alpha_step", Reader::Epf, replaced(kLabotex, kFigureLine, "43.3 0 30 0 0 270 90 1 1 1 1 0"),
     "The alpha step must be greater than 0", ", line 7, instead of: 0"},
    {"labotex_alpha_beyond_90", Reader::Epf, replaced(kLabotex, kFigureLine, "43.3 0 120 15 0 270 90 1 1 1 1 0"),
     "An alpha outside 0 ... 90 degrees", ", line 7, instead of: 120"},
    {"labotex_step_not_dividing", Reader::Epf, replaced(kLabotex, kFigureLine, "43.3 0 30 15 0 270 7 1 1 1 1 0"),
     "The beta step 7 does not divide the range of 270 degrees", ", line 7"},
    {"labotex_fractional_index", Reader::Epf, replaced(kLabotex, kFigureLine, "43.3 0 30 15 0 270 90 1 1.5 1 1 0"),
     "An integer Miller index is expected", ", line 7, instead of: 1.5"},
    {"labotex_grid_beyond_the_cap", Reader::Epf,
     replaced(kLabotex, kFigureLine, "43.3 0 90 0.001 0 355 0.001 1 1 1 1 0"),
     "The file promises more points than this reader accepts", ", line 7"},
    {"labotex_word", Reader::Epf, replaced(kLabotex, "1 2 3 4", "1 2 x 4"), "A number is expected",
     ", line 8, instead of: x"},
    {"labotex_negative", Reader::Epf, replaced(kLabotex, "9 10 11 12", "9 10 -11 12"),
     "A measured intensity must be 0 or more", ", line 9, instead of: -11"},

    // Three-column text
    {"columns_two_numbers", Reader::ThreeColumn, "0 0 1\n5 5\n", "A line must hold three numbers",
     ", line 2, instead of: 5 5"},
    {"columns_four_numbers", Reader::ThreeColumn, "# a b i\r\n0 0 1 2\r\n", "A line must hold three numbers",
     ", line 2, instead of: 0 0 1 2"},
    {"columns_word", Reader::ThreeColumn, "0 0 1\n\n0 5 abc\n", "A number is expected", ", line 3, instead of: abc"},
    {"columns_alpha_beyond_90", Reader::ThreeColumn, "90.5 0 1\n", "An alpha outside 0 ... 90 degrees",
     ", line 1, instead of: 90.5"},
    {"columns_negative_alpha", Reader::ThreeColumn, "-5 0 1\n", "An alpha outside 0 ... 90 degrees",
     ", line 1, instead of: -5"},
    {"columns_negative_intensity", Reader::ThreeColumn, "0 0 -0.5\n", "A measured intensity must be 0 or more",
     ", line 1, instead of: -0.5"},
    {"columns_infinite_intensity", Reader::ThreeColumn, "0 0 inf\n", "A number is expected",
     ", line 1, instead of: inf"},
    {"columns_out_of_range", Reader::ThreeColumn, "0 0 1e400\n", "A number is expected",
     ", line 1, instead of: 1e400"},
    {"columns_comments_only", Reader::ThreeColumn, "# alpha beta i\n% none\n", "No pole figure", ""},
    {"columns_empty", Reader::ThreeColumn, "", "No pole figure", ""},

    // XRDML
    {"xml_end_tag_missing", Reader::Xrdml, replaced(kXrdml, "   </dataPoints>\n", "", 2),
     "The XML cannot be read (Start-end tags mismatch", ", line 18"},
    {"xml_cut", Reader::Xrdml, kXrdml.substr(0, kXrdml.find("3 4")), "The XML cannot be read", ", line 17"},
    {"xml_empty", Reader::Xrdml, "", "The XML cannot be read (No document element found", ", line 1"},
    {"xml_other_root", Reader::Xrdml,
     replaced(replaced(kXrdml, "<xrdMeasurements ", "<measurements "), "</xrdMeasurements>", "</measurements>"),
     "The root element must be xrdMeasurements", ", element measurements (line 2)"},
    {"xml_no_intensities", Reader::Xrdml, replaced(kXrdml, "    <intensities>3 4</intensities>\n", ""),
     "Neither intensities nor counts are given", kScan2 + "/dataPoints (line 14)"},
    {"xml_empty_intensities", Reader::Xrdml, replaced(kXrdml, "<intensities>3 4<", "<intensities> <"),
     "A list of numbers is expected", kScan2 + "/dataPoints/intensities (line 17)"},
    {"xml_negative_intensity", Reader::Xrdml, replaced(kXrdml, "<intensities>3 4<", "<intensities>3 -4<"),
     "A measured intensity must be 0 or more", kScan2 + "/dataPoints/intensities (line 17), instead of: -4"},
    {"xml_word_in_counts", Reader::Xrdml, replaced(kXrdml, "<intensities>3 4</intensities>", "<counts>3 x</counts>"),
     "A number is expected", kScan2 + "/dataPoints/counts (line 17), instead of: x"},
    {"xml_alpha_beyond_90", Reader::Xrdml, replaced(kXrdml, ">35<", ">95<"), "An alpha outside 0 ... 90 degrees",
     kScan2 + "/dataPoints/positions[1]/commonPosition (line 15), instead of: 95"},
    {"xml_psi_not_fixed", Reader::Xrdml,
     replaced(kXrdml, "<commonPosition>35</commonPosition>", "<startPosition>35</startPosition>"),
     "A required element is missing", kScan2 + "/dataPoints/positions[1]/commonPosition (line 15)"},
    {"xml_no_psi", Reader::Xrdml, replaced(kXrdml, "axis=\"Psi\"", "axis=\"Chi\"", 2),
     "No positions element of axis Psi", kScan2 + "/dataPoints (line 14)"},
    {"xml_no_phi_end", Reader::Xrdml, replaced(kXrdml, "<endPosition>90</endPosition>", "", 2),
     "A required element is missing", kScan2 + "/dataPoints/positions[2]/endPosition (line 16)"},
    {"xml_list_of_other_length", Reader::Xrdml,
     replaced(kXrdml, "<startPosition>0</startPosition><endPosition>90</endPosition>",
              "<listPositions>0 10 20</listPositions>", 2),
     "The list holds 3 positions for 2 intensities", kScan2 + "/dataPoints/positions[2]/listPositions (line 16)"},
    {"xml_no_h", Reader::Xrdml, replaced(kXrdml, "<h>2</h>", ""), "A required element is missing",
     kScan2 + "/reflection/hkl/h (line 13)"},
    {"xml_fractional_h", Reader::Xrdml, replaced(kXrdml, "<h>2</h>", "<h>2.5</h>"),
     "An integer Miller index is expected", kScan2 + "/reflection/hkl/h (line 13), instead of: 2.5"},
    {"xml_no_pole_figure_measurement", Reader::Xrdml,
     replaced(kXrdml, "measurementType=\"Texture pole figure\"", "measurementType=\"Scan\""), "No pole figure", ""},
    {"xml_no_completed_scan", Reader::Xrdml,
     replaced(replaced(kXrdml, "\"Completed\"", "\"Aborted\""), "\"Completed\"", "\"Not started\""), "No pole figure",
     ""},
};

// The generator makes each case's name field its test name. GoogleTest requires these names to be
// unique and made only of letters, digits and underscores, so new rows must keep to that.
INSTANTIATE_TEST_SUITE_P(Table, DamagedFile, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
