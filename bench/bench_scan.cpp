// The scan tool: the grid of 181 x 181 orientations (180 x 180 degrees at 1 degree), and
// the scan stage of a run with its result table and rotation-map table written.
#ifdef QORV_HAVE_scan
#include <cmath>
#include <fstream>
#include <random>
#include <vector>

#include "bench_support.hpp"
#include "orientation_scan.hpp"
#include "scan_reference.hpp"

namespace {

using namespace qorv;

// C peak components of FWHM 0.2 (the first one measured) whose M laboratory normals point
// in random directions, on a ring of 2theta integrated from -half to +half degrees.
ScanModel make_model(int C, int M, double two_theta, double half) {
    std::mt19937 rng(5);
    std::normal_distribution<double> gauss;
    TextureTable table(C + 1);
    ReflectionNormals lab(C + 1);
    std::vector<double> norm = {0.3 / (4 * kPi)};
    for (int T = 1; T <= C; ++T) {
        table[T].text_type = "peak";
        table[T].FWHM = 0.2;
        table[T].measured = T == 1 ? "y" : "n";
        norm.push_back(5.0 + T);
        std::vector<Vec3> e;
        for (int i = 0; i < M; ++i) {
            const Vec3 v{gauss(rng), gauss(rng), gauss(rng)};
            const double n = std::sqrt(norm2(v));
            e.push_back({v.x / n, v.y / n, v.z / n});
        }
        lab[T] = {e};
    }
    return make_scan_model(lab, M, table, norm, 4000.0, 1.5, two_theta, -half, half);
}

RotationGrid large_grid() {
    const double step = qorv_bench::smoke() ? 30.0 : 1.0;
    return {-90.0, 90.0, -90.0, 90.0, step};
}

double g_sink = 0;

const bool registered = [] {
    // Copper 220 (12 planes) of three components, an arc of 10 degrees: 101 samples.
    static const ScanModel grid_model = make_model(3, 12, 74.13, 5.0);
    // The copper example: 200 (6 planes) of two components on a 20 mm band at 300 mm.
    static const ScanModel run_model = make_model(2, 6, 50.45, 2.4763);
    static const RotationGrid grid = large_grid();

    qorv_bench::register_kernel(
        "scan_grid",
        [] {
            for (double rot_y = grid.rot_y_min; rot_y <= grid.rot_y_max; rot_y += grid.delta_rot) {
                const std::vector<Vec3> after_y = qorv_reference::turned_about_y(grid_model, rot_y);
                for (double rot_z = grid.rot_z_min; rot_z <= grid.rot_z_max; rot_z += grid.delta_rot)
                    g_sink += qorv_reference::scan_grid_point(grid_model, after_y, rot_y, rot_z).intensity_texture;
            }
        },
        [](int threads) {
            // Blocks of grid points on all threads, one contiguous share per thread.
            const ScanAngles angles = scan_angles(grid);
            const long total = static_cast<long>(angles.rot_y.size() * angles.rot_z.size());
            const long block = 2048;
            const long shares = thread_count(threads);
            std::vector<ScanWorkspace> ws(static_cast<std::size_t>(shares), make_scan_workspace(grid_model));
            std::vector<GridPoint> points(static_cast<std::size_t>(block));
            for (long first = 0; first < total; first += block) {
                const long count = std::min(block, total - first);
                parallel_for(threads, 0, shares, [&](long t) {
                    const long a = first + count * t / shares, b = first + count * (t + 1) / shares;
                    compute_grid_points(grid_model, angles, a, b, ws[t], points.data() + (a - first));
                });
                g_sink += points[0].intensity_texture;
            }
        },
        static_cast<double>(rotation_value_count(grid.rot_y_min, grid.rot_y_max, grid.delta_rot, 1000000)) *
            static_cast<double>(rotation_value_count(grid.rot_z_min, grid.rot_z_max, grid.delta_rot, 1000000)) *
            (grid_model.N + 1) * static_cast<double>(grid_model.normals.size()));

    // The scan stage of a run of the copper example at 1 degree: 32761 grid points, the
    // result table and scanning.dat written.
    qorv_bench::register_kernel(
        "scan_run",
        [] {
            qorv_bench::in_scratch_directory([] {
                std::ofstream result("result-scan-200.dat", std::ios::binary | std::ios::trunc);
                std::ofstream map("scanning.dat", std::ios::binary | std::ios::trunc);
                g_sink += qorv_reference::run_scan(run_model, grid, 10.0, result, map, qorv_bench::null_stream())
                              .intensity;
            });
        },
        [](int threads) {
            qorv_bench::in_scratch_directory([threads] {
                std::ofstream result("result-scan-200.dat", std::ios::binary | std::ios::trunc);
                std::ofstream map("scanning.dat", std::ios::binary | std::ios::trunc);
                g_sink += run_scan(run_model, grid, 10.0, result, map, qorv_bench::null_stream(), threads).intensity;
            });
        },
        0);
    return true;
}();

}  // namespace
#endif
