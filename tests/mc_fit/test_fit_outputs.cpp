// The result files of the fit and the closing summary.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>

#include "fit_outputs.hpp"
#include "monte_carlo.hpp"
#include "test_support.hpp"
#include "texture.hpp"

using namespace qorv;
using qorv_test::TempDir;

namespace {

// Components of the given measured flags, peaks unless a fiber axis is given.
TextureTable components(const std::vector<std::string>& measured, const std::vector<std::string>& axis = {}) {
    TextureTable table(measured.size());
    for (std::size_t i = 1; i < measured.size(); ++i) {
        const bool fiber = i < axis.size() && !axis[i].empty();
        table[i].text_type = fiber ? "fiber" : "peak";
        table[i].fiber_axis = fiber ? axis[i] : "notype";
        table[i].measured = measured[i];
    }
    return table;
}

TEST(FittedIntensities, ListsComparedReflectionsPerFile) {
    TempDir dir;
    const std::vector<std::string> labels = {"1,1,1", "2,0,0", "2,2,0"};
    // File 1: 2,0,0 was not compared (calc 0). File 2: a not-a-number counts as non-zero;
    // a measured 0 and an uncompared reflection have no row.
    const std::vector<double> calc = {40.004, 0, 59.996, std::nan(""), 10, 0};
    const std::vector<double> meas = {41, 5, 59, 3, 0, 0};
    EXPECT_EQ(write_fitted_intensities(dir.file("fitted-intensities.dat"), 2, labels, calc, meas), "");
    EXPECT_EQ(dir.read("fitted-intensities.dat"),
              "hkl\tcalc_I\tmeas_I\n\n"
              "1,1,1\t40.00\t41.00\n2,2,0\t60.00\t59.00\n\n"
              "1,1,1\tnan\t3.00\n\n");
}

// Every value is written in as many digits as it needs to read back as itself.
TEST(FittedTexture, WritesBothLayoutsAndReadsBackExactly) {
    TempDir dir;
    const FitParameters par{{0.45432109, 0.34567891, 0.2},
                            {0, 12.3456789, 100.123456},
                            {0, -45.67891, 0.000123456789},
                            {0, 0, -179.99999},
                            {0, 0.25, 1.0 / 3.0}};
    EXPECT_EQ(write_fitted_texture(dir.file("fitted.dat"), dir.file("temp.dat"), 2, par, components({"", "y", "n"})), "");
    EXPECT_EQ(dir.read("fitted.dat"),
              "Num. Text. Comp. = 2\n"
              "-----------------\ntexture 1\ntype \t =  peak\nfraction \t =  0.34567891\nalpha \t =  12.3456789\n"
              "beta \t =  -45.67891\ngamma \t =  0\nFWHM \t =  0.25\nmeasured \t =  y\n"
              "-----------------\ntexture 2\ntype \t =  peak\nfraction \t =  0.2\nalpha \t =  100.123456\n"
              "beta \t =  0.000123456789\ngamma \t =  -179.99999\nFWHM \t =  0.3333333333333333\nmeasured \t =  n\n"
              "-----------------\n");
    EXPECT_EQ(dir.read("temp.dat"),
              "2\n0.45432109\n"
              "1\npeak\n0.34567891\n12.3456789\n-45.67891\n0\n0.25\n\ny\n"
              "2\npeak\n0.2\n100.123456\n0.000123456789\n-179.99999\n0.3333333333333333\n\nn\n");

    std::ostringstream out;
    const TextureTable back = read_texture_data(dir.file("fitted.dat"), count_components(dir.file("fitted.dat")), out);
    ASSERT_EQ(back.size(), 3u);
    for (int i = 1; i <= 2; ++i) {
        EXPECT_EQ(back[i].text_type, "peak");
        EXPECT_EQ(back[i].fraction, par.fraction[i]) << i;
        EXPECT_EQ(back[i].alpha_texture, par.alpha[i]) << i;
        EXPECT_EQ(back[i].beta_texture, par.beta[i]) << i;
        EXPECT_EQ(back[i].gamma_texture, par.gamma[i]) << i;
        EXPECT_EQ(back[i].FWHM, par.FWHM[i]) << i;
    }
    EXPECT_EQ(back[1].measured, "y");
    EXPECT_EQ(back[2].measured, "n");
}

// Fractions that fill the whole volume: in six digits they would read 0.0640001 and
// 0.936, 1e-7 more than the whole, and the file would be refused.
TEST(FittedTexture, FractionsThatFillTheVolumeReadBackWithTheSameRandomFraction) {
    TempDir dir;
    FitParameters par{{0, 0.064000051, 0.935999949}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0.2, 0.2}};
    par.fraction[0] = take_fraction(take_fraction(1.0, par.fraction[1]), par.fraction[2]);
    ASSERT_GE(par.fraction[0], 0.0);
    EXPECT_EQ(write_fitted_texture(dir.file("fitted.dat"), dir.file("temp.dat"), 2, par, components({"", "y", "n"})), "");
    std::ostringstream out;
    const TextureTable back = read_texture_data(dir.file("fitted.dat"), 2, out);
    EXPECT_EQ(back[1].fraction, 0.064000051);
    EXPECT_EQ(back[2].fraction, 0.935999949);
    EXPECT_EQ(back[0].fraction, par.fraction[0]);
}

// A fiber stays a fiber about its axis: read back, it gives the intensities of the fit.
TEST(FittedTexture, AFiberKeepsItsTypeAndAxis) {
    TempDir dir;
    const FitParameters par{{0.5, 0.3, 0.2}, {0, 10, 0}, {0, 20, 45}, {0, 30, 0}, {0, 0.25, 0.4}};
    EXPECT_EQ(write_fitted_texture(dir.file("fitted.dat"), dir.file("temp.dat"), 2, par,
                                   components({"", "y", "n"}, {"", "", "z_vec"})),
              "");
    const std::string fitted = dir.read("fitted.dat");
    EXPECT_NE(fitted.find("texture 2\ntype \t =  fiber\nfraction \t =  0.2\nalpha \t =  0\nbeta \t =  45\n"
                          "gamma \t =  0\nFWHM \t =  0.4\nfiber_axis \t =  z_vec\nmeasured \t =  n\n"),
              std::string::npos)
        << fitted;
    EXPECT_NE(dir.read("temp.dat").find("2\nfiber\n0.2\n0\n45\n0\n0.4\nz_vec\nn\n"), std::string::npos);
    std::ostringstream out;
    const TextureTable back = read_texture_data(dir.file("fitted.dat"), 2, out);
    EXPECT_EQ(back[1].text_type, "peak");
    EXPECT_EQ(back[1].fiber_axis, "notype");
    EXPECT_EQ(back[2].text_type, "fiber");
    EXPECT_EQ(back[2].fiber_axis, "z_vec");
    EXPECT_EQ(back[2].measured, "n");
}

TEST(FittedTexture, NumbersTakeTheShortestTextThatReadsBack) {
    const struct {
        double value;
        const char* text;
    } cases[] = {{0.3, "0.3"}, {100, "100"}, {1234567, "1234567"}, {-0.0, "-0"}, {1e-20, "1e-20"},
                 {0.1 + 0.2, "0.30000000000000004"}, {2.0 / 3.0, "0.6666666666666666"}};
    for (const auto& c : cases) EXPECT_EQ(exact_number_text(c.value), c.text) << c.text;
}

// A texture file that a later run reads is replaced only by a complete one: written under
// a temporary name and renamed at the end.
TEST(FittedTexture, AWriteThatCannotCompleteLeavesTheOlderFileAndNoTemporaryFile) {
    TempDir dir;
    const FitParameters par{{0.5, 0.5}, {0, 12}, {0, 0}, {0, 0}, {0, 0.2}};
    dir.write("fitted.dat", "older texture\n");
    dir.write("temp.dat", "older values\n");
    // The disk fills up while the texture file is written: /dev/full refuses every byte.
    std::filesystem::create_symlink("/dev/full", dir.file("fitted.dat.tmp"));
    EXPECT_EQ(write_fitted_texture(dir.file("fitted.dat"), dir.file("temp.dat"), 1, par, components({"", "y"})),
              "\n ERROR!\n The '" + dir.file("fitted.dat") + "' file cannot be written.");
    EXPECT_EQ(dir.read("fitted.dat"), "older texture\n");
    EXPECT_FALSE(std::filesystem::is_symlink(dir.file("fitted.dat.tmp")));
    EXPECT_FALSE(dir.exists("fitted.dat.tmp"));
    // The other file was written in full and took the place of the older one.
    EXPECT_EQ(dir.read("temp.dat"), "1\n0.5\n1\npeak\n0.5\n12\n0\n0\n0.2\n\ny\n");
    EXPECT_FALSE(dir.exists("temp.dat.tmp"));

    // A folder in the way of the temporary name: nothing is written, nothing is removed.
    dir.make_dir("temp.dat.tmp");
    EXPECT_EQ(write_fitted_texture(dir.file("fitted.dat"), dir.file("temp.dat"), 1, par, components({"", "n"})),
              "\n ERROR!\n The '" + dir.file("temp.dat") + "' file cannot be created.");
    EXPECT_EQ(dir.read("temp.dat"), "1\n0.5\n1\npeak\n0.5\n12\n0\n0\n0.2\n\ny\n");
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("temp.dat.tmp")));
    EXPECT_EQ(dir.read("fitted.dat").substr(0, 21), "Num. Text. Comp. = 1\n");
    EXPECT_FALSE(dir.exists("fitted.dat.tmp"));
}

// The table of intensities is not read back: it is written in place, and a table that
// the disk cannot take in full is removed rather than left half-written.
TEST(FittedIntensities, ATableThatCannotBeWrittenIsReportedAndRemoved) {
    TempDir dir;
    const std::vector<double> calc = {60, 40}, meas = {55, 45};
    std::filesystem::create_symlink("/dev/full", dir.file("full.dat"));
    EXPECT_EQ(write_fitted_intensities(dir.file("full.dat"), 1, {"1,1,1", "2,0,0"}, calc, meas),
              "\n ERROR!\n The '" + dir.file("full.dat") + "' file cannot be written.");
    EXPECT_FALSE(std::filesystem::is_symlink(dir.file("full.dat")));

    dir.make_dir("folder.dat");
    EXPECT_EQ(write_fitted_intensities(dir.file("folder.dat"), 1, {"1,1,1", "2,0,0"}, calc, meas),
              "\n ERROR!\n The '" + dir.file("folder.dat") + "' file cannot be created.");
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("folder.dat")));
}

// The values keep the fixed decimals of the listing; the WSSR shows its own significant
// digits, however small it is.
TEST(FinalSummary, EndsWithTheWssrInItsSignificantDigits) {
    FitFlags flags = fixed_flags(1);
    flags.alpha[1] = 1;
    const FitParameters par{{0.5, 0.5}, {0, 12.34}, {0, 0}, {0, 0}, {0, 0.2}};
    const struct {
        double wssr;
        const char* text;
    } cases[] = {{0.123456, "0.123456"}, {1.65e-05, "1.65e-05"}, {30.1234567, "30.1235"}, {0, "0"}};
    for (const auto& c : cases) {
        std::ostringstream out;
        print_final_summary(out, 1, flags, par, c.wssr);
        EXPECT_EQ(out.str(),
                  "\n\n***********************************************"
                  "\n\n Ending the MC fit. Final fitted values:\n"
                  "\n f_0 = 0.5000\n sum_f = 1.0000\n alpha_1 = 12.3\n\n"
                  "\n\n WSSR = " + std::string(c.text));
    }
}

}  // namespace
