/*
 * Tests reading texture input: count_components gives the component count, and read_texture_data
 * builds a TextureTable whose entry 0 is the random part (1 minus the components' fractions) and
 * whose later entries are the components in file order. The values are read in order, whatever
 * their keys, so a fiber entry can use short keys, and a component of the wrong type shifts every
 * later value. Fractions that pass 1 by more than rounding stop with status -1. Echo functions
 * print the table back.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "test_support.hpp"
#include "texture.hpp"

using namespace qorv;
using qorv_test::expect_fatal;
using qorv_test::TempDir;

namespace {

// A peak component: type, fraction, three angles, FWHM and measured, with no axis line, which only
// a fiber has.
const char* kPeak = "text_type = peak\nfraction = %s\nalpha = 10\nbeta = 20\ngamma = 30\nFWHM = 0.2\nmeasured = y\n";

std::string peak(const std::string& fraction) {
    std::string s = kPeak;
    // Replaces the two characters of "%s" with the given fraction.
    return s.replace(s.find("%s"), 2, fraction);
}

TextureTable read(const TempDir& dir, const std::string& content, std::ostringstream& out) {
    dir.write("t.dat", content);
    return read_texture_data(dir.file("t.dat"), count_components(dir.file("t.dat")), out);
}

TEST(TextureReader, NoComponents) {
    TempDir dir;
    std::ostringstream out;
    // Zero components still give a table of one entry, the random part, with fraction 1.
    TextureTable t = read(dir, "num_text = 0\n", out);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_DOUBLE_EQ(t[0].fraction, 1.0);
    std::ostringstream echo;
    echo_components(echo, t);
    EXPECT_EQ(echo.str(), "\n\n num_text = 0\n -----------------\n random fraction = 1");
}

TEST(TextureReader, FractionsSummingToOneAreAccepted) {
    TempDir dir;
    std::ostringstream out;
    TextureTable t = read(dir, "num_text = 2\n" + peak("0.5") + peak("0.5"), out);
    // 0.5 + 0.5 is exact in binary and leaves a random part of 0.
    EXPECT_DOUBLE_EQ(t[0].fraction, 0.0);
}

TEST(TextureReader, FractionsSummingToOneUpToRoundingLeaveNoRandomPart) {
    // In binary, 0.4 + 0.4 + 0.2 and twenty times 0.05 leave a random part a little below 0.
    struct Case {
        const char* name;
        std::vector<const char*> fractions;
    };
    const Case cases[] = {{"two_fifths_twice_and_a_fifth", {"0.4", "0.4", "0.2"}},
                          {"twenty_twentieths", std::vector<const char*>(20, "0.05")},
                          {"tenths", {"0.1", "0.2", "0.3", "0.4"}}};
    for (const Case& c : cases) {
        TempDir dir;
        std::ostringstream out;
        std::string text = "num_text = " + std::to_string(c.fractions.size()) + "\n";
        for (const char* f : c.fractions) text += peak(f);
        const TextureTable t = read(dir, text, out);
        // Compared exactly, so the small negative remainder must come out as 0.
        EXPECT_EQ(t[0].fraction, 0.0) << c.name;
    }
}

TEST(TextureReader, FractionsAboveOneByMoreThanRoundingStop) {
    TempDir dir;
    std::ostringstream out;
    dir.write("t.dat", "num_text = 2\n" + peak("0.5") + peak("0.500001"));
    auto stop = expect_fatal([&] { read_texture_data(dir.file("t.dat"), 2, out); });
    EXPECT_EQ(stop.status, -1);
    // An overshoot of 2e-9 returns the plain difference, while 1e-6 above 1 stops.
    EXPECT_EQ(take_fraction(0.5, 0.5 + 2e-9), 0.5 - (0.5 + 2e-9));
}

TEST(TextureReader, FractionsAboveOneStopAfterTheComponentThatCrossesIt) {
    TempDir dir;
    std::ostringstream out;
    // 0.7 + 0.4 passes 1, so the broken third component is never read.
    dir.write("t.dat", "num_text = 3\n" + peak("0.7") + peak("0.4") + "text_type = broken");
    auto stop = expect_fatal([&] { read_texture_data(dir.file("t.dat"), 3, out); });
    EXPECT_EQ(stop.status, -1);
    EXPECT_EQ(std::string(stop.what()), "\n\n ERROR! fraction random cannot be < 0 \n EXIT...\n\n");
}

TEST(TextureReader, PeakThenFiber) {
    TempDir dir;
    std::ostringstream out;
    TextureTable t = read(dir,
                          "num_text = 2\n" + peak("0.3") +
                              "type = fiber\nf = 0.2\na = 1\nb = 2\ng = 3\nFWHM = 0.3\naxis = z_vec\nmeasured = n\n",
                          out);
    // Two components plus the random entry.
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[1].text_type, "peak");
    // A peak component gets the axis "notype".
    EXPECT_EQ(t[1].fiber_axis, "notype");
    EXPECT_DOUBLE_EQ(t[1].alpha_texture, 10);
    EXPECT_DOUBLE_EQ(t[1].beta_texture, 20);
    EXPECT_DOUBLE_EQ(t[1].gamma_texture, 30);
    EXPECT_EQ(t[1].measured, "y");
    EXPECT_EQ(t[2].text_type, "fiber");
    EXPECT_EQ(t[2].fiber_axis, "z_vec");
    EXPECT_DOUBLE_EQ(t[2].FWHM, 0.3);
    EXPECT_EQ(t[2].measured, "n");
    // 1 - 0.3 - 0.2 leaves 0.5.
    EXPECT_NEAR(t[0].fraction, 0.5, 1e-15);
}

TEST(TextureReader, CapitalFiberIsNotAFiberAndShiftsTheEntries) {
    TempDir dir;
    std::ostringstream out;
    TextureTable t =
        read(dir,
             "num_text = 2\ntype = Fiber\nf = 0.2\na = 1\nb = 2\ng = 3\nFWHM = 0.3\naxis = z_vec\nmeasured = n\n" +
                 peak("0.3"),
             out);
    // "Fiber" is not "fiber", so no axis is read and "z_vec" is taken as measured.
    EXPECT_EQ(t[1].fiber_axis, "notype");
    EXPECT_EQ(t[1].measured, "z_vec");
    EXPECT_EQ(t[2].text_type, "n");  // the measured entry became the next type
    EXPECT_EQ(t[2].fraction, 0.0);   // "peak" cannot be read as a number: the rest stays as it started
}

TEST(TextureEcho, PoleFigureVariant) {
    PoleFigureParameters pf;
    pf.h = "1";
    pf.k = "1";
    pf.l = "1";
    pf.resolution = 100;
    ExperimentalData exp{"Cu", 0.154056, 0, 300};
    CrystalData crystal{"fcc", 0.36149, 0};
    TextureTable t(3);
    t[0].fraction = 0.25;
    // Aggregate order: type, fraction, alpha, beta, gamma, FWHM, fiber axis, measured.
    t[1] = {"peak", 0.5, 10, 20, 30, 0.2, "notype", "y"};
    t[2] = {"fiber", 0.25, 0, 45, 0, 0.3, "x_vec", "n"};
    std::ostringstream out;
    echo_input_parameters(out, pf, exp, crystal, t);
    // Only the fiber component prints its axis; the random fraction closes the listing, and an
    // unset maximum prints as 0.
    EXPECT_EQ(out.str(),
              "\n\n Input parameters:\n"
              "\n h = 1\n k = 1\n l = 1\n resolution = 100\n maximum = 0"
              "\n\n material = Cu\n lambda = 0.154056\n LP_parameter = 0\n det_distance = 300"
              "\n\n crystal = fcc\n lat_a = 0.36149\n lat_c = 0"
              "\n\n num_text = 2"
              "\n -----------------\n text_type = peak\n fraction = 0.5\n alpha_texture = 10\n beta_texture = 20"
              "\n gamma_texture = 30\n FWHM = 0.2\n measured = y"
              "\n -----------------\n text_type = fiber\n fraction = 0.25\n alpha_texture = 0\n beta_texture = 45"
              "\n gamma_texture = 0\n FWHM = 0.3\n fiber_axis = x_vec\n measured = n"
              "\n -----------------\n random fraction = 0.25");
}

}  // namespace
