// The pole-figure mode of qorv_mc_fit: inputs, the fit, and its tables and images.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <locale>
#include <iostream>
#include <sstream>

#include "fit_chains.hpp"
#include "fit_inputs.hpp"
#include "fit_outputs.hpp"
#include "frame.hpp"
#include "mc_fit_program.hpp"
#include "monte_carlo.hpp"
#include "params.hpp"
#include "plotter.hpp"
#include "pole_figure_fit.hpp"
#include "reflections.hpp"
#include "result_file.hpp"
#include "summary.hpp"
#include "texture.hpp"

namespace qorv {

namespace {

// "1,-1,2" -> "1-12": the reflection in a file name.
std::string file_hkl(const std::string& label) {
    // Drops every comma and keeps the signs, e.g. "1,-1,2" becomes "1-12".
    std::string text;
    for (char c : label)
        if (c != ',') text += c;
    return text;
}

// The measured and the recalculated pole figure side by side in stereographic projection,
// on one colour scale: writes PF_fit_<hkl>.dat (x, y, measured, calculated) and
// PF_fit_<hkl>.gp into the project folder and renders PF_fit_<hkl>.png or .svg.
void plot_pole_figure_fit(const FittedPoleFigure& figure, const PoleFigureMatch& match, const std::string& folder,
                          RunContext& context) {
    const std::string base = join_path(folder, "PF_fit_" + file_hkl(figure.label));
    std::ostringstream table;
    table.imbue(std::locale::classic());
    // The range spans both measured and calculated values, so the two panels share one colour
    // scale.
    double low = 1e300, high = -1e300;
    for (std::size_t i = 0; i < figure.measured.size(); ++i) {
        // Stereographic radius tan(alpha / 2), with alpha in degrees: alpha 90 gives tan(45°) = 1,
        // which lands on the unit circle drawn by the script.
        const double r = std::tan(figure.alpha[i] * kPi / 360.0);
        const double b = figure.beta[i] * kPi / 180.0;
        table << r * std::cos(b) << "\t" << r * std::sin(b) << "\t" << figure.measured[i] << "\t"
              << match.calculated[i] << "\n";
        low = std::min({low, figure.measured[i], match.calculated[i]});
        high = std::max({high, figure.measured[i], match.calculated[i]});
    }
    // All-equal values would give an empty colour range, so the range is widened by 1.
    if (!(high > low)) high = low + 1.0;
    std::ostringstream script;
    script.imbue(std::locale::classic());
    // The data path is quoted by gnuplot_string_literal, so folder names with spaces or quotes
    // still work in the script.
    const std::string data = gnuplot_string_literal(base + ".dat");
    char rp[32];
    // RP is printed with two decimals in the title.
    std::snprintf(rp, sizeof rp, "%.2f", match.rp);
    script << "set multiplot layout 1,2 title "
           << gnuplot_string_literal("Pole figure " + figure.label + ": measured and recalculated, RP = " + rp + " %")
           << "\n"
           << "set size ratio -1\nunset key\nunset border\nunset xtics\nunset ytics\n"
           << "set xrange [-1.05:1.05]\nset yrange [-1.05:1.05]\n"
           << "set cbrange [" << low << ":" << high << "]\n"
           << "set palette rgbformulae 33,13,10\n"
           << "set object 1 circle at 0,0 size 1 front fillstyle empty border lc rgb 'black'\n"
           << "set title 'measured'\n"
           << "plot " << data << " using 1:2:3 with points pt 7 ps 0.8 lc palette\n"
           << "set title 'recalculated'\n"
           << "plot " << data << " using 1:2:4 with points pt 7 ps 0.8 lc palette\n"
           << "unset multiplot\n";
    // Both files are written before gnuplot runs. A failed write stops with the failed status
    // instead of rendering from a missing or partial file.
    for (const auto& file : {std::make_pair(base + ".dat", table.str()), std::make_pair(base + ".gp", script.str())}) {
        const std::string problem = write_file_completely(file.first, file.second);
        if (!problem.empty()) fatal_stop(problem + "\n EXIT\n\n", status::failed);
    }
    run_gnuplot(context, base + ".gp", base, false, 1400, 700);
}

}  // namespace

int run_pole_figure_fit(const std::string& folder, RunContext& context) {
    const DefaultFormat fresh(std::cout);
    std::ostream& out = std::cout;
    const FitRunOptions options = fit_run_options(context);

    // The crystal data come from material_path, while every other input and output sits in the
    // project folder.
    const std::string exp_path = join_path(folder, "qorv_experimental_data.dat");
    const std::string crystal_path = material_path("qorv_crystal_data.dat");
    const std::string texture_path = join_path(folder, "qorv_texture_data.dat");
    const std::string fit_path = join_path(folder, "qorv_fit.dat");
    const std::string list_path = join_path(folder, kPoleFigureListFile);
    const FitOutputFiles files{join_path(folder, "WSSR-time.dat"), join_path(folder, "fitted-intensities.dat"),
                               join_path(folder, "qorv_texture_data_fitted.dat"),
                               join_path(folder, "qorv_temp_fitted.dat")};
    const std::string summary_path = join_path(folder, "pole-figure-fit.dat");
    const std::string report_path = join_path(folder, "fit-report.txt");
    // All five inputs are checked up front, before any of them is read.
    for (const std::string& path : {exp_path, crystal_path, texture_path, fit_path, list_path})
        check_file_exists(path);

    const ExperimentalData exp = read_experimental_data(exp_path, out);
    const CrystalData crystal = read_crystal_data(crystal_path, exp.material, out);

    // The listed pole figures, each taken from its file.
    const std::vector<PoleFigureListEntry> entries = read_pole_figure_list(list_path);
    std::vector<std::string> texts;
    for (const PoleFigureListEntry& entry : entries) texts.push_back(entry.hkl);
    // The reflections keep list order, so reflections[i] belongs to entries[i];
    // make_pole_figure_fit_model relies on this.
    const std::vector<Reflection> reflections = reflection_geometry(
        texts, crystal.crystal, crystal.lat_a, crystal.lat_c, exp.lambda, ReflectionParser::Separator);
    const CrystalSystem system = crystal_system(crystal.crystal);
    // An unknown crystal system stops with the bad-geometry status before any pole-figure file is
    // read.
    if (system == CrystalSystem::Unknown) fatal_stop("\n Wrong crystal system. Exit\n", status::bad_geometry);
    out << "\n\n Measured pole figures (" << kPoleFigureListFile << "):";
    std::vector<formats::PoleFigureData> measured;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string path = listed_file_path(folder, entries[i].file);
        // Each file is read whole and then the listed reflection is chosen from it. measured keeps
        // list order, like reflections.
        const std::vector<formats::PoleFigureData> figures = formats::read_pole_figure_file(path, out);
        const Reflection& r = reflections[i];
        measured.push_back(select_pole_figure(figures, system, r.h, r.k, r.l, path));
        // The printed count covers every point of the chosen figure, before the alpha_max cut made
        // in make_pole_figure_fit_model.
        out << "\n " << entries[i].hkl << "\t" << path << "\t" << measured.back().intensity.size()
            << " points, alpha up to " << entries[i].alpha_max;
    }
    out << "\n";

    const TextureTable table = read_texture_data(texture_path, count_components(texture_path), out);
    const int n = component_count(table);
    const FitParameters start = parameters_from_table(table);
    check_fiber_axes(table);
    // The fit file is read for n components, so it depends on the texture table read just before.
    const FitSettings settings = read_fit_file(fit_path, n, out);
    check_fixed_widths(n, settings.flags, start);

    // The model is built once and stays fixed; the objective evaluates it for each parameter set
    // tried by the fit.
    const PoleFigureFitModel model = make_pole_figure_fit_model(table, crystal, reflections, entries, measured);
    const ProgramFit run = run_program_fit(
        out, FitFiles{files.wssr_time, join_path(folder, "stop-fit.dat")}, n, settings.flags, settings.mc_steps, start,
        options, context.threads, pole_figure_fit_objective(model));
    const FitResult& fit = run.fit;

    // The per-figure results are recomputed at the final fitted parameters.
    const std::vector<PoleFigureMatch> matches = match_pole_figures(model, fit.parameters, context.threads);
    const std::string summary = pole_figure_fit_table(model, matches);
    // The JSON summary is filled only when context.summary is set; the files below are written
    // either way.
    if (context.summary) {
        Json listed = Json::array();
        for (std::size_t i = 0; i < entries.size(); ++i)
            listed.push_back(Json{{"file", listed_file_path(folder, entries[i].file)},
                                  {"reflection", entries[i].hkl},
                                  {"alpha_max_deg", entries[i].alpha_max}});
        context.summary->inputs = Json{{"experimental", experimental_json(exp)},
                                       {"crystal", crystal_json(crystal)},
                                       {"texture", texture_json(table)},
                                       {"pole_figures", listed},
                                       {"fit", fit_settings_json(settings.flags, settings.mc_steps, options)}};
        Json figures = Json::array();
        for (std::size_t f = 0; f < matches.size(); ++f)
            figures.push_back(Json{{"reflection", model.figures[f].label},
                                   {"points", model.figures[f].measured.size()},
                                   {"scale", number_json(matches[f].line.scale)},
                                   {"background", number_json(matches[f].line.background)},
                                   {"rp_percent", number_json(matches[f].rp)}});
        context.summary->results = fit_results_json(run, table);
        context.summary->results["pole_figures"] = figures;
    }
    out << "\n\n writing files:\n " << summary_path << "\n " << report_path << "\n " << files.intensities << "\n "
        << files.texture << "\n " << files.temp;
    // Failures are gathered as text, empty on success as line-by-line writes show, so every file
    // is attempted before the run stops.
    std::string failures = run.trace_complete ? "" : cannot_be(files.wssr_time, "written");
    failures += write_file_completely(summary_path, summary);
    // The report receives the same table as the summary file.
    failures += write_file_completely(report_path, summary);
    failures += write_file_completely(files.intensities, pole_figure_points_table(model, matches));
    failures += write_fitted_texture(files.texture, files.temp, n, fit.parameters, table);

    out << "\n\n Pole figures: scale, background and RP of the fit:\n" << summary;
    print_final_summary(out, n, settings.flags, fit.parameters, fit.wssr);
    // The program stops only after the final summary has been printed, so results still appear
    // when a write has failed.
    stop_on_write_failures(failures);

    // Images are made only for PNG or SVG output, and only after all tables have been written.
    if (context.plot == PlotMode::Png || context.plot == PlotMode::Svg)
        for (std::size_t f = 0; f < matches.size(); ++f)
            plot_pole_figure_fit(model.figures[f], matches[f], folder, context);

    out << "\n\n Ending the Program.\n Press Enter to close ";
    wait_for_enter(context);
    return status::ok;
}

}  // namespace qorv
