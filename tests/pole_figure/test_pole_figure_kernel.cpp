// The fast pole-figure row against the straightforward node-by-node form.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <random>
#include <sstream>

#include "frame.hpp"
#include "intensity.hpp"
#include "pole_figure.hpp"
#include "test_support.hpp"

using namespace qorv;
using qorv_test::random_unit;

namespace {

// Twenty trials compare the fast row with the reference row at every node. N runs from 1 to 4
// components (N = 1 + trial % 4) and the multiplicity from 2 to 8. The tolerance is 1e-12 relative
// to the reference, and the 1e-300 floor keeps it above zero where the reference value is exactly
// 0.
TEST(PoleFigureKernel, FastRowMatchesTheReferenceOnRandomTextures) {
    // A fixed seed makes every trial, and any failure it reports, repeat the same way on each run.
    std::mt19937 rng(20261212);
    std::uniform_real_distribution<double> u(0, 1);
    const char* axes[] = {"x_vec", "y_vec", "z_vec"};
    for (int trial = 0; trial < 20; ++trial) {
        const int N = 1 + trial % 4;
        TextureTable table(N + 1);
        // Entry 0 gets fraction 1.0, a norm of its own and no normals; only entries 1 to N get a
        // type, a width and normals.
        table[0].fraction = 1.0;
        ComponentNormals normals(N + 1);
        std::vector<double> norm(N + 1);
        norm[0] = 0.1 * u(rng);
        const int multiplicity = 2 + trial % 7;
        for (int T = 1; T <= N; ++T) {
            // Whether a component is a fiber depends on trial and T together, so the trials mix
            // peaks and fibers: trial 0 makes T = 3 a fiber, and trial 2 makes T = 1 a fiber.
            const bool fiber = (trial + T) % 3 == 0;
            table[T].text_type = fiber ? "fiber" : "peak";
            table[T].fiber_axis = fiber ? axes[(trial + T) % 3] : "notype";
            // Trials with trial % 4 == 1 get widths of 0.005 to 0.025. All the others get 0.05 to
            // 0.65, so both very sharp and broad peaks reach the fast path.
            table[T].FWHM = trial % 4 == 1 ? 0.005 + 0.02 * u(rng) : 0.05 + 0.6 * u(rng);  // narrow ones too
            norm[T] = 1 + 20 * u(rng);
            for (int i = 0; i < multiplicity; ++i) normals[T].push_back(random_unit(rng));
        }
        PoleFigureModel model = make_pole_figure_model(multiplicity, normals, table, norm);
        // c runs from 25 to 44 intervals, so each row holds c + 1 nodes, from 26 to 45.
        const int c = 25 + trial;
        // Trials 0, 5, 10 and 15 pass a cap of 3.0, so clipping is compared too; the others pass
        // 0.
        const double maximum = trial % 5 == 0 ? 3.0 : 0.0;
        // The reference row is a vector that pole_figure_row fills, while the fast row writes into
        // c + 1 slots reserved here in advance.
        std::vector<double> reference, fast(c + 1);
        for (int j = 0; j <= c; ++j) {
            pole_figure_row(model, j, c, maximum, reference);
            pole_figure_row_fast(model, j, c, maximum, fast.data());
            for (int k = 0; k <= c; ++k)
                EXPECT_NEAR(fast[k], reference[k], 1e-12 * std::fabs(reference[k]) + 1e-300)
                    << "trial " << trial << " node " << j << "," << k;
        }
    }
}

// Two peak components and a fiber, with the random part.
PoleFigureModel sample_model() {
    // The fixed seed 515 keeps this model the same wherever it is built, so results computed in
    // different tests stay comparable.
    std::mt19937 rng(515);
    TextureTable table(4);
    table[0].fraction = 1.0;
    ComponentNormals normals(4);
    const int multiplicity = 6;
    for (int T = 1; T <= 3; ++T) {
        table[T].text_type = T == 3 ? "fiber" : "peak";
        table[T].fiber_axis = T == 3 ? "y_vec" : "notype";
        // The widths come out as 0.2, 0.3 and 0.4 for T = 1, 2 and 3, where T = 3 is the fiber
        // along y_vec.
        table[T].FWHM = 0.1 + 0.1 * T;
        for (int i = 0; i < multiplicity; ++i) normals[T].push_back(random_unit(rng));
    }
    // The norm list has one value per table entry, starting with entry 0, so it holds 4 values for
    // entries 0 to 3.
    return make_pole_figure_model(multiplicity, normals, table, {0.05, 4.0, 2.0, 3.0});
}

// The second test is false when r2 == 1, so points on the rim are left out: (1, 0) gives 0 / 2 =
// 0. Only nodes strictly inside the unit circle count.
bool inside(double x, double y) {
    const double r2 = x * x + y * y;
    return r2 <= 1.0 && (1.0 - r2) / (1.0 + r2) > 0.0;
}

// For each c and cap, the result built on 3 threads must match pole_figure_row_fast bit for bit.
// Its min and max must come from nodes strictly inside the circle, and its two cuts must be the
// middle row and column. A run on one thread must give the same values.
TEST(PoleFigureResult, GridExtremesAndCutsAsValues) {
    const PoleFigureModel model = sample_model();
    // Both even and odd c are covered; for odd c, the index c / 2 does not fall on the centre
    // line.
    for (int c : {2, 5, 40, 41}) {
        for (double maximum : {0.0, 2.5}) {
            const PoleFigureResult r = compute_pole_figure(model, c, maximum, 3);
            ASSERT_EQ(r.resolution, c);
            EXPECT_EQ(r.maximum, maximum);
            ASSERT_EQ(r.values.size(), static_cast<std::size_t>((c + 1) * (c + 1)));
            // min starts high and max starts at 0, so the first inside node sets both.
            double min = 1e20, max = 0.0;
            std::vector<double> row(c + 1);
            for (int j = 0; j <= c; ++j) {
                pole_figure_row_fast(model, j, c, maximum, row.data());
                for (int k = 0; k <= c; ++k) {
                    EXPECT_EQ(r.value(j, k), row[k]) << c << " node " << j << "," << k;
                    // Nodes on or outside the circle still hold values, but they do not count
                    // toward min and max.
                    if (!inside(grid_coordinate(j, c), grid_coordinate(k, c))) continue;
                    min = std::min(min, row[k]);
                    max = std::max(max, row[k]);
                }
            }
            EXPECT_EQ(r.min, min);
            EXPECT_EQ(r.max, max);
            // With a positive cap, no value inside the circle may go above it.
            if (maximum > 0) {
                EXPECT_LE(r.max, maximum);
            }
            EXPECT_EQ(r.value(0, 0), 0.0);  // the corner is outside the circle; only the plot table pins it
            ASSERT_EQ(r.cut_x0.size(), static_cast<std::size_t>(c + 1));
            ASSERT_EQ(r.cut_y0.size(), static_cast<std::size_t>(c + 1));
            // cut_x0 holds row c / 2 across all k, and cut_y0 holds column c / 2 across all j. For
            // c = 5 both use index 2.
            for (int i = 0; i <= c; ++i) {
                EXPECT_EQ(r.cut_x0[i].coordinate, grid_coordinate(i, c));
                EXPECT_EQ(r.cut_x0[i].value, r.value(c / 2, i));
                EXPECT_EQ(r.cut_y0[i].coordinate, grid_coordinate(i, c));
                EXPECT_EQ(r.cut_y0[i].value, r.value(i, c / 2));
            }
            // The thread count must not change a single value or either extreme.
            const PoleFigureResult one = compute_pole_figure(model, c, maximum, 1);
            EXPECT_EQ(one.values, r.values);
            EXPECT_EQ(one.min, r.min);
            EXPECT_EQ(one.max, r.max);
        }
    }
}

// Marking component 3's axis as Invalid must make the computation stop with status bad_value and a
// message naming the fiber axis.
TEST(PoleFigureResult, WrongFiberAxisStopsBeforeAnyValue) {
    PoleFigureModel model = sample_model();
    model.axis[3] = FiberAxis::Invalid;
    const qorv_test::FatalStop stop = qorv_test::expect_fatal([&] { compute_pole_figure(model, 2, 0.0, all_threads); });
    EXPECT_EQ(stop.status, status::bad_value);
    EXPECT_NE(std::string(stop.what()).find("Wrong Fiber axis"), std::string::npos);
}

// Each pair is written as coordinate, tab, value and newline, using the stream's default 6
// significant digits: 1/3 becomes 0.333333 and 12345678 becomes 1.23457e+07. An empty list gives
// an empty string.
TEST(PoleFigureWriters, CutTableAsTheStreamWritesIt) {
    EXPECT_EQ(pole_cut_text({{-1.0, 0.0}, {-0.6, 1.0}, {1.0 / 3.0, 12345678.0}, {0.0, 1e-7}}),
              "-1\t0\n-0.6\t1\n0.333333\t1.23457e+07\n0\t1e-07\n");
    EXPECT_EQ(pole_cut_text({}), "");
}

// For resolution 2 the nine values are written j-major, with x = -1, 0, 1 in the outer loop and y
// in the inner loop. A blank line follows each row.
TEST(PoleFigureWriters, PlotTableRowsWithTheCornerPinnedToTheMaximum) {
    PoleFigureResult r;
    r.resolution = 2;
    // Index 4 is j = 1, k = 1, the centre node (0, 0).
    r.values = {0, 0, 0, 0, 1.25, 0, 0, 0, 0};
    std::ostringstream plain;
    write_pole_figure_table(r, plain, 1);
    EXPECT_EQ(plain.str(),
              "-1\t-1\t0\n-1\t0\t0\n-1\t1\t0\n\n"
              "0\t-1\t0\n0\t0\t1.25\n0\t1\t0\n\n"
              "1\t-1\t0\n1\t0\t0\n1\t1\t0\n\n");
    // A positive maximum replaces only the first value written, the corner (-1, -1). Everything
    // from the first blank line onward must stay as in the plain table.
    r.maximum = 7.5;
    std::ostringstream pinned;
    write_pole_figure_table(r, pinned, 1);
    EXPECT_EQ(pinned.str().rfind("-1\t-1\t7.5\n-1\t0\t0\n", 0), 0u);
    EXPECT_EQ(pinned.str().substr(pinned.str().find("\n\n")), plain.str().substr(plain.str().find("\n\n")));

    // Each line as a stream in its default format writes it, on one thread and on all: a
    // grid of a few rows, and one of several blocks of rows, the last block partly filled.
    for (const int c : {7, 100}) {
        // A cap of 0 leaves the corner unpinned, so the reference text can be built straight from
        // the stored values.
        const PoleFigureResult grid = compute_pole_figure(sample_model(), c, 0.0, all_threads);
        std::ostringstream stream;
        for (int j = 0; j <= c; ++j) {
            for (int k = 0; k <= c; ++k)
                stream << grid_coordinate(j, c) << "\t" << grid_coordinate(k, c) << "\t" << grid.value(j, k) << "\n";
            stream << "\n";
        }
        for (const int threads : {1, all_threads}) {
            std::ostringstream fast;
            write_pole_figure_table(grid, fast, threads);
            EXPECT_EQ(fast.str(), stream.str()) << "resolution " << c << ", threads " << threads;
        }
    }
}

// With PlotMode::None, running plot_pole_figure inside an empty directory must leave that
// directory empty.
TEST(PoleFigureWriters, NoPlotWritesNothingInTheWorkingDirectory) {
    qorv_test::TempDir dir;
    RunContext context;
    context.plot = PlotMode::None;
    qorv_test::in_directory(dir.path(), [&] {
        plot_pole_figure(compute_pole_figure(sample_model(), 4, 0.0, all_threads), "111", "proj", context);
    });
    EXPECT_TRUE(qorv_test::list_dir(dir.path()).empty());
}

// The same project is run on 1 and 2 threads. The captured plot table and script, both cut files
// and the console output are joined, and the two results must match byte for byte.
TEST(PoleFigureRuns, OutputsDoNotDependOnTheThreadCount) {
    qorv_test::TempDir work, tools;
    qorv_test::copy_materials(work.path());
    work.write("proj/qorv_pole_figure_data.dat", "h=1 k=1 l=1 resolution=150 maximum=0\n");
    work.write("proj/qorv_experimental_data.dat", "m=Cu l=0.154056 L=0 d=300\n");
    work.write("proj/qorv_texture_data.dat",
               "n=2 t=peak f=0.3 a=10 b=20 g=30 W=0.2 m=y t=fiber f=0.3 a=0 b=40 g=0 W=0.3 axis=y_vec m=n\n");
    std::string outputs[2];
    for (int threads : {1, 2}) {
        auto r = qorv_test::run_program(
            "qorv_pole_figure", {"proj", "--plot=png", "--threads=" + std::to_string(threads)}, work.path(),
            {qorv_test::fake_gnuplot_path(tools, tools.file("capture" + std::to_string(threads)))});
        ASSERT_EQ(r.status, 0) << r.out;
        outputs[threads - 1] = tools.read("capture" + std::to_string(threads) + "/pole_dat_111.dat") +
                               tools.read("capture" + std::to_string(threads) + "/script-pole.txt") +
                               work.read("proj/PF_111_x0_intersection.dat") +
                               work.read("proj/PF_111_y0_intersection.dat") + r.out;
    }
    EXPECT_EQ(outputs[0], outputs[1]);
}

}  // namespace

// Densities at sample directions (alpha, beta): the stereographic point of the direction is
// (tan(alpha / 2) cos beta, tan(alpha / 2) sin beta), where pole_density gives the same
// density; the rim (alpha = 90), outside pole_density's open disc, is included.
TEST(PoleDensitiesAt, SampleDirectionsMatchTheStereographicPoint) {
    const PoleFigureModel model = sample_model();
    std::vector<double> alpha, beta;
    // There are 12 alpha values (0 to 82.5 in steps of 7.5) and 18 beta values (0 to 340 in steps
    // of 20), so 216 directions in all.
    for (double a = 0; a < 90; a += 7.5)
        for (double b = 0; b < 360; b += 20) {
            alpha.push_back(a);
            beta.push_back(b);
        }
    const std::vector<double> one = pole_densities_at(model, alpha, beta, 1);
    const std::vector<double> two = pole_densities_at(model, alpha, beta, 2);
    ASSERT_EQ(one.size(), alpha.size());
    EXPECT_EQ(one, two);  // the thread count changes nothing
    for (std::size_t i = 0; i < alpha.size(); ++i) {
        // Since alpha is in degrees, alpha * kPi / 360 is alpha / 2 in radians. For example, alpha
        // = 45 gives r = tan(22.5 degrees) = 0.4142.
        const double r = std::tan(alpha[i] * kPi / 360.0);
        const double x = r * std::cos(beta[i] * kPi / 180.0), y = r * std::sin(beta[i] * kPi / 180.0);
        // The tolerance is relative, 1e-10 of the value under test.
        EXPECT_NEAR(one[i], pole_density(model, x, y), 1e-10 * one[i]) << alpha[i] << " " << beta[i];
    }
}

TEST(PoleDensitiesAt, CubeComponentHasEqualPolesAtTheCentreAndOnTheRim) {
    // The six {200} normals of the cube orientation lie along the sample axes: the density
    // at the centre equals that at the rim points beta = 0, 90, 180, 270; 45 degrees away
    // from every pole only the random part is left.
    TextureTable table(2);
    table[1].text_type = "peak";
    table[1].FWHM = 0.2;
    ComponentNormals normals(2);
    normals[1] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    // random is chosen so that 4 * kPi * random = 0.4, which is the value expected at (45, 45),
    // where no pole contributes.
    const double random = 0.4 / (4 * kPi);
    const PoleFigureModel model = make_pole_figure_model(6, normals, table, {random, 1.0});
    // Index 0 is the centre, indices 1 to 4 are the rim at beta = 0, 90, 180 and 270, and index 5
    // is (45, 45).
    const std::vector<double> d =
        pole_densities_at(model, {0, 90, 90, 90, 90, 45}, {0, 0, 90, 180, 270, 45}, 1);
    for (int i = 1; i <= 4; ++i) EXPECT_NEAR(d[i], d[0], 1e-9 * d[0]);
    EXPECT_NEAR(d[5], 0.4, 1e-6);
}
