/*
 * Runs the detector tool from a project folder. It reads the inputs, works out the reflection
 * geometry and the scattering factors, writes F2_hkl.dat and the diffraction card, then lists the
 * plane normals in the laboratory frame and normalizes the texture components, writing both to
 * report.txt. From these it builds the DetectorModel, the phi window of each ring and the peak
 * purity table. It ends with either the 2-D ring image or the 1-D pattern, optional gnuplot plots
 * and the JSON summary when the context asks for one. The order of the steps matters, because each
 * one reads what the steps before it produced.
 */
#include "detector_program.hpp"

#include <fstream>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "detector_model.hpp"
#include "detector_run.hpp"
#include "frame.hpp"
#include "inputs.hpp"
#include "intensity.hpp"
#include "limits.hpp"
#include "orientation.hpp"
#include "params.hpp"
#include "pattern_plot.hpp"
#include "peak_purity.hpp"
#include "plotter.hpp"
#include "reflections.hpp"
#include "ring_image.hpp"
#include "scattering.hpp"
#include "summary.hpp"
#include "texture.hpp"

namespace qorv {

// Built once on first call and returned by reference.
const ToolInfo& detector_tool() {
    static const ToolInfo tool = {
        "qorv_detector", "Version 1.1.", "\n qorv_detector software - for plotting detector image.",
        "\nReads from the project folder: qorv_experimental_data.dat, qorv_hkl_data.dat,\n"
        "qorv_plot_data.dat, qorv_texture_data.dat (and atomic_positions.dat when the material\n"
        "is not in the scattering-factor file); and Materials_Data/qorv_crystal_data.dat,\n"
        "Materials_Data/qorv_atomic_sc_f_data.dat.\n"
        "Writes report.txt, F2_hkl.dat, <material>_<crystal>_diffraction_card.dat and\n"
        "pattern_components.dat into the project folder; the 1-D pattern writes Pattern-1D.dat\n"
        "there too (and DS_rings, Pattern, Pattern-1D .png or .svg with --plot=png or svg).\n"
        "DS_rings.dat, pattern.dat and the plot_*_script.txt files live in the working directory\n"
        "while gnuplot runs.\n"};
    return tool;
}

namespace {

// Gathers the inputs and the card and purity results into the summary; JSON-bound floating values
// pass through number_json, so nan or infinity appear as null.
void write_detector_summary(RunSummary& summary, const ExperimentalData& exp, const CrystalData& crystal,
                            const TextureTable& table, const PlotData& plot, const std::vector<Reflection>& reflections,
                            const DiffractionCard& card, const PurityTable& purity) {
    Json texts = Json::array();
    for (const Reflection& r : reflections) texts.push_back(r.text);
    summary.inputs = Json{{"experimental", experimental_json(exp)},
                          {"crystal", crystal_json(crystal)},
                          {"texture", texture_json(table)},
                          {"reflections", texts},
                          {"plot",
                           {{"sample_euler_deg", {plot.alpha_sample, plot.beta_sample, plot.gamma_sample}},
                            {"two_theta_deg", {number_json(plot.min_2theta), number_json(plot.max_2theta)}},
                            {"phi_deg", {number_json(plot.min_phi), number_json(plot.max_phi)}},
                            {"band", number_json(plot.band)},
                            {"plot_1D", plot.plot_1D}}}};
    Json rows = Json::array();
    for (const DiffractionCardRow& r : card.rows)
        rows.push_back(Json{{"hkl", {r.h, r.k, r.l}},
                            {"multiplicity", r.multiplicity},
                            {"two_theta_deg", number_json(r.two_theta)},
                            {"d_nm", number_json(r.d)},
                            {"F2", number_json(r.F2)},
                            {"LP", number_json(r.LP)},
                            {"intensity", number_json(r.intensity)},
                            {"sin_theta_over_lambda", number_json(r.s)},
                            {"f_atomic", number_json(r.f)}});
    Json shares = Json::array();
    // Bounded by both sizes, so a purity table shorter than the reflection list only reports the
    // reflections it covers.
    for (std::size_t i = 0; i < reflections.size() && i < purity.total.size(); ++i)
        shares.push_back(Json{{"reflection", reflections[i].text},
                              {"integrated", purity.integrated[i] != 0},
                              {"main_percent", number_json(purity.main_pct[i])},
                              {"other_percent", number_json(purity.other_pct[i])},
                              {"random_percent", number_json(purity.rand_pct[i])},
                              {"total", number_json(purity.total[i])},
                              {"I_norm", number_json(purity.I_norm[i])}});
    summary.results = Json{{"diffraction_card", rows}, {"purity", shares}};
}

}  // namespace

int run_detector(const std::string& folder, RunContext& context) {
    const DefaultFormat fresh(std::cout);
    std::ostream& out = std::cout;

    const std::string hkl_path = join_path(folder, "qorv_hkl_data.dat");
    const std::string plot_path = join_path(folder, "qorv_plot_data.dat");
    const std::string texture_path = join_path(folder, "qorv_texture_data.dat");
    const std::string report_path = join_path(folder, "report.txt");
    const std::string F2_path = join_path(folder, "F2_hkl.dat");

    std::ofstream report(report_path, std::ios::binary | std::ios::trunc);
    report << std::unitbuf;  // what is written stays on disk if a later step stops the run
    // Gets the experimental data, the crystal data and the scatterer; the other paths are passed
    // along with it.
    DiffractionInputs in = read_diffraction_inputs(folder, {hkl_path, plot_path, texture_path}, out);
    const ExperimentalData& exp = in.exp;
    const CrystalData& crystal = in.crystal;
    const PlotData plot = read_plot_data(plot_path, out);
    check_plot_data(plot, plot_path);

    int n = 0;
    // The count of non-empty lines tells read_reflection_list how many reflections to read.
    count_non_empty_lines(hkl_path, n);
    const std::vector<std::string> texts = read_reflection_list(hkl_path, n, out);
    const std::vector<Reflection> reflections = reflection_geometry(
        texts, crystal.crystal, crystal.lat_a, crystal.lat_c, exp.lambda, ReflectionParser::Separator);
    for (const std::string& warning : reflection_list_warnings(reflections, crystal.crystal)) out << warning;

    std::vector<double> s, f;
    // s and f come from the last loaded table; s is needed next for the per-atom factors on the
    // atom path.
    interpolate_scattering_factors(in.scatterer.table, reflections, exp.lambda, s, f);
    // The scatterer is moved, since in.scatterer is not used again.
    const Scatterer scatterer = with_atom_factors(std::move(in.scatterer), s);
    write_atom_factors(out, scatterer, reflections);

    // T is kept for the count check on the plane normals below.
    const int T = count_components(texture_path);
    const TextureTable table = read_texture_data(texture_path, T, out);
    check_fiber_axes(table);

    std::vector<PlaneList> planes;
    // An unknown crystal ends the run in silence.
    if (!list_permutations(crystal.crystal, reflections, planes, out)) return status::bad_geometry;

    // Writes F2_hkl.dat and returns the values that the card and the model both use.
    const std::vector<std::vector<double>> F2 =
        write_structure_factor_table(F2_path, crystal.crystal, scatterer, reflections, f, planes);
    out << "\n\n Input parameters:\n";
    echo_scattering_factors(out, scatterer.table, reflections, s, f);
    const DiffractionCard card = diffraction_card(exp, crystal, reflections, s, f, F2);
    write_diffraction_card_file(folder, card);
    echo_detector_parameters(plot, exp, reflections, crystal, table, out);

    // The total number of planes over all reflections is checked together with T before the
    // normals are listed for each component, reflection and plane.
    long long plane_count = 0;
    for (const PlaneList& p : planes) plane_count += static_cast<long long>(p.size());
    check_plane_normal_count(texture_path, T, plane_count);
    // The same sample triple goes to the normals and to the model, so the fiber axes turn with the
    // sample as the normals do.
    const EulerTriple sample = {plot.alpha_sample, plot.beta_sample, plot.gamma_sample};
    const ReflectionNormals normals = list_laboratory_normals(out, report, crystal_system(crystal.crystal),
                                                              reflections, planes, table, crystal.lat_a,
                                                              crystal.lat_c, sample);
    // The norms are written to report.txt as well as to the console, after the normals listing.
    const std::vector<double> norm = normalize_components(table, out, &report, context.threads);
    report << "\ndone\n\n";

    const DetectorModel model = make_detector_model(reflections, F2, table, norm, normals, exp.LP_parameter, sample);

    // With band 0 these windows are replaced by constant phi windows between min_phi and max_phi,
    // one for each window computed here.
    std::vector<RingWindow> windows = band_phi_limits(plot.band, model.two_theta, exp.det_distance);
    write_band_limits(model.two_theta, windows, out);
    if (plot.band == 0.0) {
        windows = constant_phi_windows(plot.min_phi, plot.max_phi, windows.size());
        write_constant_phi_windows(windows, out);
    }
    // Checked before peak_purity, the first step that uses the model and the windows together.
    check_detector_work(model, windows, plot, plot_path, texture_path);

    // Computed on both paths: the purity feeds the pattern components file and, on the 1-D path,
    // the peaks.
    const PurityTable purity = peak_purity(model, windows, context.threads);
    write_purity_table(reflections, windows, purity, out);
    if (context.summary) write_detector_summary(*context.summary, exp, crystal, table, plot, reflections, card, purity);
    write_pattern_components(reflections, purity, join_path(folder, "pattern_components.dat"), out);

    // The image tables, the middle row and the scripts are only for gnuplot.
    const bool plots = context.plot != PlotMode::None;
    // Only "y" selects the 1-D pattern; any other value draws the ring image.
    if (plot.plot_1D != "y") {
        const DetectorGeometry geometry = detector_geometry(plot);
        ring_image_tables(model, image_settings(plot, exp.det_distance), geometry, plots, out, report,
                          context.threads);
        if (plots) plot_debye_rings(geometry, plot.plot_1D_y0 == "y", folder, out, context);
    } else {
        const PatternPeaks peaks = pattern_peaks(reflections, purity);
        write_pattern_summary(peaks, plot.min_2theta, plot.max_2theta, out);
        if (plots)
            plot_1d_pattern(peaks, plot.sig_th, plot.min_2theta, plot.max_2theta, plot.show_text_frac, folder, out,
                            context);
    }

    // The background plots are waited for before the working files are removed, because gnuplot
    // reads DS_rings.dat, pattern.dat and the scripts while it runs.
    reap_background_plots(context);
    remove_working_files(folder);

    report.close();
    out << "\n\n Ending the Program.\n";
    return status::ok;
}

}  // namespace qorv
