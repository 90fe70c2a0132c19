/*
 * Reads the scan parameters from the labelled data file into ScanParameters and echoes them to a
 * stream after the rest of the tool's input. read_scan_data reports opening and closing the file
 * on `out`. echo_scan_input prints every section in a fixed order, ending with
 * echo_scan_parameters.
 */
#include "scan_input.hpp"

#include <fstream>
#include <ostream>

#include "scattering.hpp"

namespace qorv {

ScanParameters read_scan_data(const std::string& path, std::ostream& out) {
    ScanParameters p;
    out << "\n Opening '" << path << "'";
    std::ifstream in(path, std::ios::binary);
    if (in) {
        out << "\n Reading parameters...";
        // Each next call takes the following value, so these calls must stay in the file's order;
        // a file that cannot be opened leaves every field at its default.
        LabelledValues values(in);
        values.next(p.h);
        values.next(p.k);
        values.next(p.l);
        values.next(p.alpha_sample);
        values.next(p.beta_sample);
        values.next(p.gamma_sample);
        values.next(p.cake_mode);
        values.next(p.min_phi);
        values.next(p.max_phi);
        values.next(p.band);
        values.next(p.tolerance);
        values.next(p.rot_y_min);
        values.next(p.rot_y_max);
        values.next(p.rot_z_min);
        values.next(p.rot_z_max);
        values.next(p.delta_rot);
    }
    in.close();
    out << "\n Closing '" << path << "'\n";
    // Runs even when nothing was read, so a missing file gives tolerance 100; a file value of 95
    // is stored as 5, the largest share of other components, in percent, that a grid point may
    // have.
    p.tolerance = 100.0 - p.tolerance;
    return p;
}

void echo_scan_parameters(std::ostream& out, const ScanParameters& p) {
    // The three leading newlines set the parameters apart from the component echo that
    // echo_scan_input prints just before them.
    out << "\n\n\n alpha_sample = " << p.alpha_sample << "\n beta_sample = " << p.beta_sample
        << "\n gamma_sample = " << p.gamma_sample << "\n cake_mode = " << p.cake_mode << "\n min_phi = " << p.min_phi
        << "\n max_phi = " << p.max_phi << "\n band = " << p.band << "\n tolerance = " << p.tolerance
        << "\n rot_y_min = " << p.rot_y_min << "\n rot_y_max = " << p.rot_y_max << "\n rot_z_min = " << p.rot_z_min
        << "\n rot_z_max = " << p.rot_z_max << "\n delta_rot = " << p.delta_rot;
}

void echo_scan_input(std::ostream& out, const ScatteringFactorTable& table, const std::vector<Reflection>& reflections,
                     const std::vector<double>& s, const std::vector<double>& f, const ExperimentalData& exp,
                     const CrystalData& crystal, const TextureTable& textures, const ScanParameters& p) {
    echo_header(out);
    echo_scattering_factors(out, table, reflections, s, f);
    echo_experimental(out, exp);
    echo_reflection_table(out, reflections);
    echo_crystal(out, crystal);
    echo_components(out, textures);
    echo_scan_parameters(out, p);
}

}  // namespace qorv
