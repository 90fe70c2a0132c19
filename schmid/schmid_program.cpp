/*
 * Runs the Schmid tool: it reads the pole figure request and lists the component poles to get each
 * component's normalization constant. It then creates the two result files. When Slip-systems.dat
 * is present, it reads the load direction and slip systems and expands their families. It then
 * finds the Schmid factors in each component's preferred orientation, and walks the orientation
 * grid for the random and texture-weighted averages. Results go to the console,
 * Schmid-results.dat, Schmid-report.dat and, when a summary is requested, its JSON inputs and
 * results.
 */
#include "schmid_program.hpp"

#include <fstream>
#include <iostream>

#include "frame.hpp"
#include "inputs.hpp"
#include "intensity.hpp"
#include "orientation.hpp"
#include "params.hpp"
#include "reflections.hpp"
#include "schmid_factors.hpp"
#include "schmid_grid.hpp"
#include "slip_systems.hpp"
#include "summary.hpp"
#include "texture.hpp"

namespace qorv {

// Built once, on the first call, and returned by reference, so every caller sees the same object.
const ToolInfo& schmid_tool() {
    static const ToolInfo tool = {
        "qorv_schmid", "Version 1.0.", "\n qorv_schmid software - for plotting pole figure.",
        "\nReads from the project folder: qorv_pole_figure_data.dat (its grid_step is the step of\n"
        "the orientation grid), qorv_experimental_data.dat, qorv_texture_data.dat and, when present,\n"
        "Slip-systems.dat (load direction and slip systems); and Materials_Data/qorv_crystal_data.dat.\n"
        "Writes Schmid-results.dat and Schmid-report.dat into the project folder. Draws no plot.\n",
        false};
    return tool;
}

int run_schmid(const std::string& folder, RunContext& context) {
    const DefaultFormat fresh(std::cout);
    std::ostream& out = std::cout;

    const PoleFigureRequest start = read_pole_figure_request(folder, out);
    const PoleFigureInputs& in = start.in;
    const CrystalData& crystal = in.crystal;
    const TextureTable& table = in.table;
    const CrystalSystem system = start.request.system;
    const PlaneList planes = equivalent_triples(system, start.request.reflection);
    if (context.summary)
        context.summary->inputs = Json{{"experimental", experimental_json(in.exp)},
                                       {"crystal", crystal_json(crystal)},
                                       {"texture", texture_json(table)},
                                       {"grid_step_deg", number_json(in.pf.grid_step)}};
    // One constant per texture component, indexed by component number; make_grid_model uses them
    // to scale the weights w_b and w_n.
    const std::vector<double> norm =
        list_component_poles(out, system, planes, table, crystal, context.threads).norm;
    out << "\n\n Calculating Pole Figure. Please wait...";

    const std::string slip_path = join_path(folder, "Slip-systems.dat");
    const std::string results_path = join_path(folder, "Schmid-results.dat");
    const std::string report_path = join_path(folder, "Schmid-report.dat");
    // Both files are created before Slip-systems.dat is looked for. A run without it still leaves
    // them in the folder, with nothing written to them here.
    std::ofstream results = create_result_file(results_path);
    std::ofstream report = create_result_file(report_path);

    if (detect_slip_systems_file(slip_path, out)) {
        // The step is checked first, so the orientation estimate passed to check_slip_system_count
        // comes from a step that gives a bounded grid. Either check ends the run with status 1
        // before any slip system is read.
        check_grid_step(in.pf_path, in.pf.grid_step, system);
        out << "\n\n Schmid factors calculations:\n";
        const SlipFileHeader header = read_load_direction(slip_path, out);
        check_slip_system_count(slip_path, header.slip_count, grid_orientation_estimate(system, in.pf.grid_step), component_count(table));
        const Vec3 load = process_load_direction(out, header.load, header.slip_count);

        const std::vector<SlipSystemText> texts = read_slip_systems(slip_path, header.slip_count);
        list_slip_systems(out, texts);
        out << "\n Calculating multiplicity:\n";
        std::vector<SlipSystem> systems =
            parse_slip_families(crystal.crystal, texts, [&](const SlipSystem& s) { write_slip_multiplicity(out, s); });
        out << "\n\n\n calculating hkl permutations...\n";
        expand_slip_families(system, systems);
        out << " done\n\n";
        // This count needs the equivalent directions and plane normals, so it can only be checked
        // after expand_slip_families has produced them.
        check_slip_vector_count(slip_path, systems, component_count(table));
        list_pair_count(out, systems);
        build_unit_vectors(out, system, crystal.lat_a, crystal.lat_c, systems);
        // The expanded slip systems turned into each component's preferred orientation. They feed
        // the real-pair listing, the preferred Schmid factors and the b_pref and n_pref vectors of
        // the grid model.
        const std::vector<OrientedSlipSystems> preferred = rotate_into_components(systems, table);
        list_real_pairs(out, report, system, systems, real_pair_frame(systems, preferred));

        const PreferredSchmidFactors factors = preferred_schmid_factors(systems, preferred, load);
        write_preferred_pairs(report, system, systems, factors);
        write_preferred_maxima(out, results, systems, factors);

        out << "\n\n Schmid calculations in random and major texture components:\n";
        const SchmidGridModel model = make_grid_model(systems, preferred, table, norm, load);
        // The grid's table goes to the report and its progress lines to the console. The sums that
        // come back are reduced to the random, per-slip-system and per-component averages.
        const SchmidAverages averages =
            schmid_averages(run_orientation_grid(out, report, model, orientation_grid(system, in.pf.grid_step), context.threads));
        write_texture_averages(out, results, averages);
        write_random_averages(out, results, systems, averages);
        if (context.summary) {
            Json maxima = Json::array();
            // Components are numbered from 1, so index 0 is skipped. A slip system appears only
            // where a maximum was found for that component.
            for (std::size_t T = 1; T < factors.maxima.size(); ++T)
                for (std::size_t k = 0; k < systems.size(); ++k)
                    if (factors.maxima[T][k].found)
                        maxima.push_back(Json{{"component", T},
                                              {"slip_system", systems[k].text.name},
                                              {"max_schmid", number_json(factors.maxima[T][k].max)}});
            Json components = Json::array();
            for (std::size_t T = 1; T < averages.texture.size(); ++T)
                components.push_back(Json{{"component", T},
                                          {"schmid", number_json(averages.texture[T])},
                                          {"taylor", number_json(averages.texture_taylor[T])}});
            Json random_systems = Json::array();
            for (std::size_t k = 0; k < systems.size(); ++k)
                random_systems.push_back(
                    Json{{"slip_system", systems[k].text.name}, {"schmid", number_json(averages.slip_system[k])}});
            Json listed = Json::array();
            // The slip systems as read from the file, before family expansion, so the listing
            // matches Slip-systems.dat rather than the expanded set.
            for (const SlipSystemText& t : texts)
                listed.push_back(Json{{"direction", t.direction}, {"plane", t.plane}, {"name", t.name}});
            context.summary->inputs["load_direction"] = {load.x, load.y, load.z};
            context.summary->inputs["slip_systems"] = listed;
            context.summary->results =
                Json{{"preferred_maxima", maxima},
                     {"random", {{"schmid", number_json(averages.random)}, {"taylor", number_json(averages.random_taylor)}}},
                     {"components", components},
                     {"random_per_slip_system", random_systems},
                     {"random_mean", {{"schmid", number_json(averages.mean)}, {"taylor", number_json(averages.mean_taylor)}}}};
        }
        out << "\n\n end of Taylor calculations.";
    }

    // Reached with or without slip systems; both result files are closed here and the run ends
    // with status ok.
    out << "\n\n Ending the Program.\n";
    close_result_file(results, results_path);
    close_result_file(report, report_path);
    wait_for_enter(context);
    return status::ok;
}

}  // namespace qorv
