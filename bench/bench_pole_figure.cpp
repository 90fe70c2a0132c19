// The pole-figure grid at resolution 500.
#ifdef QORV_HAVE_pole_figure
#include <cmath>
#include <random>
#include <vector>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "bench_support.hpp"
#include "frame.hpp"
#include "pole_figure.hpp"

namespace {

qorv::PoleFigureModel make_model(int& multiplicity) {
    using namespace qorv;
    // Slot 0 plus components 1 to 3. Slot 0 keeps its default entry and takes norm[0] = 0.02.
    TextureTable table(4);
    // Returned through the reference so that registration can compute the Gaussian count.
    multiplicity = 24;
    ComponentNormals normals(4);
    std::vector<double> norm = {0.02, 5, 4, 3};
    // A fixed seed gives the same 24 random unit normals for each component on every build.
    std::mt19937 rng(7);
    std::normal_distribution<double> g;
    for (int T = 1; T <= 3; ++T) {
        table[T].text_type = "peak";
        table[T].FWHM = 0.2;
        for (int i = 0; i < multiplicity; ++i) {
            Vec3 v{g(rng), g(rng), g(rng)};
            const double n = std::sqrt(norm2(v));
            normals[T].push_back({v.x / n, v.y / n, v.z / n});
        }
    }
    return make_pole_figure_model(multiplicity, normals, table, norm);
}

double g_sink = 0;

const bool registered = [] {
    // Static so the capture-less kernel lambdas can use them after registration returns.
    static int multiplicity = 0;
    static const qorv::PoleFigureModel model = make_model(multiplicity);
    // Resolution c gives c + 1 nodes per side.
    static const int c = qorv_bench::smoke() ? 20 : 500;
    // Three components x 24 planes x the nodes inside the unit disc, taken as (c+1)^2 pi/4. For c
    // = 500 that is about 197000 nodes, or about 1.42e7 Gaussians.
    const double gaussians = 3.0 * multiplicity * (c + 1.0) * (c + 1.0) * M_PI / 4;  // inner nodes only
    qorv_bench::register_kernel(
        "pole_figure_grid",
        [] {
            std::vector<double> row;
            for (int j = 0; j <= c; ++j) {
                qorv::pole_figure_row(model, j, c, 0, row);
                g_sink += row[c / 2];
            }
        },
        [](int threads) {
            const int width = c + 1;
            // One flat buffer with row j at offset j x width, so each thread writes rows no other
            // thread touches.
            std::vector<double> rows(static_cast<std::size_t>(width) * width);
            qorv::parallel_for(threads, 0, width, [&](long j) {
                qorv::pole_figure_row_fast(model, static_cast<int>(j), c, 0, rows.data() + j * width);
            });
            // Index width x c/2 is the first node of row c/2. For c = 500 that is 501 x 250.
            g_sink += rows[width * c / 2];
        },
        gaussians);

    // The whole pole-figure step of a run: grid, data file and cuts (gnuplot not started).
    static const std::string folder = (std::filesystem::temp_directory_path() / "qorv_bench_pole_figure").string();
    // Created once at registration, before any repetition writes into it.
    std::filesystem::create_directories(folder);
    qorv_bench::register_kernel(
        "pole_figure_run",
        [] {
            // The full table goes to the working directory and is deleted after each call. The two
            // cuts go into the folder.
            std::ofstream data("pole_dat_bench.dat"), x0(folder + "/x0.dat"), y0(folder + "/y0.dat");
            std::vector<double> row;
            for (int j = 0; j <= c; ++j) {
                qorv::pole_figure_row(model, j, c, 0, row);
                const double x = qorv::grid_coordinate(j, c);
                for (int k = 0; k <= c; ++k) {
                    const double y = qorv::grid_coordinate(k, c);
                    data << x << "\t" << y << "\t" << row[k] << "\n";
                    // x0 takes the values of row j = c/2, and y0 takes those of column k = c/2.
                    if (j == c / 2) x0 << y << "\t" << row[k] << "\n";
                    if (k == c / 2) y0 << x << "\t" << row[k] << "\n";
                }
                data << "\n";
            }
            data.close();
            std::remove("pole_dat_bench.dat");
        },
        [](int threads) {
            // The plot table as a plotting run writes it before gnuplot starts.
            const qorv::PoleFigureResult result = qorv::compute_pole_figure(model, c, 0, threads);
            qorv::write_pole_figure_cuts(result, "bench", folder);
            {
                // The scope closes the file before std::remove deletes it.
                std::ofstream data("pole_dat_bench.dat", std::ios::binary | std::ios::trunc);
                qorv::write_pole_figure_table(result, data, threads);
            }
            std::remove("pole_dat_bench.dat");
            g_sink += result.max;
        },
        gaussians);
    return true;
}();

}  // namespace
#endif
