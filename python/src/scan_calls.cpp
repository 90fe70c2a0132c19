// The orientation scan: the scan program's steps from its values, the whole grid kept.
#include <sstream>

#include "azimuth.hpp"
#include "integral_limits.hpp"
#include "intensity.hpp"
#include "orientation.hpp"
#include "orientation_scan.hpp"
#include "reflections.hpp"
#include "scattering.hpp"

#include "bindings.hpp"

namespace qorv::python {

namespace {

// The inputs are taken by value, so the computation works on its own copies while the GIL is
// released. The local variables declared before the inner block outlive it, which lets Python
// objects be built from them only after the GIL is held again.
py::dict scan_call(Material material, ExperimentalData exp, Texture texture, ScanParameters scan,
                   const py::object& threads_arg, const std::string& scan_path) {
    const int threads = thread_argument(threads_arg);
    const CrystalData& crystal = material.crystal;
    const TextureTable& table = texture.table;
    ScanResult result;
    ScanAngles angles;
    std::vector<double> texture_part, other_part, alien;
    Reflection r;
    {
        // Nothing inside this block creates or touches a Python object. An Error thrown here
        // leaves the block, the release object's destructor retakes the GIL, and the error then
        // propagates to Python.
        py::gil_scoped_release release;
        std::ostringstream out;
        const Scatterer& sc = scatterer_of(material);
        const std::string hkl = scan_hkl(scan);
        const std::vector<Reflection> reflections = reflection_geometry(
            {hkl}, crystal.crystal, crystal.lat_a, crystal.lat_c, exp.lambda, ReflectionParser::ThreeChar);
        // The scan uses a single reflection parsed with the ThreeChar parser. Its multiplicity
        // must be known, since stop_without_multiplicity is applied to it next.
        r = reflections[0];
        stop_without_multiplicity(hkl, crystal.crystal, r.multiplicity);
        std::vector<double> s, f;
        interpolate_scattering_factors(sc.table, reflections, exp.lambda, s, f);
        const Scatterer scatterer = with_atom_factors(sc, s);
        // Only the reflection itself is requested (ReflectionOnly with a single Miller triple), so
        // the squared structure factor is element [0][0] of the result.
        const double F2 = compute_structure_factors(crystal.crystal, scatterer, reflections, f,
                                                    {{Miller{r.h, r.k, r.l}}}, StructureFactorForm::ReflectionOnly)[0][0];
        const CrystalSystem system = crystal_system(crystal.crystal);
        if (system == CrystalSystem::Unknown)
            throw Error("\n Wrong crystal system '" + crystal.crystal + "': neither cubic nor hexagonal. Exit\n",
                        status::bad_geometry);
        const PlaneList planes = equivalent_planes(system, r);
        const EulerTriple sample{scan.alpha_sample, scan.beta_sample, scan.gamma_sample};
        const LaboratoryNormals lab =
            laboratory_normals(system, reflections, {planes}, table, crystal.lat_a, crystal.lat_c, sample);
        const std::vector<double> norm = component_normalization(table, threads).norm;
        check_band(scan, scan_path);
        const AzimuthLimits limits = select_azimuth_limits(scan, r.two_theta, exp.det_distance, out);
        // The range check is told whether the arc comes from the detector band, which is the case
        // when cake_mode is "n", or from min_phi ... max_phi.
        check_azimuth_range(limits, scan.cake_mode == "n", r.two_theta, scan.band, exp.det_distance, scan_path);
        const RotationGrid grid = rotation_grid(scan);
        check_rotation_grid(grid, scan_path);
        const ScanModel model = make_scan_model(lab.laboratory, r.multiplicity, table, norm, F2,
                                                lorentz_polarization(r.two_theta, exp.LP_parameter), r.two_theta,
                                                limits.min_phi, limits.max_phi, sample);
        // The work check uses both the model and the grid and runs before any buffer is sized or
        // any point computed.
        check_scan_work(model, grid, scan_path);
        angles = scan_angles(grid);
        // The grid has one point per pair of rotations. For example, 3 rot_y values and 4 rot_z
        // values give 12 points, and each of the three buffers holds 12 values.
        const std::size_t total = angles.rot_y.size() * angles.rot_z.size();
        texture_part.resize(total);
        other_part.resize(total);
        alien.resize(total);
        ScanSink sink;
        // compute_scan hands over points in blocks. Point i of a block starting at first lands at
        // flat index first + i of each buffer, so the order of the flat index decides how the
        // buffers are later shaped.
        sink.block = [&](const GridPoint* points, long first, long count) {
            for (long i = 0; i < count; ++i) {
                texture_part[static_cast<std::size_t>(first + i)] = points[i].intensity_texture;
                other_part[static_cast<std::size_t>(first + i)] = points[i].intensity_other;
                alien[static_cast<std::size_t>(first + i)] = points[i].alien_texture;
            }
        };
        result = compute_scan(model, grid, scan.tolerance, threads, sink);
    }
    const std::size_t ny = angles.rot_y.size(), nz = angles.rot_z.size();
    py::dict out;
    out["hkl"] = scan_hkl(scan);
    out["multiplicity"] = r.multiplicity;
    out["two_theta"] = r.two_theta;
    out["tolerance"] = scan.tolerance;
    out["rot_y"] = to_array(std::move(angles.rot_y));
    out["rot_z"] = to_array(std::move(angles.rot_z));
    // The flat buffers are reshaped into ny rows of nz columns, matching the order of rot_y and
    // rot_z in the returned angle arrays.
    out["intensity_texture"] = to_array_2d(std::move(texture_part), ny, nz);
    out["intensity_other"] = to_array_2d(std::move(other_part), ny, nz);
    out["alien_texture"] = to_array_2d(std::move(alien), ny, nz);
    // The maximum is returned as a tuple (intensity, rot_y, rot_z), taken from the ScanResult of
    // compute_scan.
    out["maximum"] = py::make_tuple(result.maximum.intensity, result.maximum.rot_y, result.maximum.rot_z);
    return out;
}

}  // namespace

void bind_scan(py::module_& m) {
    m.def("_scan", &scan_call, py::arg("material"), py::arg("experiment"), py::arg("texture"), py::arg("scan"),
          py::arg("threads"), py::arg("scan_path"));
}

}  // namespace qorv::python
