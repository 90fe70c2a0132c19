// Scattering factors, structure factors, the Lorentz-polarization factor and the
// diffraction card.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "params.hpp"
#include "reflections.hpp"

namespace qorv {

// One atom of the unit cell (atom path).
struct AtomSite {
    std::string name;
    double x = 0.0, y = 0.0, z = 0.0;  // fractional coordinates
    ScatteringFactorTable table;
    std::vector<double> f;  // f at every reflection
};

// What scatters: the material itself (material path) or the atoms of atomic_positions.dat.
struct Scatterer {
    bool atom_path = false;
    ScatteringFactorTable table;  // the table loaded last (the material's, or the last atom's)
    std::vector<AtomSite> atoms;
    // What the console listing names: the scattering-factor file and the material looked
    // up in it (empty for a scatterer made from values).
    std::string sf_path, material;
};

// A table with the fixed grid s_k = k / 10 and all f_k = 0.
ScatteringFactorTable empty_scattering_table();

// sin(theta) / lambda in 1/Angstrom for 2theta in degrees and lambda in nm.
double sin_theta_over_lambda(double two_theta, double lambda_nm);

// Cubic Hermite interpolation of f at s (extrapolated with the end cubics).
double interpolate_scattering_factor(const ScatteringFactorTable& table, double s);

// s_i and f_i of every reflection from one table.
void interpolate_scattering_factors(const ScatteringFactorTable& table, const std::vector<Reflection>& reflections,
                                    double lambda_nm, std::vector<double>& s, std::vector<double>& f);

// Looks the material up in the scattering-factor file; when it is not there reads the
// atoms of atomic_positions.dat and looks every atom up, without output. Stops as the
// atom path does: status 1 for an atom file that cannot be opened or counted, or that
// holds no atom (or more than limits::max_atoms), status -1 for an atom missing from the
// scattering-factor file.
Scatterer load_scattering_tables(const std::string& sf_path, const std::string& material,
                                 const std::string& atoms_path);

// The console listing of the lookups: the reader's lines for the material and, on the
// atom path, "materials ... does not exist.", the atom file, its atoms, the reader's lines
// for every atom and the table of the atoms' scattering factors.
void write_scattering_tables(std::ostream& out, const Scatterer& scatterer);

// load_scattering_tables, then write_scattering_tables. A stop leaves on `out` the
// listing as far as it went (up to the lookup of a missing atom), as the listing written
// while reading left it.
Scatterer build_scattering_tables(const std::string& sf_path, const std::string& material,
                                  const std::string& atoms_path, std::ostream& out);

// On the atom path: the scatterer with every atom's f at every reflection (f[i] at s[i]);
// on the material path, the scatterer as it is.
Scatterer with_atom_factors(Scatterer scatterer, const std::vector<double>& s);

// On the atom path: the console table of every atom's f at every reflection; nothing on
// the material path.
void write_atom_factors(std::ostream& out, const Scatterer& scatterer, const std::vector<Reflection>& reflections);

// On the atom path: every atom's f at every reflection (s_i), with the console table
// (with_atom_factors, then write_atom_factors).
void interpolate_atom_factors(Scatterer& scatterer, const std::vector<Reflection>& reflections,
                              const std::vector<double>& s, std::ostream& out);

enum class StructureFactorForm {
    PerPermutation,  // every permutation's own indices; atom-path values below 0.0001 become 0
    ReflectionOnly   // one value from the reflection's own indices for all permutations, no floor
};

// Whether the lattice of the material path forbids the reflection (its structure factor is
// 0): fcc, indices of mixed parity; bcc, h + k + l odd; hexagonal and hcp, l odd with h + 2k
// a multiple of 3. Other crystal keywords forbid nothing.
bool lattice_forbids(const std::string& crystal, int h, int k, int l);

// |F|^2 of every permutation of every reflection. The material path depends on the crystal
// keyword and stops with status 1 for anything but fcc, bcc, hexagonal and hcp.
std::vector<std::vector<double>> compute_structure_factors(const std::string& crystal, const Scatterer& scatterer,
                                                           const std::vector<Reflection>& reflections,
                                                           const std::vector<double>& f,
                                                           const std::vector<PlaneList>& planes,
                                                           StructureFactorForm form);

// Header of F2_hkl.dat.
constexpr const char* kStructureFactorHeader = "H K L\t\tF2\t\tF\n";

// The lines of F2_hkl.dat after its header: "hkl<TAB><TAB>F2<TAB><TAB>F" per permutation, a
// blank line after each reflection.
void write_structure_factor_lines(std::ostream& out, const std::vector<PlaneList>& planes,
                                  const std::vector<std::vector<double>>& F2);

// Writes F2_hkl.dat (header and all values) to `path`, computing the values. A file that
// cannot be created or written in full stops with status 1 naming it.
std::vector<std::vector<double>> write_structure_factor_table(const std::string& path, const std::string& crystal,
                                                              const Scatterer& scatterer,
                                                              const std::vector<Reflection>& reflections,
                                                              const std::vector<double>& f,
                                                              const std::vector<PlaneList>& planes);

// Lorentz-polarization factor; LP_parameter is the monochromator angle (0: none). With a
// monochromator, C = cos^2(LP_parameter): (1 + C cos^2 2theta) / ((1 + C) sin 2theta sin theta),
// the same dependence on theta as the form without one, which it meets (up to the constant
// factor 1/2) as C goes to 1.

double lorentz_polarization(double two_theta_deg, double LP_parameter_deg);

// The console table of the material's (last loaded) scattering factors and of f at every
// reflection.
void echo_scattering_factors(std::ostream& out, const ScatteringFactorTable& table,
                             const std::vector<Reflection>& reflections, const std::vector<double>& s,
                             const std::vector<double>& f);

// One line of the diffraction card.
struct DiffractionCardRow {
    int h = 0, k = 0, l = 0;
    int multiplicity = 0;
    double two_theta = 0.0, d = 0.0;  // degrees, nm
    double F2 = 0.0;                  // mean |F|^2 of the reflection's planes
    double LP = 0.0;                  // Lorentz-polarization factor
    double intensity = 0.0;           // M |F|^2 LP, the strongest reflection 100
    double s = 0.0, f = 0.0;          // sin(theta)/lambda [1/Angstrom], atomic scattering factor
};

// The diffraction card of a material: its reflections with their structure factors,
// Lorentz-polarization factors and relative intensities.
struct DiffractionCard {
    std::string material, crystal;
    double lat_a = 0.0, lat_c = 0.0, lambda = 0.0;  // nm
    std::vector<DiffractionCardRow> rows;
};

// The card from the reflections, their s and f and the |F|^2 of every permutation.
DiffractionCard diffraction_card(const ExperimentalData& exp, const CrystalData& crystal,
                                 const std::vector<Reflection>& reflections, const std::vector<double>& s,
                                 const std::vector<double>& f, const std::vector<std::vector<double>>& F2);

// The whole card from values: the scattering factors at every reflection, its equivalent
// planes and their |F|^2 (each permutation's own indices). An unknown crystal system stops
// with status 2.
DiffractionCard compute_diffraction_card(const ExperimentalData& exp, const CrystalData& crystal,
                                         const Scatterer& scatterer, const std::vector<Reflection>& reflections);

// File name of the diffraction card in the project folder.
std::string diffraction_card_path(const std::string& folder, const std::string& material,
                                  const std::string& crystal);

// The text of the card file.
void write_diffraction_card(std::ostream& out, const DiffractionCard& card);

// Writes the card to <material>_<crystal>_diffraction_card.dat in `folder`.
void write_diffraction_card_file(const std::string& folder, const DiffractionCard& card);

}  // namespace qorv
