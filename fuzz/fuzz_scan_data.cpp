// qorv_scan_data.dat through the scan tool's reader and every check that follows it:
// the reflection text, the echo, the band, the cake mode and its azimuth limits, the
// rotation grid and the size of the scan; a scan small enough to finish quickly is then
// walked on a copper model with two components.
#include <cmath>

#include "frame.hpp"
#include "fuzz_support.hpp"
#include "integral_limits.hpp"
#include "orientation_scan.hpp"
#include "reflections.hpp"
#include "rotation_map.hpp"
#include "scan_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qorv;
    const std::string path = qorv_fuzz::write_input("qorv_scan_data.dat", data, size);
    std::ostream& out = qorv_fuzz::null_stream();
    qorv_fuzz::guarded([&] {
        const ScanParameters p = read_scan_data(path, out);
        const std::string hkl = scan_hkl(p);
        const std::vector<Reflection> reflections =
            reflection_geometry({hkl}, "fcc", 0.36149, 0.0, 0.154056, ReflectionParser::ThreeChar);
        const Reflection& r = reflections[0];
        stop_without_multiplicity(hkl, "fcc", r.multiplicity);
        echo_scan_parameters(out, p);
        out << rotation_map_script(kRotationMapTable, p.rot_y_min, p.rot_y_max, p.rot_z_min, p.rot_z_max, hkl);

        check_band(p, path);
        const AzimuthLimits limits = select_azimuth_limits(p, r.two_theta, 300.0, out);
        check_azimuth_range(limits, p.cake_mode == "n", r.two_theta, p.band, 300.0, path);
        const RotationGrid grid = rotation_grid(p);
        check_rotation_grid(grid, path);

        // A measured and an unmeasured component on the plane normals of the reflection.
        const PlaneList planes = cubic_planes(r.h, r.k, r.l, r.multiplicity);
        std::vector<Vec3> normals;
        for (const Miller& m : planes) {
            const double n = std::sqrt(static_cast<double>(m.h * m.h + m.k * m.k + m.l * m.l));
            normals.push_back({m.h / n, m.k / n, m.l / n});
        }
        TextureTable table(3);
        table[1].text_type = table[2].text_type = "peak";
        table[1].FWHM = 0.2;
        table[2].FWHM = 0.05;
        table[1].measured = "y";
        table[2].measured = "n";
        const ReflectionNormals lab = {{}, {normals}, {normals}};
        const ScanModel model = make_scan_model(lab, r.multiplicity, table, {0.02, 3.0, 9.0}, 1000.0, 1.2,
                                                r.two_theta, limits.min_phi, limits.max_phi);
        check_scan_work(model, grid, path);

        const long rows = rotation_value_count(grid.rot_y_min, grid.rot_y_max, grid.delta_rot,
                                               scan_limits::max_rotation_values);
        if (rows + scan_gaussians(model, grid) <= 1e6) {
            const ScanMaximum maximum = run_scan(model, grid, p.tolerance, out, out, out, 1);
            if (maximum.intensity < 0.0 || std::isnan(maximum.intensity)) __builtin_trap();
        }
    });
    return 0;
}
