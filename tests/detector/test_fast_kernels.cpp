// The vectorised and threaded kernels of the detector tool against their straightforward
// forms: the ring image pixel by pixel and the purity integrals sample by sample, on random
// models (peak only, and with fibers about the axes of a turned sample) and on the shipped
// examples; results that do not depend on the number of threads;
// the number format of the image table.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <sstream>

#include "detector_fixtures.hpp"
#include "detector_reference.hpp"
#include "detector_run.hpp"
#include "frame.hpp"
#include "intensity.hpp"
#include "params.hpp"
#include "peak_purity.hpp"
#include "ring_image.hpp"
#include "scattering.hpp"
#include "test_support.hpp"

using namespace qorv;
using qorv_test::random_unit;
using namespace detector_test;

namespace {

// A fresh distribution on each call draws one value from [a, b).
double uniform(std::mt19937& rng, double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); }

// A model whose components put half of their normals close to the rings, where their
// spots are bright, and the other half anywhere. With `fibers`, components 2, 3, 4, ... are
// fibers about the sample axes x, y, z, x, ... of a sample turned by random Euler angles.
DetectorModel random_model(std::mt19937& rng, int reflections, int T, double LP_parameter, bool fibers = false) {
    std::vector<double> two_theta;
    std::vector<std::vector<double>> F2;
    for (int i = 0; i < reflections; ++i) {
        two_theta.push_back(uniform(rng, 20, 150));
        // Each reflection gets 1 to 48 planes, with F2 values between 1 and 1000.
        std::vector<double> values(static_cast<std::size_t>(std::uniform_int_distribution<int>(1, 48)(rng)));
        for (double& v : values) v = uniform(rng, 1, 1000);
        F2.push_back(values);
    }
    DetectorModel m = random_only(two_theta, F2, uniform(rng, 0.001, 0.1));
    m.LP_parameter = LP_parameter;
    for (int c = 1; c <= T; ++c) {
        std::vector<std::vector<Vec3>> normals;
        for (int i = 0; i < reflections; ++i) {
            std::vector<Vec3> e;
            for (std::size_t j = 0; j < F2[i].size(); ++j) {
                // Even planes get random unit normals. Odd planes start at a ring point within 1
                // degree of the ring's 2theta, are pushed by 0.05 in a random direction, and are
                // renormalised to unit length.
                if (j % 2 == 0) {
                    e.push_back(random_unit(rng));
                } else {
                    const Vec3 g = ring_point(two_theta[i] + uniform(rng, -1, 1), uniform(rng, -90, 90));
                    const Vec3 d = random_unit(rng);
                    const double k = 0.05;
                    const Vec3 v{g.x + k * d.x, g.y + k * d.y, g.z + k * d.z};
                    const double n = std::sqrt(norm2(v));
                    e.push_back({v.x / n, v.y / n, v.z / n});
                }
            }
            normals.push_back(e);
        }
        // The FWHM, drawn from 0.05 to 0.5 degrees, is turned into a sigma by kFwhmToSigma. The
        // last flag is a coin flip.
        add_component(m, uniform(rng, 0.5, 20), uniform(rng, 0.05, 0.5) / kFwhmToSigma, rng() % 2 == 0, normals);
    }
    if (fibers) {
        const EulerTriple sample{uniform(rng, 0, 360), uniform(rng, 0, 180), uniform(rng, 0, 360)};
        const FiberAxis axes[] = {FiberAxis::X, FiberAxis::Y, FiberAxis::Z};
        // Both arrays hold T + 1 entries. Index 0 and component 1 stay non-fiber, and components
        // 2, 3, 4, 5 take the axes X, Y, Z, X.
        m.fiber.assign(static_cast<std::size_t>(T) + 1, 0);
        m.fiber_axis.assign(static_cast<std::size_t>(T) + 1, Vec3{});
        for (int c = 2; c <= T; ++c) {
            m.fiber[c] = 1;
            // Each fiber axis is turned by the random sample Euler angles.
            m.fiber_axis[c] = rotate(fiber_axis_vector(axes[(c - 2) % 3]), sample);
        }
    }
    return m;
}

void expect_close(double fast, double reference, const std::string& where) {
    // The tolerance is relative, 1e-12 of the reference. The added 1e-300 lets a zero reference
    // accept only a fast value within 1e-300 of zero.
    EXPECT_NEAR(fast, reference, 1e-12 * std::fabs(reference) + 1e-300) << where;
}

// A detector at 100 mm seeing the visible half of every ring, windows of 2 degrees.
ImageSettings visible_half() {
    // contrast keeps its default value here.
    ImageSettings s;
    s.D = 100;
    s.min_phi = -90;
    s.max_phi = 90;
    s.th_range = 2;
    s.sig_th = 0.3;
    return s;
}

// Every pixel of the image against the straightforward pixel sum; returns the pixels that
// carry intensity.
int compare_images(const DetectorModel& m, const ImageSettings& s, const DetectorGeometry& g) {
    // Fast and reference kernels each fill a whole column of rows values. They are compared pixel
    // by pixel, column by column.
    const long long rows = image_rows(g);
    std::vector<double> fast(static_cast<std::size_t>(rows)), reference(fast.size());
    int lit = 0;
    for (long long a = 0; a < image_columns(g); ++a) {
        image_column(m, s, g, a, fast.data());
        qorv_reference::image_column(m, s, g, a, reference.data());
        for (long long b = 0; b < rows; ++b) {
            expect_close(fast[b], reference[b], "column " + std::to_string(a) + " row " + std::to_string(b));
            // Pixels exactly equal to s.contrast are not counted as lit.
            if (reference[b] > 0 && reference[b] != s.contrast) ++lit;
        }
    }
    return lit;
}

}  // namespace

TEST(FastRingImage, MatchesThePixelSumOnRandomModels) {
    std::mt19937 rng(2024);
    struct Case {
        double min_2theta, max_2theta, height, min_phi, max_phi, LP_parameter;
    };
    const Case cases[] = {
        {20, 100, 80, -90, 90, 0},       // the whole visible half of every ring
        {30, 160, 120, -90, 90, 26.6},   // with a monochromator
        {25, 90, 60, -20, 55, 0},        // a window that cuts the rings
        {-20, 200, 100, -180, 180, 13},  // columns on both sides of the beam, azimuths beyond 90
        {-20, 200, 100, -90, 90, 0},     // the same columns, half a turn of azimuth
    };
    for (const Case& c : cases) {
        for (bool fibers : {false, true}) {
            // Fiber models use 4 components, so components 2 to 4 cover all three sample axes.
            const DetectorModel m = random_model(rng, 6, fibers ? 4 : 3, c.LP_parameter, fibers);
            ImageSettings s;
            s.D = uniform(rng, 60, 150);
            s.min_phi = c.min_phi;
            s.max_phi = c.max_phi;
            s.th_range = uniform(rng, 1, 3);
            s.sig_th = uniform(rng, 0.1, 0.6);
            s.contrast = 77;
            const DetectorGeometry g = detector_geometry(plot_extent(c.min_2theta, c.max_2theta, c.height, 60));
            // More than 100 lit pixels are required, so the comparison cannot pass on an image
            // that is all zeros.
            EXPECT_GT(compare_images(m, s, g), 100) << c.min_2theta << " " << c.max_2theta << " fibers " << fibers;
        }
    }
}

TEST(FastRingImage, SinglePixelsAndEmptyWindows) {
    std::mt19937 rng(5);
    const DetectorModel m = random_model(rng, 4, 4, 26.6, true);
    ImageSettings s = visible_half();
    // The points are a ring centre, 0.7 degrees off a ring, near 180 and near 0. The azimuths
    // include both signed zeros and the tiny value 1e-300.
    for (double p : {m.two_theta[0], m.two_theta[1] + 0.7, 179.5, 0.5})
        for (double q : {0.0, -0.0, 3.0, -45.0, 1e-300})
            expect_close(pixel_intensity(m, s, p, q), qorv_reference::pixel_intensity(m, s, p, q),
                         std::to_string(p) + " " + std::to_string(q));
    // Windows that hold nothing: a negative 2theta half-width and one that is not a number.
    for (double th_range : {-1.0, std::numeric_limits<double>::quiet_NaN()}) {
        s.th_range = th_range;
        // A negative or NaN half-width must give exactly 0 in both the fast and reference kernels.
        EXPECT_EQ(pixel_intensity(m, s, m.two_theta[0], 0), 0.0);
        EXPECT_EQ(qorv_reference::pixel_intensity(m, s, m.two_theta[0], 0), 0.0);
    }
}

TEST(FastPurity, MatchesTheSampledSimpsonSumOnRandomModels) {
    std::mt19937 rng(99);
    const RingWindow windows[] = {
        {-90, 90, true},         // the visible half
        {35.2, -35.2, true},     // a band, upper edge first
        {-12.34, 61.7, true},    // an odd number of intervals
        {0, 0.15, true},         // one interval: no Simpson panel
        {10, 10.35, true},       // three intervals
        {1000, 1000, false},     // a ring that misses the band
    };
    for (double LP_parameter : {0.0, 26.6}) {
        for (bool fibers : {false, true}) {
            const DetectorModel m = random_model(rng, 5, 4, LP_parameter, fibers);
            // The reference integral needs three scratch buffers. They are sized for 1801 samples,
            // the count for half a turn at 0.1-degree steps.
            std::vector<double> a(1801), b(1801), c(1801);
            for (std::size_t i = 0; i < m.two_theta.size(); ++i) {
                for (const RingWindow& w : windows) {
                    const PeakIntegrals fast = integrate_one(m, i, w);
                    const PeakIntegrals ref = qorv_reference::integrate_ring(m, i, w, a.data(), b.data(), c.data());
                    // Failures are labelled with the ring index and the window's first edge.
                    const std::string where = std::to_string(i) + " " + std::to_string(w.phi_a);
                    expect_close(fast.main, ref.main, where);
                    expect_close(fast.other, ref.other, where);
                    expect_close(fast.rand, ref.rand, where);
                }
            }
        }
    }
}

TEST(FastKernels, ResultsDoNotDependOnTheNumberOfThreads) {
    std::mt19937 rng(17);
    const DetectorModel m = random_model(rng, 5, 4, 26.6, true);
    const ImageSettings s = visible_half();
    const DetectorGeometry g = detector_geometry(plot_extent(20, 150, 100, 70));
    const long long rows = image_rows(g), columns = image_columns(g);
    std::vector<std::vector<double>> images;
    std::vector<std::vector<double>> integrals;
    // The images and integrals are compared with exact equality, so any split into 1, 2 or 3
    // threads must give bit-identical results.
    for (int threads : {1, 2, 3}) {
        std::vector<double> image(static_cast<std::size_t>(columns * rows));
        // This fills all columns at once into a buffer of columns x rows values.
        image_block(m, s, g, 0, columns, image.data(), threads);
        images.push_back(image);
        std::vector<double> I;
        for (const PeakIntegrals& p : integrate_rings(m, std::vector<RingWindow>(m.two_theta.size(), {-90, 90, true}), threads))
            I.insert(I.end(), {p.main, p.other, p.rand});
        integrals.push_back(I);
    }
    EXPECT_EQ(images[0], images[1]);
    EXPECT_EQ(images[0], images[2]);
    EXPECT_EQ(integrals[0], integrals[1]);
    EXPECT_EQ(integrals[0], integrals[2]);
}

namespace {

// The model, plot data and band limits of a shipped example, built by the core readers
// as a run builds them.
struct ExampleRun {
    DetectorModel model;
    PlotData plot;
    double D = 0.0;
    std::vector<RingWindow> windows;

    // A run is rebuilt in a temporary folder holding the materials and the example as "proj". The
    // steps keep the run's order: experimental data, crystal, scattering tables, plot data,
    // reflections, atom factors, texture, permutations, F2 table, laboratory normals,
    // normalisation, then the model. Messages go to a discarded stream.
    explicit ExampleRun(const std::string& example) {
        qorv_test::TempDir dir;
        qorv_test::copy_materials(dir.path());
        qorv_test::copy_example(example, dir.path(), "proj");
        const std::string proj = dir.file("proj"), materials = dir.file("Materials_Data");
        std::ostringstream quiet;
        const ExperimentalData exp = read_experimental_data(proj + "/qorv_experimental_data.dat", quiet);
        const CrystalData crystal = read_crystal_data(materials + "/qorv_crystal_data.dat", exp.material, quiet);
        Scatterer scatterer = build_scattering_tables(materials + "/qorv_atomic_sc_f_data.dat", exp.material,
                                                      proj + "/atomic_positions.dat", quiet);
        plot = read_plot_data(proj + "/qorv_plot_data.dat", quiet);
        int n = 0;
        // n is set to the count of non-empty lines and then sizes the reflection read.
        count_non_empty_lines(proj + "/qorv_hkl_data.dat", n);
        const std::vector<Reflection> reflections =
            reflection_geometry(read_reflection_list(proj + "/qorv_hkl_data.dat", n, quiet), crystal.crystal,
                                crystal.lat_a, crystal.lat_c, exp.lambda, ReflectionParser::Separator);
        std::vector<double> s, f;
        interpolate_scattering_factors(scatterer.table, reflections, exp.lambda, s, f);
        interpolate_atom_factors(scatterer, reflections, s, quiet);
        const std::string texture = proj + "/qorv_texture_data.dat";
        const TextureTable table = read_texture_data(texture, count_components(texture), quiet);
        std::vector<PlaneList> planes;
        list_permutations(crystal.crystal, reflections, planes, quiet);
        // The F2 table is written to F2_hkl.dat inside the temporary project and also returned for
        // the model.
        const auto F2 = write_structure_factor_table(proj + "/F2_hkl.dat", crystal.crystal, scatterer, reflections,
                                                     f, planes);
        const ReflectionNormals normals = list_laboratory_normals(
            quiet, quiet, crystal_system(crystal.crystal), reflections, planes, table, crystal.lat_a, crystal.lat_c,
            EulerTriple{plot.alpha_sample, plot.beta_sample, plot.gamma_sample});
        const std::vector<double> norm = normalize_components(table, quiet, nullptr, all_threads);
        model = make_detector_model(reflections, F2, table, norm, normals, exp.LP_parameter,
                                    EulerTriple{plot.alpha_sample, plot.beta_sample, plot.gamma_sample});
        D = exp.det_distance;
        windows = band_phi_limits(plot.band, model.two_theta, D);
        // With band 0, every ring takes the plot's fixed azimuth window instead, and the number of
        // windows stays the same.
        if (plot.band == 0.0) windows = constant_phi_windows(plot.min_phi, plot.max_phi, windows.size());
    }
};

}  // namespace

TEST(FastKernels, MatchTheStraightforwardFormsOnTheExamples) {
    for (const char* example : {"detector_cu", "detector_cu_1d", "detector_nacl"}) {
        const ExampleRun run(example);
        ASSERT_FALSE(run.model.two_theta.empty()) << example;
        std::vector<double> a(1801), b(1801), c(1801);
        const std::vector<PeakIntegrals> all = integrate_rings(run.model, run.windows, all_threads);
        for (std::size_t i = 0; i < run.model.two_theta.size(); ++i) {
            const PeakIntegrals& fast = all[i];
            const PeakIntegrals ref =
                qorv_reference::integrate_ring(run.model, i, run.windows[i], a.data(), b.data(), c.data());
            expect_close(fast.main, ref.main, example);
            expect_close(fast.other, ref.other, example);
            expect_close(fast.rand, ref.rand, example);
        }
        const DetectorGeometry g = detector_geometry(run.plot);
        // The example images must light more than 1000 pixels, so the pixel comparison covers real
        // rings.
        EXPECT_GT(compare_images(run.model, image_settings(run.plot, run.D), g), 1000) << example;
    }
}

// Integrating all rings together must match integrating each ring alone bit for bit, not just
// within a tolerance.
TEST(FastKernels, AllRingsAtOnceEqualRingByRing) {
    for (const char* example : {"detector_cu", "detector_cu_1d", "detector_nacl"}) {
        const ExampleRun run(example);
        const std::vector<PeakIntegrals> all = integrate_rings(run.model, run.windows, all_threads);
        ASSERT_EQ(all.size(), run.model.two_theta.size());
        for (std::size_t i = 0; i < all.size(); ++i) {
            const PeakIntegrals one = integrate_one(run.model, i, run.windows[i]);
            EXPECT_EQ(all[i].main, one.main) << example << " ring " << i;
            EXPECT_EQ(all[i].other, one.other) << example << " ring " << i;
            EXPECT_EQ(all[i].rand, one.rand) << example << " ring " << i;
        }
    }
}

TEST(ImageTable, NumbersAsTheStreamPrintsThemByDefault) {
    const double values[] = {0.0, -0.0, 1.0, -2.5, 35.108, 1e-5, 1.2345649999e-7, 123456.5, 1234567.0, 9.9999995,
                             0.1 + 0.2, 1e300, 4.9e-324, std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
                             -std::numeric_limits<double>::quiet_NaN()};
    for (double v : values) {
        std::ostringstream stream;
        stream << v;
        std::string text;
        append_number(text, v);
        EXPECT_EQ(text, stream.str()) << v;
    }
}
