// Three-column text, and reading a file from disk by its extension.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "pole_figure_files.hpp"
#include "test_support.hpp"

using qorv::formats::parse_three_column;
using qorv::formats::PoleFigureData;
using qorv::formats::read_pole_figure_file;
using qorv_test::expect_fatal;
using qorv_test::TempDir;

namespace {

// Four data lines are mixed with '#' and '%' comment lines, an empty line, a line of only spaces
// and a tab, an indented comment, tabs between fields and CRLF endings; the expected vectors hold
// just those four points, so every other line must be skipped.
TEST(ThreeColumn, ReadsPointsInFileOrderPastCommentsBlanksTabsAndCrlf) {
    const std::string text =
        "# alpha beta intensity\r\n"
        "% exported by hand\r\n"
        "\r\n"
        "0 0 1.25\r\n"
        "  5\t355\t0\r\n"
        "   \t \r\n"
        "90 -30 1e3\r\n"
        "\t# an indented comment\r\n"
        "45.5 12.25 +7";  // no line end at the end of the file
    const PoleFigureData pf = parse_three_column(text, "pf.txt");
    EXPECT_EQ(pf.source, "pf.txt");
    EXPECT_FALSE(pf.has_reflection);
    // Three-column text has no title, reflection or wavelength, so the reader leaves the title
    // empty, has_reflection false and wavelength 0.
    EXPECT_EQ(pf.title, "");
    EXPECT_EQ(pf.wavelength, 0.0);
    // Values are kept as written: beta -30 is not moved into 0..360, "1e3" reads as 1000 and "+7"
    // as 7.
    EXPECT_EQ(pf.alpha, (std::vector<double>{0, 5, 90, 45.5}));
    EXPECT_EQ(pf.beta, (std::vector<double>{0, 355, -30, 12.25}));
    EXPECT_EQ(pf.intensity, (std::vector<double>{1.25, 0, 1000, 7}));
}

// One pole-figure scan with Psi 15 and Phi from 0 to 180 over two intensities, so the XRDML reader
// gives h = 2 and a first intensity of 4.
const char* const kXrdml =
    "<xrdMeasurements><xrdMeasurement measurementType=\"Texture pole figure\"><scan>"
    "<reflection><hkl><h>2</h><k>2</k><l>0</l></hkl></reflection><dataPoints>"
    "<positions axis=\"Psi\"><commonPosition>15</commonPosition></positions>"
    "<positions axis=\"Phi\"><startPosition>0</startPosition><endPosition>180</endPosition></positions>"
    "<intensities>4 5</intensities></dataPoints></scan></xrdMeasurement></xrdMeasurements>\n";
// Two popLA rings of three values, the last repeating the first, under a (311) header, so the
// first intensity read is 1 and h is 3.
const char* const kPopla = "t\n(311) 90.0 90.0180.0360.0\n    1   2   1\n    3   4   3\n";
// One point whose intensity is 30, the third column.
const char* const kColumns = "10 20 30\n";

// The extension chooses the reader, whatever its case; anything else is three-column text.
TEST(PoleFigureFile, TheExtensionChoosesTheReader) {
    TempDir dir;
    const struct {
        const char* file;
        const char* content;
        int h;  // 0 for three-column text
        double first_intensity;
    } cases[] = {
        {"a.xrdml", kXrdml, 2, 4}, {"b.XRDML", kXrdml, 2, 4}, {"c.epf", kPopla, 3, 1}, {"d.EpF", kPopla, 3, 1},
        {"e.txt", kColumns, 0, 30}, {"f.dat", kColumns, 0, 30}, {"g", kColumns, 0, 30},
        {"h.epf.txt", kColumns, 0, 30},
    };
    // "d.EpF" shows that case does not matter, "g" with no extension falls back to three-column
    // text, and "h.epf.txt" shows that only the last extension counts.
    for (const auto& c : cases) {
        dir.write(c.file, c.content);
        std::ostringstream warnings;
        const std::vector<PoleFigureData> pfs = read_pole_figure_file(dir.file(c.file), warnings);
        ASSERT_EQ(pfs.size(), 1u) << c.file;
        // The source is the full path as passed in, not just the file name.
        EXPECT_EQ(pfs[0].source, dir.file(c.file));
        EXPECT_EQ(pfs[0].has_reflection, c.h != 0) << c.file;
        EXPECT_EQ(pfs[0].h, c.h) << c.file;
        EXPECT_EQ(pfs[0].intensity.at(0), c.first_intensity) << c.file;
    }
}

// The file is read as bytes: a NUL inside a comment does not end it.
TEST(PoleFigureFile, ReadsTheWholeFileAsBytes) {
    TempDir dir;
    // The explicit length of 12 keeps the NUL in the string; built from the bare literal, the
    // string would stop at the NUL and hold only "# a".
    dir.write("n.txt", std::string("# a\0b\n1 2 3\n", 12));
    std::ostringstream warnings;
    const std::vector<PoleFigureData> pfs = read_pole_figure_file(dir.file("n.txt"), warnings);
    ASSERT_EQ(pfs.size(), 1u);
    // Only the "1 2 3" line is data, so the single intensity is 3.
    EXPECT_EQ(pfs[0].intensity, std::vector<double>{3});
}

TEST(PoleFigureFile, AFileThatCannotBeOpenedStopsWithStatus80) {
    TempDir dir;
    // A directory whose name ends in .epf must fail like a missing file, with the same status 80.
    dir.make_dir("folder.epf");
    for (const std::string& path : {dir.file("missing.xrdml"), dir.file("folder.epf")}) {
        std::ostringstream warnings;
        const auto stop = expect_fatal([&] { read_pole_figure_file(path, warnings); });
        EXPECT_EQ(stop.status, 80);
        EXPECT_TRUE(stop.wait);
        // The message is compared exactly, including the two leading newlines, the path as given
        // and the closing " Exit." line.
        EXPECT_EQ(std::string(stop.what()), "\n\nError. Could not open file: " + path + "\n Exit.\n");
    }
}

}  // namespace
