/*
 * Turns reflection angles into sin(theta)/lambda, interpolates atomic scattering factors from
 * 16-point tables, and from them derives squared structure factors for each equivalent plane and
 * Lorentz-polarization weighted relative intensities for a diffraction card. A Scatterer comes
 * from the material's own table or, when that is not found, from an atom-positions file in which
 * each atom gets its own table (atom_path). Loading records its progress in LoadProgress, so a
 * stop part-way still lists what was read. The card path runs: interpolate s and f, attach
 * per-atom f with with_atom_factors, build the plane lists, compute F2, then weight and scale.
 */
#include "scattering.hpp"

#include <cmath>
#include <fstream>
#include <iomanip>
#include <ostream>
#include <utility>

#include "frame.hpp"
#include "result_file.hpp"
#include "limits.hpp"

namespace qorv {

// Only the s grid is set here (0.0, 0.1, ... 1.5); f is left as the default-constructed table has
// it until a lookup fills it.
ScatteringFactorTable empty_scattering_table() {
    ScatteringFactorTable t;
    for (int k = 0; k < 16; ++k) t.s[k] = k / 10.0;
    return t;
}

// The factor 10 turns a wavelength in nm into Angstrom, so the result is in 1/Angstrom: 2theta =
// 60 and lambda = 0.15406 nm give sin(30°) / 1.5406 ≈ 0.3246.
double sin_theta_over_lambda(double two_theta, double lambda_nm) {
    return std::sin(two_theta / 2.0 * kPi / 180.0) / (10.0 * lambda_nm);
}

// Piecewise cubic Hermite interpolation: picks an interval [x[a], x[a+1]], takes a slope at each
// end and evaluates the cubic that matches both values and both slopes. An s below x[1] uses
// interval 0 and an s at or above x[14] uses interval 14, so values off the grid are extrapolated
// from the end cubics.
double interpolate_scattering_factor(const ScatteringFactorTable& table, double s) {
    const auto& x = table.s;
    const auto& y = table.f;
    int a;
    if (s < x[1]) a = 0;
    else if (s >= x[14]) a = 14;
    else {
        // a stops at the first index whose upper neighbour x[a+1] exceeds s, capped at 13; on the
        // default grid s = 0.25 passes a = 1 (0.25 >= 0.2) and stops at a = 2, the interval [0.2,
        // 0.3].
        a = 1;
        while (a < 13 && !(s < x[a + 1])) ++a;
    }
    const int b = a + 1;
    auto slope = [&](int k) {
        // Interior points take the centred difference over their two neighbours; the end points 0
        // and 15 take (3 × their end secant − the neighbour's centred slope) / 2.
        if (k >= 1 && k <= 14) return (y[k + 1] - y[k - 1]) / (x[k + 1] - x[k - 1]);
        const double m1 = (y[2] - y[0]) / (x[2] - x[0]);
        const double m14 = (y[15] - y[13]) / (x[15] - x[13]);
        if (k == 0) return (3.0 * (y[1] - y[0]) / (x[1] - x[0]) - m1) / 2.0;
        return (3.0 * (y[15] - y[14]) / (x[15] - x[14]) - m14) / 2.0;
    };
    const double ma = slope(a), mb = slope(b);
    const double xa = x[a], xb = x[b];
    const double c = xb - xa, e = y[b] - y[a];
    // H, G and D are the cubic, quadratic and linear coefficients in absolute s: D and G make the
    // derivative equal ma at xa and mb at xb, H makes the curve rise by e over the interval, and
    // the returned constant makes it pass through y[a] at xa.
    const double H = (ma + mb - 2.0 * e / c) / (c * c);
    const double G = ((mb - ma) / c - 3.0 * H * (xa + xb)) / 2.0;
    const double D = ma - xa * (3.0 * H * xa + 2.0 * G);
    return y[a] - xa * (D + xa * (G + xa * H)) + s * (D + s * (G + s * H));
}

void interpolate_scattering_factors(const ScatteringFactorTable& table, const std::vector<Reflection>& reflections,
                                    double lambda_nm, std::vector<double>& s, std::vector<double>& f) {
    // One entry per reflection, index i matching reflections[i].
    s.assign(reflections.size(), 0.0);
    f.assign(reflections.size(), 0.0);
    for (std::size_t i = 0; i < reflections.size(); ++i) {
        s[i] = sin_theta_over_lambda(reflections[i].two_theta, lambda_nm);
        f[i] = interpolate_scattering_factor(table, s[i]);
    }
}

namespace {

// How far fill_scatterer got; after a stop the record holds what was read before it.
struct LoadProgress {
    bool atoms_counted = false;        // the atom file was counted (atoms sized)
    bool atoms_read = false;           // the atoms' names and positions were read
    std::size_t atoms_looked_up = 0;   // atoms whose table was looked up
    // Starts true so that write_scattering_tables, which never sets it, prints the full table.
    bool last_found = true;            // whether the last of them was found
};

// When the material's own table is found the scatterer ends there with atom_path false; otherwise
// it reads the atoms and one table per atom, advancing `progress` after each step so that a caller
// catching a stop knows how far the listing may go.
void fill_scatterer(Scatterer& sc, LoadProgress& progress, const std::string& sf_path, const std::string& material,
                    const std::string& atoms_path) {
    // A stream with a null buffer writes nothing, so the reader's own messages are dropped here
    // and write_lookup reproduces them in the listing.
    std::ostream discard(nullptr);  // the reader's lines are the listing's, written apart
    sc.sf_path = sf_path;
    sc.material = material;
    sc.table = empty_scattering_table();
    if (read_scattering_factors(sf_path, material, discard, sc.table)) return;

    // Set before any stop on the atom path, so the listing reports the missing material even when
    // the atom file fails.
    sc.atom_path = true;
    int count = 0;
    if (!file_is_readable(atoms_path) || !count_non_empty_lines(atoms_path, count))
        fatal_stop("\n\n could not open atomic_positions.dat or does not exist. Exit.\n\n", status::failed);
    // A cell without atoms scatters nothing: every intensity would be 0 or not a number.
    check_range(atoms_path, "number of atoms", count, 1, limits::max_atoms, "non-empty lines");
    sc.atoms.resize(static_cast<std::size_t>(count));
    progress.atoms_counted = true;

    std::ifstream in(atoms_path, std::ios::binary);
    if (!in) fatal_stop("\ncould not open atomic_positions.dat\n", status::failed);
    // x, y and z enter the phase 2π(hx + ky + lz) in atom_F2, so they are fractions of the cell
    // axes.
    for (AtomSite& atom : sc.atoms) in >> atom.name >> atom.x >> atom.y >> atom.z;
    in.close();
    progress.atoms_read = true;

    for (AtomSite& atom : sc.atoms) {
        atom.table = empty_scattering_table();
        // Counted before the lookup, so a stop on this atom still lists its failed lookup.
        ++progress.atoms_looked_up;
        progress.last_found = read_scattering_factors(sf_path, atom.name, discard, atom.table);
        if (!progress.last_found) {
            fatal_stop("\n\n\n Error!\n material: " + atom.name + " does not exist in the\n " + sf_path +
                           "\n Exit.\n",
                       status::bad_value);
        }
        // sc.table ends as the last atom's table; it supplies the s column of the listing and the
        // per-reflection f of the card.
        sc.table = atom.table;
    }
}

// The lines read_scattering_factors writes for one lookup.
void write_lookup(std::ostream& out, const std::string& path, bool found) {
    out << "\n Opening '" << path << "'";
    if (found) out << "\n Reading parameters...";
    out << "\n Closing '" << path << "'\n";
}

// The listing of a scatterer as far as `progress` says it was read.
void write_scatterer_listing(std::ostream& out, const Scatterer& sc, const LoadProgress& progress) {
    // The first lookup is always the material's own; it read parameters only when found, which is
    // when atom_path is false.
    write_lookup(out, sc.sf_path, !sc.atom_path);
    if (!sc.atom_path) return;
    out << "\n\n materials " << sc.material << " does not exist.";
    if (!progress.atoms_counted) return;
    out << "\n\n atomic_positions.dat exist.\n";
    out << "\n number of atoms: " << sc.atoms.size() << "\n";
    if (!progress.atoms_read) return;
    out << "\n\n atom\tx\ty\tz\n";
    for (const AtomSite& atom : sc.atoms)
        out << " " << atom.name << "\t" << atom.x << "\t" << atom.y << "\t" << atom.z << "\n";
    // A failed lookup stops at once, so each lookup before the last one succeeded and only the
    // last takes last_found.
    for (std::size_t k = 0; k < progress.atoms_looked_up; ++k)
        write_lookup(out, sc.sf_path, k + 1 < progress.atoms_looked_up || progress.last_found);
    // The combined table is written only when every atom's table was found.
    if (progress.atoms_looked_up < sc.atoms.size() || !progress.last_found) return;

    out << "\n\n s_l\t";
    for (const AtomSite& atom : sc.atoms) out << atom.name << "\t";
    // One row per grid point: its s value, then each atom's f at that point.
    for (int k = 0; k < 16; ++k) {
        out << "\n " << sc.table.s[k] << "\t";
        for (const AtomSite& atom : sc.atoms) out << atom.table.f[k] << "\t";
    }
}

}  // namespace

// Writes no listing, so a stop here leaves nothing printed about the tables.
Scatterer load_scattering_tables(const std::string& sf_path, const std::string& material,
                                 const std::string& atoms_path) {
    Scatterer sc;
    LoadProgress progress;
    fill_scatterer(sc, progress, sf_path, material, atoms_path);
    return sc;
}

void write_scattering_tables(std::ostream& out, const Scatterer& scatterer) {
    // Marks every step as done so the listing runs to the combined table.
    LoadProgress complete;
    complete.atoms_counted = complete.atoms_read = true;
    complete.atoms_looked_up = scatterer.atoms.size();
    write_scatterer_listing(out, scatterer, complete);
}

Scatterer build_scattering_tables(const std::string& sf_path, const std::string& material,
                                  const std::string& atoms_path, std::ostream& out) {
    Scatterer sc;
    LoadProgress progress;
    try {
        fill_scatterer(sc, progress, sf_path, material, atoms_path);
    } catch (const Error&) {
        write_scatterer_listing(out, sc, progress);
        throw;
    }
    write_scatterer_listing(out, sc, progress);
    return sc;
}

// Each atom gets one f per entry of s, interpolated from its own table, so atom.f[i] belongs to
// the same reflection as s[i]; a material scatterer comes back unchanged.
Scatterer with_atom_factors(Scatterer sc, const std::vector<double>& s) {
    if (!sc.atom_path) return sc;
    for (AtomSite& atom : sc.atoms) {
        atom.f.assign(s.size(), 0.0);
        for (std::size_t i = 0; i < s.size(); ++i) atom.f[i] = interpolate_scattering_factor(atom.table, s[i]);
    }
    return sc;
}

void write_atom_factors(std::ostream& out, const Scatterer& sc, const std::vector<Reflection>& reflections) {
    if (!sc.atom_path) return;
    out << "\n\n Atomic scattering factors of hkl:";
    out << "\n\n hkl\t";
    for (const AtomSite& atom : sc.atoms) out << atom.name << "\t";
    for (std::size_t i = 0; i < reflections.size(); ++i) {
        out << "\n " << reflections[i].text << "\t";
        for (const AtomSite& atom : sc.atoms)
            if (i < atom.f.size()) out << atom.f[i] << "\t";
    }
}

void interpolate_atom_factors(Scatterer& sc, const std::vector<Reflection>& reflections, const std::vector<double>& s,
                              std::ostream& out) {
    if (!sc.atom_path) return;
    // Moved into the by-value parameter and assigned back, so the atoms are not copied.
    sc = with_atom_factors(std::move(sc), s);
    write_atom_factors(out, sc, reflections);
}

// fcc allows only all-odd or all-even indices ((1,1,0) forbidden, (1,1,1) and (2,0,0) allowed);
// bcc needs an even h + k + l ((1,0,0) forbidden, (1,1,0) allowed); hexagonal and hcp forbid odd l
// with h + 2k a multiple of 3 ((0,0,1) forbidden). Any other crystal forbids nothing; sums are
// taken in long so they cannot overflow int.
bool lattice_forbids(const std::string& crystal, int h, int k, int l) {
    auto odd = [](long v) { return v % 2 != 0; };
    if (crystal == "fcc") return !(odd(h) == odd(k) && odd(k) == odd(l));
    if (crystal == "bcc") return odd(static_cast<long>(h) + k + l);
    if (crystal == "hexagonal" || crystal == "hcp") return odd(l) && (static_cast<long>(h) + 2L * k) % 3 == 0;
    return false;
}

namespace {

double material_F2(const std::string& crystal, double f, const Reflection& r) {
    if (lattice_forbids(crystal, r.h, r.k, r.l)) return 0.0;
    // The fcc cell's four atoms scatter in phase, giving (4f)^2; bcc's two give (2f)^2.
    if (crystal == "fcc") return (4.0 * f) * (4.0 * f);
    if (crystal == "bcc") return (2.0 * f) * (2.0 * f);
    if (crystal == "hexagonal" || crystal == "hcp") {
        // Two atoms per hexagonal cell give 4f²cos²(π((h + 2k)/3 + l/2)): (1,0,0) gives cos(π/3) =
        // 0.5, so f²; (0,0,2) gives cos(π) = -1, so 4f².
        const double c = std::cos(kPi * ((r.h + 2.0 * r.k) / 3.0 + r.l / 2.0));
        return 4.0 * f * f * c * c;
    }
    fatal_stop("\n\n\n Wrong crystal system. Exit.\n\n", status::failed);
}

// |F|² = |Σ f e^(2πi p·r)|² summed over every atom, with f[i] the atom's factor for reflection i;
// two equal atoms at (0,0,0) and (½,½,½) cancel for (1,0,0), phases 0 and π.
double atom_F2(const Scatterer& sc, std::size_t i, const Miller& p) {
    double re = 0.0, im = 0.0;
    for (const AtomSite& a : sc.atoms) {
        const double phase = 2.0 * kPi * (p.h * a.x + p.k * a.y + p.l * a.z);
        re += a.f[i] * std::cos(phase);
        im += a.f[i] * std::sin(phase);
    }
    return re * re + im * im;
}

}  // namespace

// F2[i][j] belongs to planes[i][j]. On the material path one value serves every plane of a
// reflection; ReflectionOnly computes the atom sum once at (h, k, l); PerPermutation computes it
// for each plane.
std::vector<std::vector<double>> compute_structure_factors(const std::string& crystal, const Scatterer& sc,
                                                           const std::vector<Reflection>& reflections,
                                                           const std::vector<double>& f,
                                                           const std::vector<PlaneList>& planes,
                                                           StructureFactorForm form) {
    std::vector<std::vector<double>> F2(reflections.size());
    for (std::size_t i = 0; i < reflections.size(); ++i) {
        const Reflection& r = reflections[i];
        double shared = 0.0;
        if (!sc.atom_path) shared = material_F2(crystal, f[i], r);
        else if (form == StructureFactorForm::ReflectionOnly) shared = atom_F2(sc, i, Miller{r.h, r.k, r.l});
        for (const Miller& p : planes[i]) {
            double value = shared;
            if (sc.atom_path && form == StructureFactorForm::PerPermutation) {
                value = atom_F2(sc, i, p);
                // Planes whose atoms cancel in exact arithmetic leave a small rounding residue,
                // which this threshold sets to zero.
                if (value < 0.0001) value = 0.0;
            }
            F2[i].push_back(value);
        }
    }
    return F2;
}

void write_structure_factor_lines(std::ostream& out, const std::vector<PlaneList>& planes,
                                  const std::vector<std::vector<double>>& F2) {
    // One line per plane (indices, |F|², |F|), with a blank line after each reflection.
    for (std::size_t i = 0; i < F2.size(); ++i) {
        for (std::size_t j = 0; j < F2[i].size(); ++j) {
            const Miller& p = planes[i][j];
            out << index_text(p.h, p.k, p.l) << "\t\t" << F2[i][j] << "\t\t" << std::sqrt(F2[i][j]) << "\n";
        }
        out << "\n";
    }
}

std::vector<std::vector<double>> write_structure_factor_table(const std::string& path, const std::string& crystal,
                                                              const Scatterer& scatterer,
                                                              const std::vector<Reflection>& reflections,
                                                              const std::vector<double>& f,
                                                              const std::vector<PlaneList>& planes) {
    std::ofstream file = create_result_file(path);
    file << kStructureFactorHeader;
    file.flush();  // a stop while the values are computed leaves the header on disk
    std::vector<std::vector<double>> F2 =
        compute_structure_factors(crystal, scatterer, reflections, f, planes, StructureFactorForm::PerPermutation);
    write_structure_factor_lines(file, planes, F2);
    // The flush makes buffered write errors show in the stream state before check_written tests
    // it.
    file.flush();
    check_written(file, path);
    return F2;
}

// (1 + C cos²2θ) / ((1 + C) sin2θ sinθ) with C = cos² of the parameter angle; a zero parameter
// takes the form without the (1 + C) divisor: 2theta = 90 gives (1 + 0) / (1 × 0.7071) ≈ 1.414.
double lorentz_polarization(double two_theta_deg, double LP_parameter_deg) {
    const double tt = two_theta_deg * kPi / 180.0;
    const double c2 = std::cos(tt) * std::cos(tt);
    if (LP_parameter_deg != 0.0) {
        const double cm = std::cos(LP_parameter_deg * kPi / 180.0);
        const double C = cm * cm;
        return (1.0 + C * c2) / ((1.0 + C) * std::sin(tt) * std::sin(tt / 2.0));
    }
    return (1.0 + c2) / (std::sin(tt) * std::sin(tt / 2.0));
}

void echo_scattering_factors(std::ostream& out, const ScatteringFactorTable& table,
                             const std::vector<Reflection>& reflections, const std::vector<double>& s,
                             const std::vector<double>& f) {
    out << "\n\n Atomic scattering factors of material:";
    out << "\n sin(theta)/lambda[Angstrom] vs. f atomic\n";
    for (int k = 0; k < 16; ++k) out << table.s[k] << "\t" << table.f[k] << "\n";
    out << "\n\n Atomic scattering factors of hkl:\n";
    for (std::size_t i = 0; i < reflections.size(); ++i)
        out << reflections[i].text << "\t" << s[i] << "\t" << f[i] << "\n";
}

std::string diffraction_card_path(const std::string& folder, const std::string& material,
                                  const std::string& crystal) {
    // E.g. material "Cu" and crystal "fcc" give Cu_fcc_diffraction_card.dat inside `folder`.
    return join_path(folder, material + "_" + crystal + "_diffraction_card.dat");
}

// sum[i] adds |F|² over every plane of a reflection; the card's |F|² column is its mean per plane,
// and the intensity is 100 × LP × sum over the largest such product, so the strongest reflection
// reads 100: products 320 and 120 give 100 and 37.5.
DiffractionCard diffraction_card(const ExperimentalData& exp, const CrystalData& crystal,
                                 const std::vector<Reflection>& reflections, const std::vector<double>& s,
                                 const std::vector<double>& f, const std::vector<std::vector<double>>& F2) {
    DiffractionCard card;
    card.material = exp.material;
    card.crystal = crystal.crystal;
    card.lat_a = crystal.lat_a;
    card.lat_c = crystal.lat_c;
    card.lambda = exp.lambda;
    const std::size_t n = reflections.size();
    std::vector<double> sum(n, 0.0), lp(n, 0.0);
    double strongest = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        for (double v : F2[i]) sum[i] += v;
        lp[i] = lorentz_polarization(reflections[i].two_theta, exp.LP_parameter);
        if (i == 0 || lp[i] * sum[i] > strongest) strongest = lp[i] * sum[i];
    }
    for (std::size_t i = 0; i < n; ++i) {
        const Reflection& r = reflections[i];
        card.rows.push_back({r.h, r.k, r.l, r.multiplicity, r.two_theta, r.d, sum[i] / r.multiplicity, lp[i],
                             100.0 * lp[i] * sum[i] / strongest, s[i], f[i]});
    }
    return card;
}

DiffractionCard compute_diffraction_card(const ExperimentalData& exp, const CrystalData& crystal,
                                         const Scatterer& scatterer, const std::vector<Reflection>& reflections) {
    const CrystalSystem system = crystal_system(crystal.crystal);
    // An unknown system has no plane lists, so the run stops before any factor is computed.
    if (system == CrystalSystem::Unknown) fatal_stop("\n Wrong crystal system. Exit\n", status::bad_geometry);
    std::vector<double> s, f;
    interpolate_scattering_factors(scatterer.table, reflections, exp.lambda, s, f);
    // A copy carrying the per-atom f; the argument keeps its tables unchanged.
    const Scatterer with_atoms = with_atom_factors(scatterer, s);
    std::vector<PlaneList> planes;
    for (const Reflection& r : reflections) planes.push_back(equivalent_planes(system, r));
    const std::vector<std::vector<double>> F2 = compute_structure_factors(
        crystal.crystal, with_atoms, reflections, f, planes, StructureFactorForm::PerPermutation);
    return diffraction_card(exp, crystal, reflections, s, f, F2);
}

void write_diffraction_card(std::ostream& card, const DiffractionCard& value) {
    card << value.material << "\n\n";
    card << "crystal structure: " << value.crystal << "\n";
    card << "lat_a = " << value.lat_a << "\n";
    card << "lat_c = " << value.lat_c << "\n";
    card << "wavelength [nm] = " << value.lambda << "\n\n";
    card << "h k l\tM\t2_th\td[nm]\t|F|^2\tLPol\tIntensity\tsin(th)/l[A]\tf_atomic\n\n";
    // Precision persists between columns: 2theta has 2 decimals, d 5, |F|² 1, LP and intensity 3,
    // s and f 6.
    card << std::fixed;
    for (const DiffractionCardRow& r : value.rows) {
        card << r.h << " " << r.k << " " << r.l << "\t" << r.multiplicity << "\t" << std::setprecision(2)
             << r.two_theta << "\t" << std::setprecision(5) << r.d << "\t" << std::setprecision(1) << r.F2 << "\t"
             << std::setprecision(3) << r.LP << "\t" << r.intensity << "\t" << std::setprecision(6) << r.s << "\t"
             << r.f << "\n";
    }
}

void write_diffraction_card_file(const std::string& folder, const DiffractionCard& card) {
    // Truncates any earlier card of the same material and crystal.
    std::ofstream file(diffraction_card_path(folder, card.material, card.crystal), std::ios::binary | std::ios::trunc);
    write_diffraction_card(file, card);
}

}  // namespace qorv
