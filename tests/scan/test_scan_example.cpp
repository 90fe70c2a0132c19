// The copper example: its whole grid against the straightforward form, and its outputs
// on one and on two threads.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "integral_limits.hpp"
#include "intensity.hpp"
#include "orientation.hpp"
#include "orientation_scan.hpp"
#include "params.hpp"
#include "reflections.hpp"
#include "scan_input.hpp"
#include "scan_reference.hpp"
#include "scattering.hpp"
#include "test_support.hpp"

using namespace qorv;

namespace {

// The scan model of examples/scan_cu, prepared from its files as a run prepares it.
struct ExampleScan {
    // The kernel inputs for the single scanned reflection.
    ScanModel model;
    // The rot_y and rot_z ranges and step taken from the scan file.
    RotationGrid grid;
    double tolerance = 0.0;
};

// Each reader is given its file in the same order as a run. Console and report text go to string
// streams that are then dropped.
ExampleScan example_scan() {
    std::ostringstream out, report;
    const std::string folder = qorv_test::source_path("examples/scan_cu");
    const std::string materials = qorv_test::source_path("examples/Materials_Data");
    const ExperimentalData exp = read_experimental_data(folder + "/qorv_experimental_data.dat", out);
    const CrystalData crystal = read_crystal_data(materials + "/qorv_crystal_data.dat", exp.material, out);
    Scatterer scatterer = build_scattering_tables(materials + "/qorv_atomic_sc_f_data.dat", exp.material,
                                                  folder + "/atomic_positions.dat", out);
    const std::string texture_path = folder + "/qorv_texture_data.dat";
    const TextureTable table = read_texture_data(texture_path, count_components(texture_path), out);
    const ScanParameters scan = read_scan_data(folder + "/qorv_scan_data.dat", out);
    const std::string hkl = scan_hkl(scan);
    const std::vector<Reflection> reflections =
        reflection_geometry({hkl}, crystal.crystal, crystal.lat_a, crystal.lat_c, exp.lambda, ReflectionParser::ThreeChar);
    // Only the one hkl text from scan_hkl is passed in, so element 0 is the scanned reflection.
    const Reflection& r = reflections[0];
    std::vector<double> s, f;
    // s and f are filled here and then read by the atom-factor and structure-factor steps, so
    // these three calls keep this order.
    interpolate_scattering_factors(scatterer.table, reflections, exp.lambda, s, f);
    interpolate_atom_factors(scatterer, reflections, s, out);
    // The first row and first entry hold F² of the scanned reflection itself.
    const double F2 = compute_structure_factors(crystal.crystal, scatterer, reflections, f, {{Miller{r.h, r.k, r.l}}},
                                                StructureFactorForm::ReflectionOnly)[0][0];
    const PlaneList planes = cubic_planes(r.h, r.k, r.l, r.multiplicity);
    const ReflectionNormals lab =
        list_laboratory_normals(out, report, CrystalSystem::Cubic, reflections, {planes}, table, crystal.lat_a,
                                crystal.lat_c, {scan.alpha_sample, scan.beta_sample, scan.gamma_sample});
    const std::vector<double> norm = normalize_components(table, out, &report, all_threads);
    const AzimuthLimits limits = select_azimuth_limits(scan, r.two_theta, exp.det_distance, out);
    ExampleScan e;
    e.model = make_scan_model(lab, r.multiplicity, table, norm, F2, lorentz_polarization(r.two_theta, exp.LP_parameter),
                              r.two_theta, limits.min_phi, limits.max_phi);
    // The tolerance is kept for the acceptance check below.
    e.grid = rotation_grid(scan);
    e.tolerance = scan.tolerance;
    return e;
}

TEST(ScanKernel, ExampleGridMatchesTheStraightforwardForm) {
    const ExampleScan e = example_scan();
    ASSERT_EQ(e.model.N, 50);  // the band of 20 mm at 300 mm: +-2.476 degrees, 49 steps made even
    ASSERT_EQ(e.model.normals.size(), 12u);
    const ScanAngles angles = scan_angles(e.grid);
    // 61 × 61 = 3721 grid points. Point p pairs rot_y[p / 61] with rot_z[p % 61], so p = 62 pairs
    // rot_y[1] with rot_z[1].
    ASSERT_EQ(angles.rot_y.size(), 61u);
    ASSERT_EQ(angles.rot_z.size(), 61u);
    std::vector<GridPoint> points(61 * 61);
    ScanWorkspace ws = make_scan_workspace(e.model);
    // The whole range [0, 3721) is computed in one call with one workspace.
    compute_grid_points(e.model, angles, 0, 61 * 61, ws, points.data());
    int accepted = 0;
    for (std::size_t p = 0; p < points.size(); ++p) {
        const GridPoint r = qorv_reference::scan_grid_point(e.model, angles.rot_y[p / 61], angles.rot_z[p % 61]);
        // The reference values must be positive, so that the relative bound 1e-12 × value is a
        // real bound and not zero.
        ASSERT_GT(r.intensity_texture, 1e-300);
        ASSERT_GT(r.intensity_other, 1e-300);
        EXPECT_NEAR(points[p].intensity_texture, r.intensity_texture, 1e-12 * r.intensity_texture) << p;
        EXPECT_NEAR(points[p].intensity_other, r.intensity_other, 1e-12 * r.intensity_other) << p;
        EXPECT_NEAR(points[p].alien_texture, r.alien_texture, 1e-12 * r.alien_texture) << p;
        // Acceptance flips only where the share lies within rounding of the tolerance.
        const bool a = point_accepted(points[p].alien_texture, e.tolerance);
        if (a != point_accepted(r.alien_texture, e.tolerance)) {
            // Only a share within 1e-12 relative of the tolerance may fall on the other side of
            // it.
            EXPECT_NEAR(r.alien_texture, e.tolerance, 1e-12 * e.tolerance) << p;
        }
        accepted += a;
    }
    // At least one point is accepted and at least one rejected, so the tolerance really splits the
    // example grid.
    EXPECT_GT(accepted, 0);
    EXPECT_LT(accepted, 61 * 61);
}

TEST(ScanRuns, OutputsDoNotDependOnTheThreadCount) {
    qorv_test::TempDir work, tools;
    qorv_test::copy_materials(work.path());
    qorv_test::copy_example("scan_cu", work.path(), "proj");
    std::string outputs[3];
    for (int threads : {1, 2, 3}) {
        const std::string capture = tools.file("capture" + std::to_string(threads));
        const qorv_test::RunResult r =
            qorv_test::run_program("qorv_scan", {"proj", "--plot=png", "--threads=" + std::to_string(threads)},
                                   work.path(), {qorv_test::fake_gnuplot_path(tools, capture)});
        ASSERT_EQ(r.status, 0) << r.out;
        // Each run leaves one string: console text, the captured plot data and script, the result
        // table and the report.
        outputs[threads - 1] = r.out + qorv_test::read_file(capture + "/scanning.dat") +
                               qorv_test::read_file(capture + "/plot_y_z_script.txt") +
                               work.read("proj/result-scan-200.dat") + work.read("proj/report-scan.txt");
    }
    // Over 100000 characters, so the equality checks compare real output and not empty text.
    EXPECT_GT(outputs[0].size(), 100000u);
    // EXPECT_TRUE prints no operands on failure, so the long strings are kept out of the test log.
    EXPECT_TRUE(outputs[0] == outputs[1]);
    EXPECT_TRUE(outputs[0] == outputs[2]);
}

}  // namespace
