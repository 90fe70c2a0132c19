// The Schmid tool: the orientation grid at 2 degrees of the copper example (fcc, twelve
// {111}<110> slip systems, 180 x 46 x 45 = 372600 orientations) and of the magnesium example
// (hcp, basal, prismatic and both pyramidal systems, 180 x 46 x 30 = 248400 orientations), each
// with two components; and the grid stage of a copper run with its report table written.
#ifdef QORV_HAVE_schmid
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include <unistd.h>

#include "bench_support.hpp"
#include "intensity.hpp"
#include "schmid_factors.hpp"
#include "schmid_grid.hpp"
#include "schmid_reference.hpp"
#include "slip_systems.hpp"

namespace {

using namespace qorv;

struct Peak {
    double alpha, beta, gamma, FWHM, fraction;
};

// The model of a grid as the program builds it from the examples' files.
SchmidGridModel make_model(const std::string& crystal, double a, double c, const std::vector<SlipSystemText>& texts,
                           const std::vector<Peak>& peaks, const Vec3& load) {
    std::vector<SlipSystem> systems = prepare_slip_systems(crystal, a, c, texts);
    TextureTable table(peaks.size() + 1);
    table[0].fraction = 1.0;
    for (std::size_t T = 1; T <= peaks.size(); ++T) {
        table[T].text_type = "peak";
        table[T].alpha_texture = peaks[T - 1].alpha;
        table[T].beta_texture = peaks[T - 1].beta;
        table[T].gamma_texture = peaks[T - 1].gamma;
        table[T].FWHM = peaks[T - 1].FWHM;
        table[T].fraction = peaks[T - 1].fraction;
        table[T].fiber_axis = "notype";
        table[0].fraction -= peaks[T - 1].fraction;
    }
    const std::vector<double> norm = component_normalization(table, all_threads).norm;
    return make_grid_model(systems, rotate_into_components(systems, table), table, norm, load);
}

SchmidGridModel copper() {
    std::vector<SlipSystemText> texts;
    for (const char* name : {"A2", "A3", "A6", "B2", "B4", "B5", "C1", "C3", "C5", "D1", "D4", "D6"})
        texts.push_back({"110", "111", name});
    return make_model("fcc", 0.36149, 0, texts, {{0, 0, 0, 0.2, 0.3}, {90, 90, 45, 0.2, 0.3}}, {0, 0, 1});
}

SchmidGridModel magnesium() {
    return make_model("hcp", 0.32094, 0.52108,
                      {{"110", "001", "basal"}, {"110", "100", "prismatic"}, {"110", "101", "pyramidal_a"},
                       {"113", "112", "pyramidal_c+a"}},
                      {{0, 0, 0, 0.25, 0.5}, {0, 30, 0, 0.25, 0.2}}, {1, 0, 0});
}

double grid_step() { return qorv_bench::smoke() ? 30.0 : 2.0; }

double g_sink = 0;

// The straightforward grid over all orientations on one thread.
void reference_grid(const SchmidGridModel& model, const OrientationGrid& grid) {
    const long total = grid_size(grid);
    std::vector<double> max(static_cast<std::size_t>(total) * model.slip_count), A(model.component_count + 1),
        B(model.component_count + 1);
    qorv_reference::schmid_grid_block(model, grid, 0, total, max.data(), A.data(), B.data());
    g_sink += A[1] / B[1] + max[total / 2];
}

// The fast grid as the run computes it: blocks on `threads` threads, their weighted sums
// added in block order.
void fast_grid(const SchmidGridModel& model, const OrientationGrid& grid, int threads) {
    const long total = grid_size(grid);
    const long block = grid_block_size(model.slip_count);
    const long blocks = (total + block - 1) / block;
    const std::size_t width = model.component_count + 1;
    std::vector<double> max(static_cast<std::size_t>(blocks * block) * model.slip_count);
    std::vector<double> A(blocks * width, 0.0), B(blocks * width, 0.0);
    parallel_for(threads, 0, blocks, [&](long k) {
        const long first = k * block;
        schmid_grid_block(model, grid, first, std::min(block, total - first),
                          max.data() + static_cast<std::size_t>(first) * model.slip_count, A.data() + k * width,
                          B.data() + k * width);
    });
    double a = 0, b = 0;
    for (long k = 0; k < blocks; ++k) {
        a += A[k * width + 1];
        b += B[k * width + 1];
    }
    g_sink += a / b + max[total / 2];
}

// Gaussian evaluations of a grid: two per orientation, slip system and component (for
// every slip system whose largest factor is above 0, which is nearly all of them).
double gaussians(const SchmidGridModel& model, const OrientationGrid& grid) {
    return 2.0 * model.component_count * model.slip_count * static_cast<double>(grid_size(grid));
}

// The report of the grid stage written into a private folder.
std::string report_path() {
    static const std::string dir = [] {
        std::string d = (std::filesystem::temp_directory_path() / "qorv_bench_schmid_XXXXXX").string();
        if (!mkdtemp(d.data())) std::abort();
        return d;
    }();
    return dir + "/Schmid-report.dat";
}

const bool registered = [] {
    static const SchmidGridModel cubic = copper();
    static const SchmidGridModel hexagonal = magnesium();
    static const OrientationGrid cubic_grid = orientation_grid(CrystalSystem::Cubic, grid_step());
    static const OrientationGrid hexagonal_grid = orientation_grid(CrystalSystem::Hexagonal, grid_step());

    qorv_bench::register_kernel(
        "schmid_grid_cubic", [] { reference_grid(cubic, cubic_grid); }, [](int threads) { fast_grid(cubic, cubic_grid, threads); },
        gaussians(cubic, cubic_grid));
    qorv_bench::register_kernel(
        "schmid_grid_hexagonal", [] { reference_grid(hexagonal, hexagonal_grid); },
        [](int threads) { fast_grid(hexagonal, hexagonal_grid, threads); }, gaussians(hexagonal, hexagonal_grid));

    // The grid stage of a copper run: 1.17 million report lines written, sums, progress.
    qorv_bench::register_kernel(
        "schmid_run_cubic",
        [] {
            std::ofstream report(report_path(), std::ios::binary | std::ios::trunc);
            g_sink += qorv_reference::run_orientation_grid(qorv_bench::null_stream(), report, cubic, cubic_grid).C;
        },
        [](int threads) {
            std::ofstream report(report_path(), std::ios::binary | std::ios::trunc);
            g_sink += run_orientation_grid(qorv_bench::null_stream(), report, cubic, cubic_grid, threads).C;
        },
        gaussians(cubic, cubic_grid));
    return true;
}();

}  // namespace
#endif
