// Steps of the detector run: the plot-data check, the permutations, the parameter echo and
// the model built from the tables of a run.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "detector_model.hpp"
#include "detector_run.hpp"
#include "test_support.hpp"

using namespace qorv;
using qorv_test::expect_fatal;

namespace {

// Plot data that check_plot_data accepts: a 40-degree 2theta window, the visible half of the
// azimuth, a 5 mm band and no 1-D pattern. The work test below counts 41 x 51 pixels for this
// geometry.
PlotData usable_plot() {
    PlotData p;
    p.min_2theta = 30;
    p.max_2theta = 70;
    p.min_phi = -90;
    p.max_phi = 90;
    p.detector_height = 40;
    p.det_resolution = 40;
    p.band = 5;
    p.plot_1D = "n";
    return p;
}

}  // namespace

TEST(CheckPlotData, UsableDataPasses) {
    PlotData p = usable_plot();
    check_plot_data(p, "proj/qorv_plot_data.dat");
    p.band = 0;  // the azimuth window is then the integration range: half a turn is fine
    check_plot_data(p, "proj/qorv_plot_data.dat");
    // A window of exactly one turn (360 degrees) is still accepted with band 0; the -200..200 case
    // below (400 degrees) is refused.
    p.min_phi = -180;
    p.max_phi = 180;
    check_plot_data(p, "proj/qorv_plot_data.dat");
    // Restart from usable data so that the band and azimuth changes above do not carry into the
    // 1-D case.
    p = usable_plot();
    p.min_2theta = p.max_2theta;  // no image is drawn for the 1-D pattern
    p.plot_1D = "y";
    check_plot_data(p, "proj/qorv_plot_data.dat");
}

// Each case changes one field of the usable data. The check must then stop with status 1, and its
// message must contain a fragment that names the value, and for most cases the file as well.
TEST(CheckPlotData, StopsWithStatusOne) {
    struct Case {
        const char* what;
        void (*change)(PlotData&);
        const char* message_part;
    };
    const Case cases[] = {
        {"negative band", [](PlotData& p) { p.band = -2; }, "band = -2 in 'proj/qorv_plot_data.dat'"},
        {"band of a hundred metres", [](PlotData& p) { p.band = 1e5; }, "band from 0 to 10000 mm"},
        {"band that is not a number", [](PlotData& p) { p.band = std::nan(""); }, "band = nan in"},
        {"window of more than a turn", [](PlotData& p) { p.band = 0; p.min_phi = -200; p.max_phi = 200; },
         "min_phi, max_phi = -200, 200 in 'proj/qorv_plot_data.dat'"},
        {"image without width", [](PlotData& p) { p.max_2theta = p.min_2theta; }, "it gives 40 x inf steps"},
        {"image without steps", [](PlotData& p) { p.det_resolution = 0; },
         "det_resolution = 0 in 'proj/qorv_plot_data.dat'"},
        {"image of 10^8 steps along 2theta", [](PlotData& p) { p.det_resolution = 1e8; },
         "det_resolution = 1e+08 in 'proj/qorv_plot_data.dat'"},
        // 10^6 steps along both axes of a detector as high as it is wide: 10^12 pixels.
        {"image of 10^12 pixels", [](PlotData& p) { p.detector_height = 30; p.det_resolution = 1e6; },
         "it gives 1e+06 x 1e+06 steps"},
    };
    for (const Case& c : cases) {
        PlotData p = usable_plot();
        c.change(p);
        // expect_fatal runs the lambda and returns the status and text of the stop that the check
        // raises.
        const qorv_test::FatalStop stop = expect_fatal([&] { check_plot_data(p, "proj/qorv_plot_data.dat"); });
        EXPECT_EQ(stop.status, 1) << c.what;
        // Only the fragment must appear, so text around it may differ. The full message is printed
        // when the fragment is missing.
        EXPECT_NE(std::string(stop.what()).find(c.message_part), std::string::npos) << c.what << ": " << stop.what();
    }
}

// The permutation list is a separate plane list for each reflection. Its size follows the
// multiplicity: 8 planes for 111 in fcc, and 2 for 002 in hcp.
TEST(Permutations, CubicHexagonalAndUnknownCrystal) {
    Reflection r111;
    r111.h = r111.k = r111.l = 1;
    r111.multiplicity = 8;
    std::vector<PlaneList> planes;
    std::ostringstream out;
    ASSERT_TRUE(list_permutations("fcc", {r111}, planes, out));
    // For fcc only the header and "done" are written; hcp below also echoes the hkl and
    // multiplicity of each reflection.
    EXPECT_EQ(out.str(), "\n\n\ncalculating hkl permutations...\ndone\n\n\n");
    ASSERT_EQ(planes.size(), 1u);
    EXPECT_EQ(planes[0].size(), 8u);

    Reflection r100;
    r100.h = 1;
    r100.multiplicity = 6;
    Reflection r002;
    r002.l = 2;
    r002.multiplicity = 2;
    out.str("");
    ASSERT_TRUE(list_permutations("hcp", {r100, r002}, planes, out));
    EXPECT_EQ(out.str(),
              "\n\n\ncalculating hkl permutations...\n"
              "\n hkl = 1 0 0\t multip = 6\n"
              "\n hkl = 0 0 2\t multip = 2\n"
              "done\n\n\n");
    // planes[1] holds 2 planes, so it is 002 and not 100 with 6 planes. The second call therefore
    // replaced the list instead of appending to it.
    EXPECT_EQ(planes[1].size(), 2u);

    out.str("");
    // An unknown crystal name returns false, and the output stops right after the header, without
    // "done".
    EXPECT_FALSE(list_permutations("cubic", {}, planes, out));
    EXPECT_EQ(out.str(), "\n\n\ncalculating hkl permutations...\n");
}

TEST(ParameterEcho, AfterTheScatteringTables) {
    PlotData p = usable_plot();
    p.contrast = 5;
    // The echo prints sig_th = 0.3, so it converts the stored sigma back to the FWHM by the same
    // factor 2.35482.
    p.sig_th = 0.3 / 2.35482;  // as read from a file holding the FWHM 0.3
    p.th_range = 2;
    p.show_text_frac = "y";
    p.plot_1D_y0 = "y";
    p.plot_band_area = "n";
    ExperimentalData exp;
    exp.material = "Cu";
    exp.lambda = 0.154056;
    exp.det_distance = 100;
    CrystalData crystal{"fcc", 0.36149, 0};
    std::vector<Reflection> refl(2);
    refl[0] = {"1,1,1", 1, 1, 1, 8, 43.317, 0.208706, 3, ""};
    refl[1] = {"2,0,0", 2, 0, 0, 6, 50.4494, 0.180745, 4, ""};
    // Row 0 is the random component. Only its fraction is echoed, last, as "random fraction".
    // num_text counts rows from 1 on, so here it is 1. The fiber axis "notype" of row 1 is not
    // echoed, and the hkl text "1,1,1" is printed from the h k l fields as "1 1 1".
    TextureTable table(2);
    table[0].fraction = 0.6;
    table[1] = {"peak", 0.4, 10, 20, 30, 0.25, "notype", "y"};
    std::ostringstream out;
    echo_detector_parameters(p, exp, refl, crystal, table, out);
    EXPECT_EQ(out.str(),
              "\n\n alpha_sample = 0\n beta_sample = 0\n gamma_sample = 0\n min_2theta = 30\n max_2theta = 70"
              "\n min_phi = -90\n max_phi = 90\n detector height = 40\n det_resolution = 40\n contrast = 5"
              "\n sig_th = 0.3\n th_range = 2"
              "\n\n material = Cu\n lambda = 0.154056\n LP_parameter = 0\n det_distance = 100"
              "\n\n num_peaks = 2\n\nh k l\tmultip\t2theta\td_nm\tN\n"
              "1 1 1\t8\t43.317\t0.208706\t3\n"
              "2 0 0\t6\t50.4494\t0.180745\t4\n"
              "\n\n crystal = fcc\n lat_a = 0.36149\n lat_c = 0"
              "\n\n num_text = 1\n -----------------\n text_type = peak\n fraction = 0.4\n alpha_texture = 10"
              "\n beta_texture = 20\n gamma_texture = 30\n FWHM = 0.25\n measured = y\n -----------------"
              "\n random fraction = 0.6"
              "\n\n plot_1D = n\n band = 5 [mm]\n show_text_frac = y\n plot_1D_y0 = y\n plot_band_area = n");
}

// F2_sum adds the plane values of each reflection: 1 + 2 + 3 = 6 and 4. sigma is FWHM / 2.35482:
// 0.235482 gives 0.1 and 0.470964 gives 0.2.
TEST(DetectorModel, WidthsMeasuredFlagsAndStructureFactorSums) {
    std::vector<Reflection> refl(2);
    refl[0].two_theta = 43.3;
    refl[1].two_theta = 50.4;
    TextureTable table(4);
    table[1] = {"peak", 0.1, 0, 0, 0, 0.235482, "notype", "y"};
    table[2] = {"fiber", 0.1, 0, 0, 0, 0.470964, "z_vec", "Y"};  // only "y" itself marks a measured one
    table[3] = {"peak", 0.1, 0, 0, 0, 1.0, "notype", "yes"};
    const ReflectionNormals normals(4);
    const DetectorModel m =
        make_detector_model(refl, {{1, 2, 3}, {4}}, table, {0.1, 1, 2, 3}, normals, 26.6);
    EXPECT_EQ(m.two_theta, (std::vector<double>{43.3, 50.4}));
    EXPECT_EQ(m.F2_sum, (std::vector<double>{6, 4}));
    EXPECT_NEAR(m.sigma[1], 0.1, 1e-15);
    EXPECT_NEAR(m.sigma[2], 0.2, 1e-15);
    // Row 0 (random) is 0, "y" gives 1, and "Y" and "yes" both give 0. The LP parameter passes
    // through unchanged.
    EXPECT_EQ(m.measured, (std::vector<char>{0, 1, 0, 0}));
    EXPECT_EQ(m.LP_parameter, 26.6);
}

// "z_vec" is accepted above. A wrong name, an uppercase "X_vec", "notype" or an empty axis on a
// fiber row stops with status -1, not 1, and with this exact text.
TEST(DetectorModel, FiberWithoutAValidAxisStops) {
    std::vector<Reflection> refl(1);
    refl[0].two_theta = 43.3;
    for (const char* axis : {"w_vec", "X_vec", "notype", ""}) {
        TextureTable table(3);
        table[1] = {"peak", 0.1, 0, 0, 0, 0.2, "notype", "y"};
        table[2] = {"fiber", 0.1, 0, 0, 0, 0.2, axis, "y"};
        const qorv_test::FatalStop stop = expect_fatal(
            [&] { make_detector_model(refl, {{1}}, table, {0.1, 1, 2}, ReflectionNormals(3), 0, EulerTriple{}); });
        EXPECT_EQ(stop.status, -1) << axis;
        EXPECT_EQ(std::string(stop.what()), "\n\nERROR. Wrong Fiber axis.EXIT\n") << axis;
    }
}

namespace {

// A model of the sizes only (T components, reflections of `planes` planes each): the
// counts of the work need no plane normals.
DetectorModel sized_model(int T, std::size_t reflections, std::size_t planes) {
    DetectorModel m;
    // Index 0 is the random component, so norm holds T + 1 entries.
    m.norm.assign(static_cast<std::size_t>(T) + 1, 1.0);
    // F2 holds one row per reflection, with one entry per plane. Its shape alone drives the work
    // counts.
    m.F2.assign(reflections, std::vector<double>(planes, 1.0));
    return m;
}

}  // namespace

TEST(DetectorWork, GaussiansOfTheImageAndOfThePurityIntegrals) {
    DetectorModel m = sized_model(2, 0, 0);
    // Two reflections, of 8 and 6 planes: 14 planes in all.
    m.F2 = {std::vector<double>(8, 1.0), std::vector<double>(6, 1.0)};
    // 41 x 51 pixels, 2 components, 8 + 6 planes.
    EXPECT_EQ(image_gaussians_bound(m, detector_geometry(usable_plot())), 41.0 * 51 * 2 * 14);
    // 1801 samples over the visible half of the first ring; the second misses the band.
    EXPECT_EQ(purity_gaussians(m, {RingWindow{-90, 90, true}, RingWindow{1000, 1000, false}}), 1801.0 * 2 * 8);
}

// The limit is 10^12 Gaussians. The image counts pixels x components x planes, and the integrals
// count samples x components x planes.
TEST(DetectorWork, RefusedBeyondATrillionGaussians) {
    // 10^4 x 10^4 pixels (the most an image holds) of one reflection of 100 planes.
    PlotData big = usable_plot();
    big.min_2theta = 0;
    big.max_2theta = 100;
    big.detector_height = 90;
    big.det_resolution = 9999;
    // A window given upper edge first that spans 2 degrees, which keeps the integral count
    // negligible.
    const std::vector<RingWindow> narrow = {RingWindow{1, -1, true}};
    {
        // 10^4 x 10^4 pixels x 100 components x 100 planes is exactly 10^12, which is accepted.
        check_detector_work(sized_model(100, 1, 100), narrow, big, "p.dat", "t.dat");  // exactly 10^12
        PlotData pattern = big;
        pattern.plot_1D = "y";  // no image: only the integrals count
        // 101 components would exceed the limit with an image. With plot_1D = "y" no image is
        // counted, so the run passes.
        check_detector_work(sized_model(101, 1, 100), narrow, pattern, "p.dat", "t.dat");
    }
    const qorv_test::FatalStop image =
        expect_fatal([&] { check_detector_work(sized_model(101, 1, 100), narrow, big, "p.dat", "t.dat"); });
    EXPECT_EQ(image.status, 1);
    EXPECT_NE(std::string(image.what()).find("det_resolution = 9999 in 'p.dat'"), std::string::npos) << image.what();

    // Six hundred rings of 48 planes integrated over a full turn with 10^4 components.
    const std::vector<RingWindow> turns(600, RingWindow{-180, 180, true});
    const qorv_test::FatalStop integrals = expect_fatal(
        [&] { check_detector_work(sized_model(10000, 600, 48), turns, usable_plot(), "p.dat", "t.dat"); });
    EXPECT_EQ(integrals.status, 1);
    EXPECT_NE(std::string(integrals.what()).find("num_text = 10000 in 't.dat'"), std::string::npos)
        << integrals.what();
}
