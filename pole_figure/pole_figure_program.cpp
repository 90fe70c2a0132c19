/*
 * Runs the pole-figure tool. It reads and checks its own options before any input file, then reads
 * the project inputs and builds one request per reflection: the project file's, or each one given
 * by --reflections. For each request it builds a model, computes the grid and writes the cut
 * files, plus contour and export files when asked. It then plots either the single classic figure
 * or side-by-side panels, fills the run summary and, with --ipf, computes an inverse pole figure.
 * The component normalisation is computed once and shared by every reflection's model and by the
 * inverse pole figure.
 */
#include "pole_figure_program.hpp"

#include <algorithm>
#include <iostream>
#include <vector>

#include "frame.hpp"
#include "inputs.hpp"
#include "intensity.hpp"
#include "inverse_pole_figure.hpp"
#include "limits.hpp"
#include "orientation.hpp"
#include "params.hpp"
#include "pole_contours.hpp"
#include "pole_figure.hpp"
#include "pole_figure_export.hpp"
#include "pole_panels.hpp"
#include "pole_projection.hpp"
#include "reflections.hpp"
#include "result_file.hpp"
#include "summary.hpp"
#include "texture.hpp"

namespace qorv {

// Built on the first call and returned by reference afterwards. The trailing table pairs each
// option name the tool accepts with its help text.
const ToolInfo& pole_figure_tool() {
    static const ToolInfo tool = {
        "qorv_pole_figure", "Version 1.0.", "\n qorv_pole_figure software - for plotting pole figure.",
        "\nReads from the project folder: qorv_pole_figure_data.dat, qorv_experimental_data.dat,\n"
        "qorv_texture_data.dat; and Materials_Data/qorv_crystal_data.dat.\n"
        "Writes PF_<hkl>_x0_intersection.dat and PF_<hkl>_y0_intersection.dat into the project\n"
        "folder (and PF_<hkl>.png or .svg with --plot=png or svg); pole_dat_<hkl>.dat, circle.dat\n"
        "and script-pole.txt live in the working directory while gnuplot runs (not with\n"
        "--plot=none). With --export, PF_<hkl>.epf and/or PF_<hkl>.txt into the project folder;\n"
        "with --contours, PF_<hkl>_contours.dat; with --reflections, the image PF_<hkl>_<hkl>...;\n"
        "with --ipf, IPF_<dir>.dat (and IPF_<dir>.png or .svg; script-ipf.txt while gnuplot runs).\n",
        true,
        {{"export", "  --export=epf,txt                 also write the pole figure as PF_<hkl>.epf (popLA)\n"
                    "                                   and/or PF_<hkl>.txt (alpha beta m.r.d.) for other\n"
                    "                                   texture programs"},
         {"projection", "  --projection=stereographic|equal-area\n"
                        "                                   the projection of the grid, the cuts and the plot\n"
                        "                                   (default stereographic)"},
         {"contours", "  --contours=auto|L1,L2,...        contour lines at these m.r.d. levels (auto: 1, 2, 4,\n"
                      "                                   ... up to the maximum) over the plot, and in\n"
                      "                                   PF_<hkl>_contours.dat"},
         {"reflections", "  --reflections=111,200,220        these reflections in place of the project file's,\n"
                         "                                   side by side on one colour scale (at most 8)"},
         {"ipf", "  --ipf=ND|RD|TD|x,y,z             also the inverse pole figure of that sample direction\n"
                 "                                   over the standard triangle"}}};
    return tool;
}

namespace {

// The program's own options, each checked before any file is read.
struct PoleFigureOptions {
    PoleFigureExports exports;
    Projection projection = Projection::Stereographic;
    bool contours = false;
    // Meaningful only when `contours` is true.
    ContourRequest contour_request;
    std::vector<std::string> reflections;  // in place of the project file's; empty: the file's
    bool ipf = false;
    // Meaningful only when `ipf` is true.
    SampleAxis ipf_axis;

    // The plot the program has always drawn: one reflection of the project file,
    // stereographic, without contours.
    bool classic_plot() const { return projection == Projection::Stereographic && !contours && reflections.empty(); }
};

// Each option is looked up by name, and one that is absent keeps its default. A bad --export value
// throws a usage error here, before any input is read.
PoleFigureOptions read_options(const RunContext& context) {
    PoleFigureOptions o;
    // Points into context.options, so the pointer stays valid while the context lives; nullptr
    // means the option was not given.
    auto given = [&](const char* name) -> const std::string* {
        const auto found = context.options.find(name);
        return found == context.options.end() ? nullptr : &found->second;
    };
    if (const std::string* value = given("export")) o.exports = parse_export_option(*value);
    if (const std::string* value = given("projection")) o.projection = parse_projection_option(*value);
    if (const std::string* value = given("contours")) {
        // Giving --contours with any value turns contours on; the parsed request decides which
        // levels are drawn.
        o.contours = true;
        o.contour_request = parse_contours_option(*value);
    }
    if (const std::string* value = given("reflections")) o.reflections = parse_reflections_option(*value);
    if (const std::string* value = given("ipf")) {
        o.ipf = true;
        o.ipf_axis = parse_ipf_option(*value);
    }
    return o;
}

// Writes a result file completely or stops (status 1) naming it.
void write_result(const std::string& path, const std::string& text) {
    const std::string problem = write_file_completely(path, text);
    if (!problem.empty()) fatal_stop(problem + "\n EXIT\n\n", status::failed);
}

// The inverse pole figure's fan: the grid's intervals, at most this many.
constexpr int kMaxIpfResolution = 500;

}  // namespace

int run_pole_figure(const std::string& folder, RunContext& context) {
    const DefaultFormat fresh(std::cout);
    std::ostream& out = std::cout;
    const PoleFigureOptions options = read_options(context);

    // Read only after all options have been checked.
    const PoleFigureInputs in = read_pole_figure_inputs(folder, out);
    const PoleFigureParameters& pf = in.pf;
    // The project file's reflection, or those of --reflections in its place.
    std::vector<ReflectionRequest> requests;
    // Runs max(count, 1) times: once with the project file's own indices when --reflections is
    // absent, otherwise once per listed reflection.
    for (std::size_t i = 0; i < std::max<std::size_t>(options.reflections.size(), 1); ++i) {
        PoleFigureParameters one = pf;
        if (!options.reflections.empty()) {
            const std::string& text = options.reflections[i];
            // Splits each --reflections item into its first three characters, one index each:
            // "220" gives h = "2", k = "2", l = "0".
            one.h = text.substr(0, 1);
            one.k = text.substr(1, 1);
            one.l = text.substr(2, 1);
        }
        requests.push_back(request_reflection(one, in.crystal, out));
        // Checked as each request is made, so a reflection without multiplicity stops the run
        // before any grid is computed.
        stop_without_multiplicity(requests.back().hkl, in.crystal.crystal, requests.back().reflection.multiplicity);
    }
    // One interval puts no node inside the circle: nothing would be drawn.
    check_range(in.pf_path, "resolution", pf.resolution, 2, limits::max_resolution, "grid intervals per axis");
    // Filled in request order, so normals[i] belongs to requests[i] when the models are built
    // below.
    std::vector<ComponentNormals> normals;
    for (const ReflectionRequest& request : requests) {
        const ParsedReflection& r = request.reflection;
        const PlaneList planes = equivalent_planes(request.system, r.h, r.k, r.l, r.multiplicity);
        normals.push_back(
            list_pole_figure_normals(out, request.system, planes, in.table, in.crystal.lat_a, in.crystal.lat_c));
    }
    // Depends only on the texture table, not on the reflection, so one vector serves all models
    // and the inverse pole figure.
    const std::vector<double> norm = normalize_components(in.table, out, nullptr, context.threads);
    out << "\n";

    std::vector<PanelFigure> figures;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const std::string& hkl = requests[i].hkl;
        const ParsedReflection& r = requests[i].reflection;
        out << "\n\n Calculating Pole Figure. Please wait...";
        PanelFigure figure;
        figure.hkl = hkl;
        figure.model = make_pole_figure_model(r.multiplicity, normals[i], in.table, norm);
        const PoleFigureModel& model = figure.model;
        // Every reflection uses the project file's resolution and clipping maximum, so the panels
        // share one grid size.
        figure.result = compute_pole_figure(model, pf.resolution, pf.maximum, options.projection, context.threads);
        // Cut files are written for every reflection, whatever the plot mode.
        write_pole_figure_cuts(figure.result, hkl, folder);
        if (options.contours) {
            // With automatic levels, each figure's levels follow its own unclipped-inside-circle
            // maximum, so two reflections can get different levels.
            const std::vector<double> levels = contour_levels(options.contour_request, figure.result.max);
            const std::vector<ContourLine> lines = pole_figure_contours(figure.result, levels);
            // The path and blocks are kept in the figure so the panel plot can draw the lines.
            figure.contour_file = join_path(folder, "PF_" + hkl + "_contours.dat");
            figure.contours = contour_blocks(lines);
            write_result(figure.contour_file, contour_table_text(lines, levels, hkl, options.projection));
            out << "\n\n Contour lines: " << figure.contour_file;
        }
        if (options.exports.any()) {
            // The exported rings come from the model, not from the clipped grid, so pf.maximum
            // does not limit the exported values.
            const std::string title = in.exp.material + " " + in.crystal.crystal + " (" + hkl +
                                      ") pole figure, m.r.d. x 100, qorv_pole_figure";
            for (const std::string& path : write_pole_figure_exports(options.exports,
                                                                     export_rings(model, context.threads), title,
                                                                     r.h, r.k, r.l, hkl, folder))
                out << "\n\n Exported: " << path;
        }
        // `model` refers into `figure`, so the figure is moved only after its last use.
        figures.push_back(std::move(figure));
    }
    // The classic plot is chosen only for the project file's single reflection, stereographic,
    // without contours; --export and --ipf do not affect the choice. figures.front() exists
    // because the loop above runs at least once.
    if (options.classic_plot()) {
        plot_pole_figure(figures.front().result, figures.front().hkl, folder, context);
    } else {
        // The base name joins all reflections, e.g. "PF_111_200" for 111 and 200.
        std::string name = "PF";
        for (const PanelFigure& figure : figures) name += "_" + figure.hkl;
        plot_pole_panels(figures, options.projection, join_path(folder, name), context);
    }

    // The summary is filled only when the run asked for one.
    if (context.summary) {
        RunSummary& summary = *context.summary;
        const ParsedReflection& first = requests.front().reflection;
        // The inputs record only the first request's indices and multiplicity, even when several
        // reflections were plotted.
        summary.inputs = Json{{"experimental", experimental_json(in.exp)},
                              {"crystal", crystal_json(in.crystal)},
                              {"texture", texture_json(in.table)},
                              {"pole_figure",
                               {{"hkl", requests.front().hkl},
                                {"multiplicity", first.multiplicity},
                                {"resolution", pf.resolution},
                                {"maximum", number_json(pf.maximum)},
                                {"projection", options.projection == Projection::EqualArea ? "equal-area"
                                                                                           : "stereographic"}}}};
        Json each = Json::array();
        for (const PanelFigure& figure : figures)
            each.push_back(Json{{"hkl", figure.hkl},
                                {"min", number_json(figure.result.min)},
                                {"max", number_json(figure.result.max)},
                                {"cut_files",
                                 {join_path(folder, "PF_" + figure.hkl + "_x0_intersection.dat"),
                                  join_path(folder, "PF_" + figure.hkl + "_y0_intersection.dat")}}});
        // The top-level min, max and cut_files repeat the first figure's values, and pole_figures
        // lists every figure. each[0] exists because there is at least one figure.
        summary.results = Json{{"min", each[0]["min"]}, {"max", each[0]["max"]}, {"cut_files", each[0]["cut_files"]},
                               {"pole_figures", each}};
    }

    if (options.ipf) {
        const SampleAxis& axis = options.ipf_axis;
        out << "\n\n Calculating Inverse Pole Figure (" << axis.name << "). Please wait...";
        // The crystal system is taken from the first request, so the inverse pole figure does not
        // change with --reflections.
        const CrystalSystem system = requests.front().system;
        const InversePoleFigureModel model = make_inverse_pole_figure_model(system, in.table, norm);
        const StandardTriangle triangle = standard_triangle(system);
        // The fan's resolution is capped: resolution 2000 gives 500, while 300 stays 300.
        const InversePoleFigureResult ipf =
            compute_inverse_pole_figure(model, triangle, axis.direction, std::min(pf.resolution, kMaxIpfResolution),
                                        options.projection, context.threads);
        const std::string table = join_path(folder, "IPF_" + axis.name + ".dat");
        write_result(table, inverse_pole_figure_text(ipf, axis, triangle, options.projection));
        out << "\n\n Inverse pole figure: " << table;
        plot_inverse_pole_figure(table, ipf, axis, triangle, options.projection, join_path(folder, "IPF_" + axis.name),
                                 context);
    }
    // Reached only on success; input, option and write failures stop the run earlier.
    return status::ok;
}

}  // namespace qorv
