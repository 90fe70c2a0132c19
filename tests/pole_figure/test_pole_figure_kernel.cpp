// The fast pole-figure row against the straightforward node-by-node form.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "intensity.hpp"
#include "pole_figure.hpp"
#include "test_support.hpp"

using namespace qorv;
using qorv_test::random_unit;

namespace {

TEST(PoleFigureKernel, FastRowMatchesTheReferenceOnRandomTextures) {
    std::mt19937 rng(20261212);
    std::uniform_real_distribution<double> u(0, 1);
    const char* axes[] = {"x_vec", "y_vec", "z_vec"};
    for (int trial = 0; trial < 20; ++trial) {
        const int N = 1 + trial % 4;
        TextureTable table(N + 1);
        table[0].fraction = 1.0;
        ComponentNormals normals(N + 1);
        std::vector<double> norm(N + 1);
        norm[0] = 0.1 * u(rng);
        const int multiplicity = 2 + trial % 7;
        for (int T = 1; T <= N; ++T) {
            const bool fiber = (trial + T) % 3 == 0;
            table[T].text_type = fiber ? "fiber" : "peak";
            table[T].fiber_axis = fiber ? axes[(trial + T) % 3] : "notype";
            table[T].FWHM = trial % 4 == 1 ? 0.005 + 0.02 * u(rng) : 0.05 + 0.6 * u(rng);  // narrow ones too
            norm[T] = 1 + 20 * u(rng);
            for (int i = 0; i < multiplicity; ++i) normals[T].push_back(random_unit(rng));
        }
        PoleFigureModel model = make_pole_figure_model(multiplicity, normals, table, norm);
        const int c = 25 + trial;
        const double maximum = trial % 5 == 0 ? 3.0 : 0.0;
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
