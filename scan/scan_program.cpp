/*
 * Runs the orientation scan for one reflection. It reads the experimental, crystal, texture and
 * scan inputs from the project folder and derives the reflection's geometry, multiplicity and
 * squared structure factor. It then lists the laboratory normals of the equivalent planes into the
 * report and normalizes the texture components. Once the scan band, azimuth limits and rotation
 * grid pass their checks, make_scan_model combines these results into one model. write_scan_tables
 * evaluates that model over the grid, sending rows to the result file and, when plotting, to a
 * temporary map table that gnuplot reads and the run then deletes.
 */
#include "scan_program.hpp"

#include <cstdio>
#include <fstream>
#include <iostream>

#include "azimuth.hpp"
#include "frame.hpp"
#include "inputs.hpp"
#include "integral_limits.hpp"
#include "intensity.hpp"
#include "orientation.hpp"
#include "orientation_scan.hpp"
#include "params.hpp"
#include "reflections.hpp"
#include "rotation_map.hpp"
#include "scan_input.hpp"
#include "scattering.hpp"
#include "summary.hpp"
#include "texture.hpp"

namespace qorv {

// The tool description is a function-local static, built on the first call and returned by
// reference on every later one.
const ToolInfo& scan_tool() {
    static const ToolInfo tool = {
        "qorv_scan", "Version 1.0.", "\n qorv_scan software - for scanning sample orientations.",
        "\nReads from the project folder: qorv_experimental_data.dat, qorv_scan_data.dat,\n"
        "qorv_texture_data.dat (and atomic_positions.dat for a material that is not in the\n"
        "scattering-factor file); and Materials_Data/qorv_crystal_data.dat and\n"
        "Materials_Data/qorv_atomic_sc_f_data.dat.\n"
        "Writes report-scan.txt and result-scan-<hkl>.dat into the project folder (and\n"
        "rotation_map_<hkl>.png or .svg with --plot=png or svg); scanning.dat and\n"
        "plot_y_z_script.txt live in the working directory while the scan and gnuplot run\n"
        "(not with --plot=none).\n"};
    return tool;
}

int run_scan(const std::string& folder, RunContext& context) {
    // Lives until run_scan returns, so whatever it sets up on std::cout covers the whole run.
    const DefaultFormat fresh(std::cout);
    std::ostream& out = std::cout;

    const std::string scan_path = join_path(folder, "qorv_scan_data.dat");
    const std::string texture_path = join_path(folder, "qorv_texture_data.dat");
    const std::string report_path = join_path(folder, "report-scan.txt");
    // The report is truncated before any input is read; whether it could be opened is only checked
    // later, together with the result file.
    std::ofstream report(report_path, std::ios::binary | std::ios::trunc);

    DiffractionInputs in = read_diffraction_inputs(folder, {scan_path, texture_path}, out);
    const ExperimentalData& exp = in.exp;
    const CrystalData& crystal = in.crystal;
    Scatterer& scatterer = in.scatterer;
    // The texture file is read twice: once to count its components, then with that count to fill
    // the table.
    const int num_text = count_components(texture_path);
    const TextureTable table = read_texture_data(texture_path, num_text, out);
    const ScanParameters scan = read_scan_data(scan_path, out);
    const std::string hkl = scan_hkl(scan);

    // Only one hkl is passed, so the returned list has exactly one entry; r refers into this
    // vector, which stays alive for the whole run.
    const std::vector<Reflection> reflections =
        reflection_geometry({hkl}, crystal.crystal, crystal.lat_a, crystal.lat_c, exp.lambda, ReflectionParser::ThreeChar);
    const Reflection& r = reflections[0];
    stop_without_multiplicity(hkl, crystal.crystal, r.multiplicity);
    if (context.summary) {
        // Inputs are recorded only when a summary was requested. tolerance_percent stores 100
        // minus scan.tolerance, so a tolerance of 95 is recorded as 5.
        context.summary->inputs = Json{{"experimental", experimental_json(exp)},
                                       {"crystal", crystal_json(crystal)},
                                       {"texture", texture_json(table)},
                                       {"scan",
                                        {{"hkl", hkl},
                                         {"sample_euler_deg", {scan.alpha_sample, scan.beta_sample, scan.gamma_sample}},
                                         {"cake_mode", scan.cake_mode},
                                         {"min_phi_deg", number_json(scan.min_phi)},
                                         {"max_phi_deg", number_json(scan.max_phi)},
                                         {"band", number_json(scan.band)},
                                         {"tolerance_percent", number_json(100.0 - scan.tolerance)},
                                         {"rot_y_deg", {number_json(scan.rot_y_min), number_json(scan.rot_y_max)}},
                                         {"rot_z_deg", {number_json(scan.rot_z_min), number_json(scan.rot_z_max)}},
                                         {"delta_rot_deg", number_json(scan.delta_rot)}}}};
    }

    std::vector<double> s, f;
    // s and f are filled here and reused by the atom factors, the structure factor and the input
    // echo below.
    interpolate_scattering_factors(scatterer.table, reflections, exp.lambda, s, f);
    interpolate_atom_factors(scatterer, reflections, s, out);
    // Asks for the single Miller triple of r alone; [0][0] takes the one value of the one row.
    const double F2 = compute_structure_factors(crystal.crystal, scatterer, reflections, f, {{Miller{r.h, r.k, r.l}}},
                                                StructureFactorForm::ReflectionOnly)[0][0];

    const std::string result_path = result_scan_path(folder, hkl);
    std::ofstream result(result_path, std::ios::binary | std::ios::trunc);
    // Both files are checked with false here, before the scan, and again with true after their
    // last write.
    check_written(report, report_path, false);
    check_written(result, result_path, false);
    echo_scan_input(out, scatterer.table, reflections, s, f, exp, crystal, table, scan);

    out << "\n\n\ncalculating hkl permutations...\n";
    const CrystalSystem system = crystal_system(crystal.crystal);
    // A crystal outside the known systems stops with an empty message and status bad_geometry,
    // before any plane permutations are formed.
    if (system == CrystalSystem::Unknown) fatal_stop("", status::bad_geometry);
    const PlaneList planes = equivalent_planes(system, r);
    out << "done\n";

    const EulerTriple sample{scan.alpha_sample, scan.beta_sample, scan.gamma_sample};
    const ReflectionNormals lab = list_laboratory_normals(out, report, system, reflections, {planes}, table,
                                                          crystal.lat_a, crystal.lat_c, sample);
    // The report is flushed after each step that writes to it, so its contents are on disk before
    // the write check.
    report.flush();
    const std::vector<double> norm = normalize_components(table, out, &report, context.threads);
    report.flush();
    check_written(report, report_path, false);

    check_band(scan, scan_path);
    const AzimuthLimits limits = select_azimuth_limits(scan, r.two_theta, exp.det_distance, out);
    // The bool argument is true only when cake_mode is exactly "n".
    check_azimuth_range(limits, scan.cake_mode == "n", r.two_theta, scan.band, exp.det_distance, scan_path);
    const RotationGrid grid = rotation_grid(scan);
    check_rotation_grid(grid, scan_path);
    // The Lorentz-polarization factor is derived from the reflection's 2-theta and the
    // experiment's LP parameter before being handed to the model.
    const ScanModel model = make_scan_model(lab, r.multiplicity, table, norm, F2,
                                            lorentz_polarization(r.two_theta, exp.LP_parameter), r.two_theta,
                                            limits.min_phi, limits.max_phi, sample);
    check_scan_work(model, grid, scan_path);

    // The map table is only for gnuplot: without a plot it is not written at all.
    const bool plotting = context.plot != PlotMode::None;
    // Left unopened when not plotting; write_scan_tables then receives nullptr instead of it.
    std::ofstream map;
    if (plotting) {
        map.open(kRotationMapTable, std::ios::binary | std::ios::trunc);
        check_written(map, kRotationMapTable, false);
    }

    // The grid goes to the tables block by block as it is computed: the whole table would
    // not fit in memory at the largest grid allowed.
    out << "\n\n scanning...";
    const ScanMaximum maximum =
        write_scan_tables(model, grid, scan.tolerance, result, plotting ? &map : nullptr, out, context.threads);
    // Each table is flushed before its final check and closed only after it, so a failed write is
    // caught before the maximum is reported.
    result.flush();
    if (plotting) {
        map.flush();
        check_written(map, kRotationMapTable, true);
        map.close();
    }
    check_written(result, result_path, true);
    result.close();
    write_scan_maximum(out, maximum);
    if (context.summary)
        context.summary->results = Json{{"reflection", {{"hkl", hkl}, {"multiplicity", r.multiplicity},
                                                        {"two_theta_deg", number_json(r.two_theta)}}},
                                        {"maximum",
                                         {{"intensity", number_json(maximum.intensity)},
                                          {"rot_y_deg", number_json(maximum.rot_y)},
                                          {"rot_z_deg", number_json(maximum.rot_z)}}},
                                        {"result_file", result_path}};

    if (plotting) {
        // gnuplot reads the map table through its file name, so both temporary files may be
        // removed only after the plot call returns; the results of std::remove are ignored.
        plot_rotation_map(kRotationMapTable, scan.rot_y_min, scan.rot_y_max, scan.rot_z_min, scan.rot_z_max, hkl,
                          folder, context);
        std::remove(kRotationMapTable);
        std::remove(kRotationMapScript);
    }
    // The report stays open until the end, though nothing writes to it after the normalization
    // step.
    report.close();
    out << "\n\n Ending the Program.\n";
    return status::ok;
}

}  // namespace qorv
