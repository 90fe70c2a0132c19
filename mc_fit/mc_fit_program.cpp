/*
 * Runs the strip fit from start to end. It reads the experiment, crystal, texture and fit inputs
 * of the project folder, and derives the reflection geometry, scattering factors, structure
 * factors and plane normals. It builds the WSSR model from these and the measured files and hands
 * it to run_program_fit. Each read supplies a count or table that a later step needs: P from the
 * hkl file sizes the reflection list and the measured files, and n from the texture table sizes
 * the flags. When the folder holds the pole-figure list, the whole chain is replaced by
 * run_pole_figure_fit.
 */
#include "mc_fit_program.hpp"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <utility>

#include "fit_chains.hpp"
#include "fit_inputs.hpp"
#include "fit_outputs.hpp"
#include "fit_setup.hpp"
#include "frame.hpp"
#include "inputs.hpp"
#include "monte_carlo.hpp"
#include "params.hpp"
#include "reflections.hpp"
#include "scattering.hpp"
#include "texture.hpp"
#include "pole_figure_fit.hpp"
#include "summary.hpp"
#include "wssr.hpp"

namespace qorv {

// Built once as a function-local static, so every caller shares one object, whose help text also
// documents the --seed and --restarts options.
const ToolInfo& mc_fit_tool() {
    static const ToolInfo tool = {
        "qorv_mc_fit", "Version 1.0.", "\n qorv_mc_fit software - for fitting the texture parameters.",
        "\nReads from the project folder: qorv_experimental_data.dat, qorv_hkl_data.dat,\n"
        "qorv_plot_data.dat, qorv_texture_data.dat, qorv_fit.dat, atomic_positions.dat (only for a\n"
        "material without scattering factors) and stop-fit.dat (polled after every step); the\n"
        "measured files named in qorv_fit.dat (paths relative to the working directory); and\n"
        "Materials_Data/qorv_crystal_data.dat and qorv_atomic_sc_f_data.dat.\n"
        "Writes into the project folder: WSSR-time.dat, fitted-intensities.dat,\n"
        "qorv_texture_data_fitted.dat, qorv_temp_fitted.dat, fit-report.txt (empty), F2_hkl.dat.\n"
        "The fit draws no plot; --plot has no effect.\n"
        "\nWhen the project folder holds qorv_pole_figures.dat (lines '<file> <h,k,l> [alpha_max]'),\n"
        "the fit compares measured pole figures instead (XRDML, popLA or LaboTex .epf, or\n"
        "alpha-beta-intensity text; qorv_hkl_data.dat, qorv_plot_data.dat and the file list of\n"
        "qorv_fit.dat are then not used) and also writes pole-figure-fit.dat (scale, background\n"
        "and RP per pole figure), and with --plot=png or svg PF_fit_<hkl>.png or .svg.\n",
        false,
        {{"seed", "  --seed=N                         seed of the random search (default 3499211612)"},
         {"restarts", "  --restarts=K                     K independent chains from seeds N, N+1, ...; the\n"
                      "                                   lowest final WSSR wins (default 1)"}}};
    return tool;
}

int run_mc_fit(const std::string& folder, RunContext& context) {
    // The error_code overload keeps exists() from throwing; a folder that cannot be queried counts
    // as having no pole-figure list, and the strip fit runs.
    std::error_code missing;
    if (std::filesystem::exists(join_path(folder, kPoleFigureListFile), missing))
        return run_pole_figure_fit(folder, context);
    const DefaultFormat fresh(std::cout);
    std::ostream& out = std::cout;
    const FitRunOptions options = fit_run_options(context);

    const std::string hkl_path = join_path(folder, "qorv_hkl_data.dat");
    const std::string plot_path = join_path(folder, "qorv_plot_data.dat");
    const std::string texture_path = join_path(folder, "qorv_texture_data.dat");
    const std::string fitted_texture_path = join_path(folder, "qorv_texture_data_fitted.dat");
    const std::string temp_fitted_path = join_path(folder, "qorv_temp_fitted.dat");
    const std::string fit_path = join_path(folder, "qorv_fit.dat");
    const std::string stop_path = join_path(folder, "stop-fit.dat");
    const std::string intensities_path = join_path(folder, "fitted-intensities.dat");
    const std::string report_path = join_path(folder, "fit-report.txt");
    const std::string F2_path = join_path(folder, "F2_hkl.dat");
    const std::string wssr_time_path = join_path(folder, "WSSR-time.dat");

    // Created and truncated up front, then closed at the end with nothing written, so
    // fit-report.txt is always left empty.
    std::ofstream report(report_path, std::ios::binary | std::ios::trunc);

    DiffractionInputs in = read_diffraction_inputs(folder, {hkl_path, plot_path, texture_path, fit_path}, out);
    const ExperimentalData& exp = in.exp;
    const CrystalData& crystal = in.crystal;
    read_plot_data(plot_path, out);

    // P, the number of fit lines in the hkl file, bounds the reflection list read here and each
    // measured file read below, and is checked against the number of measured files.
    const int P = count_fit_lines(hkl_path);
    const std::vector<Reflection> reflections =
        reflection_geometry(read_reflection_list(hkl_path, P, out), crystal.crystal, crystal.lat_a, crystal.lat_c,
                            exp.lambda, ReflectionParser::Separator);
    for (const std::string& warning : reflection_list_warnings(reflections, crystal.crystal)) out << warning;
    std::vector<double> s, f;
    // s and f are filled per reflection: s goes into the scatterer's atom factors on the next
    // line, f into the structure-factor table further down.
    interpolate_scattering_factors(in.scatterer.table, reflections, exp.lambda, s, f);
    // in.scatterer is moved from here, so it must not be used after this line.
    const Scatterer scatterer = with_atom_factors(std::move(in.scatterer), s);
    write_atom_factors(out, scatterer, reflections);

    // The texture file is read twice: once to count its components and once to fill a table of
    // that size.
    const TextureTable table = read_texture_data(texture_path, count_components(texture_path), out);
    const int n = component_count(table);
    const FitParameters start = parameters_from_table(table);

    // Needs n so that every flag row has one entry per component; the flags then
    // check_fixed_widths and the search rely on that size.
    FitSettings settings = read_fit_file(fit_path, n, out);
    check_measurement_count(fit_path, settings.files.size(), P);
    read_measured_files(settings.files, P, out);
    // Runs before any evaluation, so a non-positive FWHM that the search would never change ends
    // the run before the slow steps.
    check_fixed_widths(n, settings.flags, start);

    const std::vector<double> two_theta = bragg_angles(reflections);
    std::vector<double> phi_a, phi_b;
    // phi_a and phi_b are derived from each file's strip heights, the Bragg angles and the
    // detector distance, and are handed to the WSSR model below.
    measured_phi_limits(settings.files, two_theta, exp.det_distance, phi_a, phi_b);
    print_phi_limits(out, static_cast<int>(settings.files.size()), two_theta, phi_a, phi_b);

    const std::vector<PlaneList> planes = fit_permutations(crystal.crystal, reflections, out);
    const std::vector<std::vector<double>> F2 =
        write_structure_factor_table(F2_path, crystal.crystal, scatterer, reflections, f, planes);
    const CrystalNormals normals = fit_crystal_normals(crystal.crystal, planes, crystal.lat_a, crystal.lat_c);
    write_off_unit_normals(out, reflections, planes, n, normals);

    // The model gathers everything an evaluation needs; the size and label checks that follow run
    // on it before the first WSSR is computed.
    const WssrModel model = make_wssr_model(table, reflections, planes, normals.e, F2, settings.files, phi_a, phi_b,
                                            exp.det_distance, exp.LP_parameter);
    check_wssr_size(model, texture_path, fit_path);
    check_label_matches(model.files, model.label, hkl_path);
    // The model enters the fit only through strip_fit_objective; the trace and stop files go to
    // the run's console observer.
    const ProgramFit run =
        run_program_fit(out, FitFiles{wssr_time_path, stop_path}, n, settings.flags, settings.mc_steps, start, options,
                        context.threads, strip_fit_objective(model));

    // Only a context that asks for a summary gets one; it is filled after the fit, so its results
    // describe the finished run.
    if (context.summary) {
        Json measured = Json::array();
        for (const MeasuredFile& file : settings.files)
            measured.push_back(Json{{"file", file.name},
                                    {"strip", {number_json(file.ymin), number_json(file.ymax)}},
                                    {"sample_euler_deg", {file.orientation.alpha, file.orientation.beta,
                                                          file.orientation.gamma}}});
        Json labels = Json::array();
        for (const std::string& label : model.label) labels.push_back(label);
        context.summary->inputs = Json{{"experimental", experimental_json(exp)},
                                       {"crystal", crystal_json(crystal)},
                                       {"texture", texture_json(table)},
                                       {"reflections", labels},
                                       {"measured_files", measured},
                                       {"fit", fit_settings_json(settings.flags, settings.mc_steps, options)}};
        context.summary->results = fit_results_json(run, table);
    }
    // run.trace_complete tells the writer whether WSSR-time.dat was written in full during the
    // fit.
    write_fit_outputs(out, FitOutputFiles{wssr_time_path, intensities_path, fitted_texture_path, temp_fitted_path},
                      run.fit, run.trace_complete, model.label, static_cast<int>(settings.files.size()),
                      settings.flags, table);

    report.close();
    // The normal end; a stop request ends the search early but still reaches this line, while
    // input errors stop the run earlier.
    out << "\n\n Ending the Program.\n Press Enter to close ";
    wait_for_enter(context);
    return status::ok;
}

}  // namespace qorv
