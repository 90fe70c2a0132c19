// The pole figure of one reflection in either projection, the inverse pole figure of a
// sample direction, and the readers of measured pole figures.
#include <algorithm>
#include <sstream>

#include "bindings.hpp"
#include "inputs.hpp"
#include "intensity.hpp"
#include "inverse_pole_figure.hpp"
#include "limits.hpp"
#include "orientation.hpp"
#include "pole_figure.hpp"
#include "pole_projection.hpp"
#include "reflections.hpp"

namespace qorv::python {

namespace {

// The reflection of the pole-figure data file's three one-digit texts.
PoleFigureParameters reflection_texts(const std::string& hkl, int resolution, double maximum) {
    // h takes the first character, k the second, and l everything after. For example, "113" gives
    // "1", "1", "3", and "2" gives "2", "", "". An empty hkl gives three empty texts.
    PoleFigureParameters pf;
    pf.h = hkl.substr(0, 1);
    pf.k = hkl.size() > 1 ? hkl.substr(1, 1) : "";
    pf.l = hkl.size() > 2 ? hkl.substr(2) : "";
    pf.resolution = resolution;
    pf.maximum = maximum;
    return pf;
}

// Flattens the cut into an n × 2 array, where each row is one (coordinate, value) pair.
py::array_t<double> cut_array(const std::vector<CutPoint>& cut) {
    std::vector<double> rows;
    rows.reserve(cut.size() * 2);
    for (const CutPoint& p : cut) {
        rows.push_back(p.coordinate);
        rows.push_back(p.value);
    }
    return to_array_2d(std::move(rows), cut.size(), 2);
}

// Projection and thread parsing happen while the GIL is held, and the rest runs without it. The
// reflection is parsed and must have a multiplicity, and the resolution must lie between 2 and
// limits::max_resolution. Its equivalent planes then give the normals, the per-component
// normalization and the model that compute_pole_figure evaluates. The projection text is returned
// exactly as it was passed.
py::dict pole_figure_call(Material material, Texture texture, const std::string& hkl, int resolution,
                          double maximum, const std::string& projection, const py::object& threads_arg,
                          const std::string& pf_path) {
    const int threads = thread_argument(threads_arg);
    const Projection chosen = parse_projection_option(projection);
    const CrystalData crystal = material.crystal;
    const TextureTable table = texture.table;
    const PoleFigureParameters pf = reflection_texts(hkl, resolution, maximum);
    PoleFigureResult result;
    ReflectionRequest request;
    {
        py::gil_scoped_release release;
        // Collects request_reflection's text output, which this call does not return.
        std::ostringstream out;
        request = request_reflection(pf, crystal, out);
        stop_without_multiplicity(request.hkl, crystal.crystal, request.reflection.multiplicity);
        check_range(pf_path, "resolution", pf.resolution, 2, limits::max_resolution, "grid intervals per axis");
        const ParsedReflection& r = request.reflection;
        const PlaneList planes = equivalent_planes(request.system, r.h, r.k, r.l, r.multiplicity);
        const PoleFigureNormals normals = pole_figure_normals(request.system, planes, table, crystal.lat_a, crystal.lat_c);
        const std::vector<double> norm = component_normalization(table, threads).norm;
        const PoleFigureModel model = make_pole_figure_model(r.multiplicity, normals.texture, table, norm);
        result = compute_pole_figure(model, pf.resolution, pf.maximum, chosen, threads);
    }
    // The grid has resolution + 1 points per axis. For example, resolution 100 gives 101
    // coordinates and a 101 × 101 grid.
    const std::size_t side = static_cast<std::size_t>(result.resolution) + 1;
    std::vector<double> coordinates(side);
    for (std::size_t j = 0; j < side; ++j) coordinates[j] = grid_coordinate(static_cast<int>(j), result.resolution);
    py::dict d;
    d["hkl"] = request.hkl;
    d["multiplicity"] = request.reflection.multiplicity;
    d["resolution"] = result.resolution;
    d["maximum"] = result.maximum;
    d["projection"] = projection;
    d["min"] = result.min;
    d["max"] = result.max;
    d["x0_cut"] = cut_array(result.cut_x0);
    d["y0_cut"] = cut_array(result.cut_y0);
    d["coordinates"] = to_array(std::move(coordinates));
    d["grid"] = to_array_2d(std::move(result.values), side, side);
    return d;
}

// The inverse pole figure's fan: the grid's intervals, at most this many (as the
// pole-figure program draws it).
constexpr int kMaxIpfResolution = 500;

// The resolution is checked against limits::max_resolution and then capped at kMaxIpfResolution,
// so side must come from result.resolution. For example, a request of 800, if accepted, gives a
// 501 × 501 grid. Unlike pole_figure_call, the projection is returned under its parsed name.
py::dict inverse_pole_figure_call(Material material, Texture texture, const std::string& direction, int resolution,
                                  const std::string& projection, const py::object& threads_arg,
                                  const std::string& pf_path) {
    const int threads = thread_argument(threads_arg);
    const Projection chosen = parse_projection_option(projection);
    const SampleAxis axis = parse_ipf_option(direction);
    const TextureTable& table = texture.table;
    const CrystalSystem system = crystal_system(material.crystal.crystal);
    InversePoleFigureResult result;
    StandardTriangle triangle;
    std::vector<DiscPoint> outline;
    {
        py::gil_scoped_release release;
        check_range(pf_path, "resolution", resolution, 2, limits::max_resolution, "grid intervals per axis");
        if (system == CrystalSystem::Unknown)
            throw Error("\n Wrong crystal system '" + material.crystal.crystal + "': neither cubic nor hexagonal. Exit\n",
                        status::bad_geometry);
        const std::vector<double> norm = component_normalization(table, threads).norm;
        const InversePoleFigureModel model = make_inverse_pole_figure_model(system, table, norm);
        triangle = standard_triangle(system);
        result = compute_inverse_pole_figure(model, triangle, axis.direction, std::min(resolution, kMaxIpfResolution),
                                             chosen, threads);
        outline = triangle_outline(triangle, chosen, 90);
    }
    const std::size_t side = static_cast<std::size_t>(result.resolution) + 1;
    std::vector<double> directions, points, corners, edge;
    // Flattens each direction into x, y, z and each point into x, y. This relies on points holding
    // as many entries as directions, so the reshapes below give side × side × 3 and side × side ×
    // 2.
    for (std::size_t n = 0; n < result.directions.size(); ++n) {
        directions.insert(directions.end(), {result.directions[n].x, result.directions[n].y, result.directions[n].z});
        points.insert(points.end(), {result.points[n].x, result.points[n].y});
    }
    // The corners are taken as a 3 × 3 array, one row per triangle corner.
    for (const Vec3& c : triangle.corner) corners.insert(corners.end(), {c.x, c.y, c.z});
    for (const DiscPoint& q : outline) edge.insert(edge.end(), {q.x, q.y});
    const std::size_t outline_points = outline.size();
    py::dict d;
    d["direction"] = axis.name;
    d["sample"] = py::make_tuple(axis.direction.x, axis.direction.y, axis.direction.z);
    d["projection"] = std::string(projection_name(chosen));
    d["resolution"] = result.resolution;
    d["min"] = result.min;
    d["max"] = result.max;
    d["values"] = to_array_2d(std::move(result.values), side, side);
    py::array_t<double> dirs = to_array(std::move(directions));
    d["directions"] = dirs.reshape({static_cast<py::ssize_t>(side), static_cast<py::ssize_t>(side), py::ssize_t(3)});
    py::array_t<double> pts = to_array(std::move(points));
    d["points"] = pts.reshape({static_cast<py::ssize_t>(side), static_cast<py::ssize_t>(side), py::ssize_t(2)});
    d["corners"] = to_array_2d(std::move(corners), 3, 3);
    d["labels"] = std::vector<std::string>(triangle.label.begin(), triangle.label.end());
    d["outline"] = to_array_2d(std::move(edge), outline_points, 2);
    return d;
}

// The file is read without the GIL, and each figure is moved into its Python object. The text the
// reader writes to its stream is not returned.
py::list read_pole_figures_call(const std::string& path) {
    std::vector<formats::PoleFigureData> figures;
    std::string warnings;
    {
        py::gil_scoped_release release;
        std::ostringstream out;
        figures = formats::read_pole_figure_file(path, out);
        warnings = out.str();
    }
    py::list list;
    for (formats::PoleFigureData& f : figures) list.append(py::cast(std::move(f)));
    return list;
}

}  // namespace

// Registers the three pole-figure calls under their keyword names, in the argument order of their
// C++ functions.
void bind_pole_figure(py::module_& m) {
    m.def("_pole_figure", &pole_figure_call, py::arg("material"), py::arg("texture"), py::arg("hkl"),
          py::arg("resolution"), py::arg("maximum"), py::arg("projection"), py::arg("threads"), py::arg("pf_path"));
    m.def("_inverse_pole_figure", &inverse_pole_figure_call, py::arg("material"), py::arg("texture"),
          py::arg("direction"), py::arg("resolution"), py::arg("projection"), py::arg("threads"),
          py::arg("pf_path"));
    m.def("_read_pole_figures", &read_pole_figures_call, py::arg("path"));
}

}  // namespace qorv::python
