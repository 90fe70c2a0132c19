#include "pole_figure_program.hpp"

#include <iostream>

#include "frame.hpp"
#include "inputs.hpp"
#include "intensity.hpp"
#include "limits.hpp"
#include "orientation.hpp"
#include "params.hpp"
#include "pole_figure.hpp"
#include "pole_figure_export.hpp"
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
        "--plot=none). With --export, PF_<hkl>.epf and/or PF_<hkl>.txt into the project folder.\n",
        true,
        {{"export", "  --export=epf,txt                 also write the pole figure as PF_<hkl>.epf (popLA)\n"
                    "                                   and/or PF_<hkl>.txt (alpha beta m.r.d.) for other\n"
                    "                                   texture programs"}}};
    return tool;
}

int run_pole_figure(const std::string& folder, RunContext& context) {
    const DefaultFormat fresh(std::cout);
    std::ostream& out = std::cout;
    const auto export_option = context.options.find("export");
    const PoleFigureExports exports =
        export_option == context.options.end() ? PoleFigureExports{} : parse_export_option(export_option->second);

    const PoleFigureRequest start = read_pole_figure_request(folder, out);
    const PoleFigureParameters& pf = start.in.pf;
    const std::string& hkl = start.request.hkl;
    const ParsedReflection& r = start.request.reflection;
    stop_without_multiplicity(hkl, start.in.crystal.crystal, r.multiplicity);
    // One interval puts no node inside the circle: nothing would be drawn.
    check_range(start.in.pf_path, "resolution", pf.resolution, 2, limits::max_resolution, "grid intervals per axis");
    const PlaneList planes = equivalent_planes(start.request.system, r.h, r.k, r.l, r.multiplicity);

    const ComponentPoles poles =
        list_component_poles(out, start.request.system, planes, start.in.table, start.in.crystal, context.threads);
    out << "\n";

    out << "\n\n Calculating Pole Figure. Please wait...";
    const PoleFigureModel model = make_pole_figure_model(r.multiplicity, poles.normals, start.in.table, poles.norm);
    const PoleFigureResult result = compute_pole_figure(model, pf.resolution, pf.maximum, context.threads);
    write_pole_figure_cuts(result, hkl, folder);
    if (exports.any()) {
        const std::string title = start.in.exp.material + " " + start.in.crystal.crystal + " (" + hkl +
                                  ") pole figure, m.r.d. x 100, qorv_pole_figure";
        for (const std::string& path : write_pole_figure_exports(exports, export_rings(model, context.threads), title,
                                                                 r.h, r.k, r.l, hkl, folder))
            out << "\n\n Exported: " << path;
    }
    plot_pole_figure(result, hkl, folder, context);
    return status::ok;
}

}  // namespace qorv
