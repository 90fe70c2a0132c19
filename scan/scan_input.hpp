// The scan parameters of qorv_scan_data.dat and the input echo of the scan tool.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "params.hpp"
#include "reflections.hpp"
#include "texture.hpp"

namespace qorv {

// What qorv_scan_data.dat holds, in file order.
struct ScanParameters {
    std::string h, k, l;  // Miller index texts, one digit each
    double alpha_sample = 0.0, beta_sample = 0.0, gamma_sample = 0.0;  // sample orientation, degrees
    std::string cake_mode;  // "y": the arc is min_phi..max_phi; "n": the arc is the detector band
    double min_phi = 0.0, max_phi = 0.0;  // azimuth limits on the Debye ring, degrees
    double band = 0.0;                    // height of the detector band, unit of det_distance
    // Stored as 100 minus the value of the file: the largest share of the other components
    // in the total intensity (percent) that a grid point may have to be accepted.
    double tolerance = 0.0;
    double rot_y_min = 0.0, rot_y_max = 0.0;  // rotation about the laboratory y axis, degrees
    double rot_z_min = 0.0, rot_z_max = 0.0;  // rotation about the laboratory z axis, degrees
    double delta_rot = 0.0;                   // step of both rotations, degrees
};

// Reads the scan parameters (labelled values) and replaces tolerance by 100 - tolerance.
ScanParameters read_scan_data(const std::string& path, std::ostream& out);

// The reflection text: h, k and l joined with nothing between them.
inline std::string scan_hkl(const ScanParameters& p) { return p.h + p.k + p.l; }

// The scan parameters, one per line, after the random fraction.
void echo_scan_parameters(std::ostream& out, const ScanParameters& p);

// The whole input echo of the scan tool: scattering factors, experimental data with the
// reflection table, crystal, texture components, random fraction and scan parameters.
void echo_scan_input(std::ostream& out, const ScatteringFactorTable& table, const std::vector<Reflection>& reflections,
                     const std::vector<double>& s, const std::vector<double>& f, const ExperimentalData& exp,
                     const CrystalData& crystal, const TextureTable& textures, const ScanParameters& p);

}  // namespace qorv
