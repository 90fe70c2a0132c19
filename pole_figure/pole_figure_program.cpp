#include "pole_figure_program.hpp"

#include <iostream>

#include "frame.hpp"
#include "inputs.hpp"
#include "intensity.hpp"
#include "limits.hpp"
#include "orientation.hpp"
#include "params.hpp"
#include "pole_figure.hpp"
#include "reflections.hpp"
#include "texture.hpp"

namespace qorv {

const ToolInfo& pole_figure_tool() {
    static const ToolInfo tool = {
        "qorv_pole_figure", "Version 1.0.", "\n qorv_pole_figure software - for plotting pole figure.",
        "\nReads from the project folder: qorv_pole_figure_data.dat, qorv_experimental_data.dat,\n"
        "qorv_texture_data.dat; and Materials_Data/qorv_crystal_data.dat.\n"
        "Writes PF_<hkl>_x0_intersection.dat and PF_<hkl>_y0_intersection.dat into the project\n"
        "folder (and PF_<hkl>.png or .svg with --plot=png or svg); pole_dat_<hkl>.dat, circle.dat\n"
        "and script-pole.txt live in the working directory while gnuplot runs (not with\n"
        "--plot=none).\n"};
    return tool;
}

int run_pole_figure(const std::string& folder, RunContext& context) {
    const DefaultFormat fresh(std::cout);
    std::ostream& out = std::cout;

    const PoleFigureInputs in = read_pole_figure_inputs(folder, out);
    const PoleFigureData& pf = in.pf;
    const CrystalData& crystal = in.crystal;
    const TextureTable& table = in.table;

    const ReflectionRequest request = request_reflection(pf, crystal, out);
    const std::string& hkl = request.hkl;
    const ParsedReflection& r = request.reflection;
    const CrystalSystem system = request.system;
    stop_without_multiplicity(hkl, crystal.crystal, r.multiplicity);
    // One interval puts no node inside the circle: nothing would be drawn.
    check_range(in.pf_path, "resolution", pf.resolution, 2, limits::max_resolution, "grid intervals per axis");
    const PlaneList planes = equivalent_planes(system, r.h, r.k, r.l, r.multiplicity);

    const ComponentNormals normals =
        list_pole_figure_normals(out, system, planes, table, crystal.lat_a, crystal.lat_c);
    const std::vector<double> norm = normalize_components(table, out, nullptr, context.threads);
    out << "\n";

    out << "\n\n Calculating Pole Figure. Please wait...";
    const PoleFigureModel model = make_pole_figure_model(r.multiplicity, normals, table, norm);
    const PoleFigureResult result = compute_pole_figure(model, pf.resolution, pf.maximum, context.threads);
    write_pole_figure_cuts(result, hkl, folder);
    plot_pole_figure(result, hkl, folder, context);
    return status::ok;
}

}  // namespace qorv
