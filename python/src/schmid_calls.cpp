// Schmid and Taylor factors: the Schmid program's steps from its values.
#include <cmath>
#include <limits>
#include <sstream>

#include "inputs.hpp"
#include "intensity.hpp"
#include "orientation.hpp"
#include "reflections.hpp"
#include "schmid_factors.hpp"
#include "schmid_grid.hpp"
#include "slip_systems.hpp"

#include "bindings.hpp"

namespace qorv::python {

namespace {

// The Schmid program's steps run in order with the GIL released. Afterwards the per-component
// results are moved into arrays whose row T-1 belongs to texture component T, because slot 0 of
// the texture table is the random part.
py::dict schmid_call(Material material, Texture texture, const std::string& hkl, double grid_step,
                     SlipSystems slip, const py::object& threads_arg, const std::string& pf_path,
                     const std::string& slip_path) {
    const int threads = thread_argument(threads_arg);
    const CrystalData& crystal = material.crystal;
    const TextureTable& table = texture.table;
    std::vector<SlipSystem> systems;
    PreferredSchmidFactors factors;
    SchmidAverages averages;
    Vec3 load;
    {
        py::gil_scoped_release release;
        std::ostringstream out;
        PoleFigureParameters pf;
        // The hkl text is split into single characters for h and k, with the rest going to l. For
        // example, "111" gives "1", "1", "1", and "1210" gives "1", "2", "10". An empty text
        // leaves all three empty.
        pf.h = hkl.substr(0, 1);
        pf.k = hkl.size() > 1 ? hkl.substr(1, 1) : "";
        pf.l = hkl.size() > 2 ? hkl.substr(2) : "";
        const ReflectionRequest request = request_reflection(pf, crystal, out);
        const CrystalSystem system = request.system;
        const PlaneList planes = equivalent_triples(system, request.reflection);
        pole_figure_normals(system, planes, table, crystal.lat_a, crystal.lat_c);
        const std::vector<double> norm = component_normalization(table, threads).norm;
        check_grid_step(pf_path, grid_step, system);
        const int count = static_cast<int>(slip.systems.size());
        // The slip system count is checked against the orientation grid estimated from the crystal
        // system and grid_step, and against the number of texture components. This happens before
        // any slip family is parsed.
        check_slip_system_count(slip_path, count, grid_orientation_estimate(system, grid_step), component_count(table));
        // The steps are order-dependent. The load is processed first, then families are parsed and
        // expanded into systems, the expanded systems are counted, and unit vectors are built.
        // Only then are the systems rotated into each component.
        load = process_load_direction(out, slip.load, count);
        systems = parse_slip_families(crystal.crystal, slip.systems);
        expand_slip_families(system, systems);
        check_slip_vector_count(slip_path, systems, component_count(table));
        build_unit_vectors(out, system, crystal.lat_a, crystal.lat_c, systems);
        const std::vector<OrientedSlipSystems> preferred = rotate_into_components(systems, table);
        factors = preferred_schmid_factors(systems, preferred, load);
        const SchmidGridModel model = make_grid_model(systems, preferred, table, norm, load);
        // The grid sums are given a callback that does nothing, so the per-row output is dropped
        // and only the sums used for the averages are kept.
        averages = schmid_averages(
            schmid_grid_sums(model, orientation_grid(system, grid_step), [](const GridRows&) {}, threads));
    }
    // N is the number of texture components and S is the number of slip systems after expansion,
    // which may be more than the systems given.
    const std::size_t N = static_cast<std::size_t>(component_count(table)), S = systems.size();
    // Entries stay NaN when no maximum was found. Slot T of factors.maxima is component T, so it
    // fills row T-1; for example, T=2, k=1 and S=3 give flat index 4.
    std::vector<double> maxima(N * S, std::numeric_limits<double>::quiet_NaN());
    for (std::size_t T = 1; T < factors.maxima.size(); ++T)
        for (std::size_t k = 0; k < S && k < factors.maxima[T].size(); ++k)
            if (factors.maxima[T][k].found) maxima[(T - 1) * S + k] = factors.maxima[T][k].max;
    py::list names;
    for (const SlipSystem& s : systems) names.append(s.text.name);
    std::vector<double> component_schmid, component_taylor;
    // Slot 0 of the averages is skipped, so components and components_taylor hold one entry per
    // texture component, in table order.
    for (std::size_t T = 1; T < averages.texture.size(); ++T) {
        component_schmid.push_back(averages.texture[T]);
        component_taylor.push_back(averages.texture_taylor[T]);
    }
    py::dict out;
    out["slip_systems"] = names;
    out["load"] = py::make_tuple(load.x, load.y, load.z);
    out["preferred_maxima"] = to_array_2d(std::move(maxima), N, S);
    out["random"] = averages.random;
    out["random_taylor"] = averages.random_taylor;
    out["components"] = to_array(std::move(component_schmid));
    out["components_taylor"] = to_array(std::move(component_taylor));
    out["random_per_slip_system"] = to_array(averages.slip_system);
    out["random_mean"] = averages.mean;
    out["random_mean_taylor"] = averages.mean_taylor;
    return out;
}

}  // namespace

void bind_schmid(py::module_& m) {
    m.def("_schmid", &schmid_call, py::arg("material"), py::arg("texture"), py::arg("hkl"), py::arg("grid_step"),
          py::arg("slip_systems"), py::arg("threads"), py::arg("pf_path"), py::arg("slip_path"));
}

}  // namespace qorv::python
