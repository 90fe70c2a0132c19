/*
 * Tests the scattering steps: interpolation in the 16-node scattering-factor tables, the
 * Lorentz-polarization factor, loading tables by material or by atom file, structure factors per
 * lattice, and the written tables and diffraction card. A typical run builds or loads a Scatterer,
 * gets reflections from reflection_geometry, takes s and f per reflection from
 * interpolate_scattering_factors, fills per-atom f with interpolate_atom_factors on the atom path,
 * then calls compute_structure_factors with one plane list per reflection. Builder tests compare
 * the console listing of the building form with what the writer functions produce from loaded
 * values. Fatal stops are caught with expect_fatal and checked by status and message.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <sstream>

#include "scattering.hpp"
#include "test_support.hpp"

using namespace qorv;
using qorv_test::expect_fatal;
using qorv_test::TempDir;

namespace {

// True when text has the shape: '9' stands for one digit, '#' for one or more digits, any
// other character for itself.
bool has_shape(const std::string& text, const std::string& shape) {
    // t walks the text as the shape is consumed; each shape character consumes at least one text
    // character.
    std::size_t t = 0;
    auto digit = [&](std::size_t i) { return i < text.size() && text[i] >= '0' && text[i] <= '9'; };
    for (char c : shape) {
        if (c == '9' || c == '#') {
            if (!digit(t)) return false;
            ++t;
            while (c == '#' && digit(t)) ++t;
        } else {
            if (t >= text.size() || text[t] != c) return false;
            ++t;
        }
    }
    // The whole text must be used up, so "43.32" fits "#.99" but "43.325" does not.
    return t == text.size();
}

// f is exactly f0 + slope * s at the table's own s nodes, so any value interpolated on this table
// can be checked against the closed form.
ScatteringFactorTable line_table(double f0, double slope) {
    ScatteringFactorTable t = empty_scattering_table();
    for (int k = 0; k < 16; ++k) t.f[k] = f0 + slope * t.s[k];
    return t;
}

TEST(Interpolation, StraightLineIsReproducedEverywhere) {
    ScatteringFactorTable t = line_table(12.0, -6.5);
    // The values run below 0 and past 1.5, the last node of a loaded table, so both ends must also
    // stay on the line.
    for (double s : {-0.3, 0.0, 0.05, 0.1, 0.37, 0.95, 1.38, 1.4, 1.47, 1.5, 1.9, 3.0})
        EXPECT_NEAR(interpolate_scattering_factor(t, s), 12.0 - 6.5 * s, 1e-12) << "s = " << s;
}

TEST(Interpolation, GridPointsReturnTheirNodeValues) {
    TempDir unused;
    ScatteringFactorTable t = empty_scattering_table();
    // A strictly decreasing table, so any value between two nodes must lie between their values.
    const double f[16] = {29.0, 27.081, 23.538, 19.869, 16.481, 13.667, 11.464, 9.8091,
                          8.6078, 7.7492, 7.1235, 6.6407, 6.2417, 5.8915, 5.5701, 5.2648};
    for (int k = 0; k < 16; ++k) t.f[k] = f[k];
    EXPECT_DOUBLE_EQ(interpolate_scattering_factor(t, 0.0), 29.0);
    // Interior nodes 1 to 13 are compared to 1e-12; node 0 is compared exactly above.
    for (int k = 1; k <= 13; ++k) EXPECT_NEAR(interpolate_scattering_factor(t, t.s[k]), f[k], 1e-12) << k;
    // Between nodes the value lies between its neighbours for this monotonic table.
    double mid = interpolate_scattering_factor(t, 0.25);
    // 0.25 lies between the nodes 0.2 and 0.3, whose values are f[2] and f[3].
    EXPECT_LT(mid, f[2]);
    EXPECT_GT(mid, f[3]);
}

TEST(Interpolation, SinThetaOverLambda) {
    // 2theta = 60 deg, lambda = 0.1 nm = 1 Angstrom: s = sin 30 / 1 = 0.5.
    EXPECT_NEAR(sin_theta_over_lambda(60, 0.1), 0.5, 1e-15);
}

// The second argument is the monochromator angle in degrees; 0 gives the plain form, (1 + cos^2
// 2theta) / (sin 2theta sin theta), as in the expected values below.
TEST(LorentzPolarization, BothFormsAtNinetyDegrees) {
    // 2theta = 90: cos 2theta = 0, sin 2theta = 1, sin theta = 1/sqrt 2.
    EXPECT_NEAR(lorentz_polarization(90, 0), std::sqrt(2.0), 1e-12);
    // cos 26.6 deg = 0.894154, C = cos^2 = 0.799512, LP = 1 / ((1 + C) sin 45).
    EXPECT_NEAR(lorentz_polarization(90, 26.6), std::sqrt(2.0) / 1.799512, 1e-6);
    // 2theta = 60, no monochromator: (1 + 1/4) / (sqrt3/2 * 1/2).
    EXPECT_NEAR(lorentz_polarization(60, 0), 1.25 / (std::sqrt(3.0) / 4), 1e-12);
    // 2theta = 60 and 120 with the 26.6 degree monochromator (worked separately).
    EXPECT_NEAR(lorentz_polarization(60, 26.6), 1.5398617727, 1e-6);
    EXPECT_NEAR(lorentz_polarization(120, 26.6), 0.8890396090, 1e-6);
}

TEST(LorentzPolarization, MonochromatorFormMeetsThePlainFormAsItsAngleGoesToZero) {
    // A monochromator at a vanishing angle (C -> 1) changes nothing but a constant factor
    // of 1/2, so the relative intensities of the copper lines stay those without one.
    const double copper[] = {43.317, 50.449, 74.126, 89.938, 95.143};
    for (double tt : copper) {
        // At 0.001 degrees C differs from 1 by about (0.001 * pi/180)^2, roughly 3e-10, which is
        // below the 1e-9 relative tolerance.
        EXPECT_NEAR(2 * lorentz_polarization(tt, 0.001), lorentz_polarization(tt, 0), 1e-9 * lorentz_polarization(tt, 0))
            << tt;
        // Ratios to the 111 line are the relative intensities, which must match with and without
        // the monochromator.
        EXPECT_NEAR(lorentz_polarization(tt, 0.001) / lorentz_polarization(43.317, 0.001),
                    lorentz_polarization(tt, 0) / lorentz_polarization(43.317, 0), 1e-9)
            << tt;
    }
}

// Rock salt on the atom path, with hand-made tables whose values are easy to follow.
class RockSalt : public ::testing::Test {
protected:
    // Writes straight-line tables f = 11 - 5 s for Na and f = 17 - 6 s for Cl at s = k/10, and an
    // atom file with Na on the fcc sites and Cl on those sites shifted by (1/2, 1/2, 1/2). "NaCl"
    // is not a name in sf.dat, so building takes the atom path.
    void SetUp() override {
        std::string na = "Na", cl = "Cl";
        for (int k = 0; k < 16; ++k) {
            // std::to_string writes six decimals, e.g. k = 3 gives "9.500000", which is why the
            // loaded values are compared to 1e-6.
            na += " " + std::to_string(11.0 - 5.0 * k / 10.0);
            cl += " " + std::to_string(17.0 - 6.0 * k / 10.0);
        }
        dir.write("sf.dat", na + "\n" + cl + "\n");
        dir.write("atomic_positions.dat",
                  "Na 0 0 0\nNa 0 .5 .5\nNa .5 0 .5\nNa .5 .5 0\nCl .5 .5 .5\nCl .5 0 0\nCl 0 .5 0\nCl 0 0 .5\n");
    }
    TempDir dir;
};

TEST_F(RockSalt, StructureFactorsOf111And200) {
    std::ostringstream out;
    Scatterer sc = build_scattering_tables(dir.file("sf.dat"), "NaCl", dir.file("atomic_positions.dat"), out);
    ASSERT_TRUE(sc.atom_path);
    ASSERT_EQ(sc.atoms.size(), 8u);
    // Arguments: reflections, crystal, a = 0.56402 nm, c = 0 (unused for cubic), wavelength
    // 0.154056 nm, and the parser that reads comma-separated indices.
    auto refl = reflection_geometry({"1,1,1", "2,0,0"}, "fcc", 0.56402, 0, 0.154056, ReflectionParser::Separator);
    std::vector<double> s, f;
    // s and f are filled with one value per reflection; f comes from sc.table, here the last
    // atom's table.
    interpolate_scattering_factors(sc.table, refl, 0.154056, s, f);
    // Fills each atom's own f at the s of every reflection, which the atom-path structure factor
    // uses.
    interpolate_atom_factors(sc, refl, s, out);
    // cubic_planes takes h, k, l and the multiplicity, so 111 gets 8 planes and 200 gets 6.
    std::vector<PlaneList> planes = {cubic_planes(1, 1, 1, 8), cubic_planes(2, 0, 0, 6)};
    // PerPermutation gives one F^2 for every plane in each reflection's list.
    auto F2 = compute_structure_factors("fcc", sc, refl, f, planes, StructureFactorForm::PerPermutation);
    for (int i = 0; i < 2; ++i) {
        const double fna = 11.0 - 5.0 * s[i], fcl = 17.0 - 6.0 * s[i];  // the tables are straight lines
        // For 111 every Cl phase is -1 and every Na phase is +1, so F = 4 (fna - fcl). For 200 all
        // eight phases are +1, so F = 4 (fna + fcl). With s of 111 near 0.1535, fna = 10.23, fcl =
        // 16.08 and F^2 is about 547.
        const double expected = i == 0 ? 16 * (fcl - fna) * (fcl - fna) : 16 * (fna + fcl) * (fna + fcl);
        ASSERT_EQ(F2[i].size(), planes[i].size());
        // A relative tolerance, since F^2 reaches several thousand for 200.
        for (double v : F2[i]) EXPECT_NEAR(v, expected, 1e-9 * expected) << refl[i].text;
    }
    // The f table of the card is the last atom's (Cl).
    EXPECT_NEAR(f[0], 17.0 - 6.0 * s[0], 1e-12);
}

TEST_F(RockSalt, ConsoleListingOfTheAtoms) {
    std::ostringstream out;
    build_scattering_tables(dir.file("sf.dat"), "NaCl", dir.file("atomic_positions.dat"), out);
    const std::string text = out.str();
    // The listing reports the material as missing, the atom file as found, the atom count, and
    // then one row per atom.
    EXPECT_NE(text.find("\n\n materials NaCl does not exist.\n\n atomic_positions.dat exist.\n\n number of atoms: 8\n"
                        "\n\n atom\tx\ty\tz\n Na\t0\t0\t0\n Na\t0\t0.5\t0.5\n"),
              std::string::npos);
    // The table listing has one column per atom and one row per s node: at s = 0, 11 for Na and 17
    // for Cl; at s = 0.1, Na gives 10.5.
    EXPECT_NE(text.find("\n\n s_l\tNa\tNa\tNa\tNa\tCl\tCl\tCl\tCl\t\n 0\t11\t11\t11\t11\t17\t17\t17\t17\t\n 0.1\t10.5\t"),
              std::string::npos);
}

TEST_F(RockSalt, ScanFormUsesTheReflectionsOwnIndicesWithoutFloor) {
    std::ostringstream out;
    Scatterer sc = build_scattering_tables(dir.file("sf.dat"), "NaCl", dir.file("atomic_positions.dat"), out);
    // ThreeChar reads "111" as three one-digit indices.
    auto refl = reflection_geometry({"111"}, "fcc", 0.56402, 0, 0.154056, ReflectionParser::ThreeChar);
    std::vector<double> s, f;
    interpolate_scattering_factors(sc.table, refl, 0.154056, s, f);
    interpolate_atom_factors(sc, refl, s, out);
    // ReflectionOnly takes the reflection's own indices for every entry instead of each
    // permutation's.
    auto F2 = compute_structure_factors("fcc", sc, refl, f, {cubic_planes(1, 1, 1, 8)},
                                        StructureFactorForm::ReflectionOnly);
    const double fna = 11.0 - 5.0 * s[0], fcl = 17.0 - 6.0 * s[0];
    // Each entry must equal the 111 value of the per-permutation test, 16 (fcl - fna)^2.
    for (double v : F2[0]) EXPECT_NEAR(v, 16 * (fcl - fna) * (fcl - fna), 1e-9);
}

// ---- The builders' values, apart from their listings ---------------------------------

TEST_F(RockSalt, LoadedAtomsTablesAndNames) {
    // load_scattering_tables takes no stream and returns only the values that building lists.
    const Scatterer sc = load_scattering_tables(dir.file("sf.dat"), "NaCl", dir.file("atomic_positions.dat"));
    EXPECT_TRUE(sc.atom_path);
    EXPECT_EQ(sc.sf_path, dir.file("sf.dat"));
    EXPECT_EQ(sc.material, "NaCl");
    ASSERT_EQ(sc.atoms.size(), 8u);
    EXPECT_EQ(sc.atoms[0].name, "Na");
    EXPECT_EQ(sc.atoms[4].name, "Cl");
    // atoms[1] is the second line of the file, "Na 0 .5 .5".
    EXPECT_EQ(sc.atoms[1].y, 0.5);
    EXPECT_EQ(sc.atoms[1].x, 0.0);
    for (int k = 0; k < 16; ++k) {
        EXPECT_NEAR(sc.atoms[0].table.f[k], 11.0 - 5.0 * k / 10.0, 1e-6) << k;
        EXPECT_NEAR(sc.atoms[7].table.f[k], 17.0 - 6.0 * k / 10.0, 1e-6) << k;
        // The s nodes are exactly k/10 for every atom.
        EXPECT_EQ(sc.atoms[3].table.s[k], k / 10.0);
    }
    // On the atom path the shared table is the one read for the last atom, Cl.
    EXPECT_EQ(sc.table.f, sc.atoms[7].table.f);  // the last atom's table
    // Per-atom factors stay empty until they are filled for a set of reflections.
    EXPECT_TRUE(sc.atoms[0].f.empty());
}

TEST_F(RockSalt, WriterGivesTheListingOfTheBuildingForm) {
    std::ostringstream out, written;
    build_scattering_tables(dir.file("sf.dat"), "NaCl", dir.file("atomic_positions.dat"), out);
    write_scattering_tables(written, load_scattering_tables(dir.file("sf.dat"), "NaCl", dir.file("atomic_positions.dat")));
    // The writer run on loaded values must give the building listing byte for byte.
    EXPECT_EQ(written.str(), out.str());
    // A lookup that does not find the material prints Opening and Closing with no "Reading
    // parameters..." between them.
    const std::string lookup = "\n Opening '" + dir.file("sf.dat") + "'\n Closing '" + dir.file("sf.dat") + "'\n";
    // rfind(x, 0) == 0 tests that the listing starts with x.
    EXPECT_EQ(out.str().rfind(lookup + "\n\n materials NaCl does not exist.", 0), 0u) << out.str();
}

TEST_F(RockSalt, AtomFactorsAtEveryReflection) {
    const Scatterer loaded = load_scattering_tables(dir.file("sf.dat"), "NaCl", dir.file("atomic_positions.dat"));
    const std::vector<double> s = {0.1, 0.25, 0.9};
    // with_atom_factors returns a Scatterer with each atom's f filled at the given s values.
    const Scatterer sc = with_atom_factors(loaded, s);
    ASSERT_EQ(sc.atoms.size(), 8u);
    for (const AtomSite& atom : sc.atoms) {
        ASSERT_EQ(atom.f.size(), 3u);
        // Each value must equal exact interpolation in that atom's own table.
        for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(atom.f[i], interpolate_scattering_factor(atom.table, s[i]));
    }
    EXPECT_NEAR(sc.atoms[0].f[1], 11.0 - 5.0 * 0.25, 1e-6);  // the table is a straight line
    EXPECT_TRUE(loaded.atoms[0].f.empty());                  // the argument is a copy
    // The table of the building form, and its values.
    auto refl = reflection_geometry({"1,1,1", "2,0,0", "2,2,0"}, "fcc", 0.56402, 0, 0.154056,
                                    ReflectionParser::Separator);
    std::ostringstream out, written;
    // A copy for the building form, which changes its argument in place and writes the listing.
    Scatterer in_place = loaded;
    interpolate_atom_factors(in_place, refl, s, out);
    write_atom_factors(written, sc, refl);
    // The writer of the value form must give the same listing as the building form.
    EXPECT_EQ(written.str(), out.str());
    EXPECT_EQ(out.str().rfind("\n\n Atomic scattering factors of hkl:\n\n hkl\tNa\tNa\tNa\tNa\tCl\tCl\tCl\tCl\t\n 1,1,1\t", 0),
              0u);
    // Both forms must give identical values for every atom.
    for (std::size_t a = 0; a < 8; ++a) EXPECT_EQ(in_place.atoms[a].f, sc.atoms[a].f);
}

TEST(ScatteringBuilder, MaterialPath) {
    TempDir dir;
    std::string cu = "Cu";
    for (int k = 0; k < 16; ++k) cu += " " + std::to_string(29.0 - 10.0 * k / 10.0);
    // A non-matching Xx line comes first, so the lookup must go past it to reach Cu.
    dir.write("sf.dat", "Xx 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1\n" + cu + "\n");
    // Cu is found in sf.dat, so the missing atom file is never needed.
    const Scatterer sc = load_scattering_tables(dir.file("sf.dat"), "Cu", dir.file("none.dat"));
    EXPECT_FALSE(sc.atom_path);
    EXPECT_TRUE(sc.atoms.empty());
    EXPECT_EQ(sc.material, "Cu");
    // 29 - 10 k / 10 is 29 - k.
    for (int k = 0; k < 16; ++k) EXPECT_NEAR(sc.table.f[k], 29.0 - k, 1e-6) << k;
    // Nothing to add on the material path, nothing to list.
    EXPECT_TRUE(with_atom_factors(sc, {0.1, 0.2}).atoms.empty());
    std::ostringstream factors;
    // With no atoms, write_atom_factors writes nothing at all.
    write_atom_factors(factors, sc, reflection_geometry({"1,1,1"}, "fcc", 0.36, 0, 0.15, ReflectionParser::Separator));
    EXPECT_EQ(factors.str(), "");
    std::ostringstream out, written;
    build_scattering_tables(dir.file("sf.dat"), "Cu", dir.file("none.dat"), out);
    write_scattering_tables(written, sc);
    EXPECT_EQ(written.str(), out.str());
    // A found material adds "Reading parameters..." between Opening and Closing.
    EXPECT_EQ(out.str(), "\n Opening '" + dir.file("sf.dat") + "'\n Reading parameters...\n Closing '" + dir.file("sf.dat") +
                             "'\n");
}

TEST(ScatteringBuilder, StopsAsTheBuildingFormDoes) {
    TempDir dir;
    dir.write("sf.dat", "Cu 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1\n");
    // The material is not in sf.dat and the atom file is missing: status 1.
    auto stop = expect_fatal([&] { load_scattering_tables(dir.file("sf.dat"), "NaCl", dir.file("none.dat")); });
    EXPECT_EQ(stop.status, 1);
    EXPECT_EQ(std::string(stop.what()), "\n\n could not open atomic_positions.dat or does not exist. Exit.\n\n");
    // The first Cu is found; Xx is not, so the stop comes before the third line is looked up.
    dir.write("atoms.dat", "Cu 0 0 0\nXx 0.5 0.5 0.5\nCu 0 0 0\n");
    stop = expect_fatal([&] { load_scattering_tables(dir.file("sf.dat"), "NaCl", dir.file("atoms.dat")); });
    // A missing atom stops with status -1, naming the atom and the scattering-factor file.
    EXPECT_EQ(stop.status, -1);
    EXPECT_EQ(std::string(stop.what()),
              "\n\n\n Error!\n material: Xx does not exist in the\n " + dir.file("sf.dat") + "\n Exit.\n");
}

TEST(AtomPath, AStopLeavesTheListingUpToIt) {
    TempDir dir;
    dir.write("sf.dat", "Cu 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1\n");
    const std::string sf = dir.file("sf.dat");
    const std::string found = "\n Opening '" + sf + "'\n Reading parameters...\n Closing '" + sf + "'\n";
    const std::string missing = "\n Opening '" + sf + "'\n Closing '" + sf + "'\n";
    const std::string head = missing + "\n\n materials NaCl does not exist.";
    // No atom file: the material's lookup and its line.
    std::ostringstream out;
    // At the stop, the stream holds only the failed material lookup and its line.
    expect_fatal([&] { build_scattering_tables(sf, "NaCl", dir.file("none.dat"), out); });
    EXPECT_EQ(out.str(), head);
    // An atom missing from the scattering factors: the atoms, and the lookups up to it.
    dir.write("atoms.dat", "Cu 0 0 0\nXx 0.5 0.5 0.5\nCu 0 0 0\n");
    std::ostringstream out2;
    expect_fatal([&] { build_scattering_tables(sf, "NaCl", dir.file("atoms.dat"), out2); });
    // All atoms are listed first; then Cu's lookup (found) and Xx's (not found) are written before
    // the stop, and the third atom is never looked up.
    EXPECT_EQ(out2.str(), head + "\n\n atomic_positions.dat exist.\n\n number of atoms: 3\n\n\n atom\tx\ty\tz\n"
                                 " Cu\t0\t0\t0\n Xx\t0.5\t0.5\t0.5\n Cu\t0\t0\t0\n" +
                                 found + missing);
}

// "copper" is not a name in sf.dat (its entry is "Cu"), so building takes the atom path with four
// Cu atoms on the fcc sites.
TEST(StructureFactors, ForbiddenReflectionOfAnFccBasisIsExactlyZero) {
    TempDir dir;
    std::string cu = "Cu";
    for (int k = 0; k < 16; ++k) cu += " " + std::to_string(29.0 - 10.0 * k / 10.0);
    dir.write("sf.dat", cu + "\n");
    dir.write("atoms.dat", "Cu 0 0 0\nCu 0 .5 .5\nCu .5 0 .5\nCu .5 .5 0\n");
    std::ostringstream out;
    Scatterer sc = build_scattering_tables(dir.file("sf.dat"), "copper", dir.file("atoms.dat"), out);
    auto refl = reflection_geometry({"1,0,0"}, "fcc", 0.36149, 0, 0.154056, ReflectionParser::Separator);
    std::vector<double> s, f;
    interpolate_scattering_factors(sc.table, refl, 0.154056, s, f);
    interpolate_atom_factors(sc, refl, s, out);
    auto F2 = compute_structure_factors("fcc", sc, refl, f, {cubic_planes(1, 0, 0, 6)},
                                        StructureFactorForm::PerPermutation);
    // For 100 the phases are 1, 1, -1, -1, and the result must be exactly zero, with no rounding
    // left over.
    for (double v : F2[0]) EXPECT_EQ(v, 0.0);
}

TEST(StructureFactors, MaterialPathHexagonal) {
    // A Scatterer built by hand with only a table, so the material path's lattice rules decide.
    Scatterer sc;
    sc.table = line_table(12, -5);
    auto refl = reflection_geometry({"0,0,1", "0,0,2", "1,0,0"}, "hcp", 0.32094, 0.52108, 0.154056,
                                    ReflectionParser::Separator);
    std::vector<double> s, f;
    interpolate_scattering_factors(sc.table, refl, 0.154056, s, f);
    std::vector<PlaneList> planes = {hexagonal_planes(0, 0, 1, 2), hexagonal_planes(0, 0, 2, 2),
                                     hexagonal_planes(1, 0, 0, 6)};
    auto F2 = compute_structure_factors("hcp", sc, refl, f, planes, StructureFactorForm::PerPermutation);
    for (double v : F2[0]) EXPECT_EQ(v, 0.0);  // forbidden: l odd, h + 2k a multiple of 3
    // 002 puts the second hcp atom at phase 2 pi, so F = 2f and F^2 = 4f^2.
    for (double v : F2[1]) EXPECT_NEAR(v, 4 * f[1] * f[1], 1e-9);
    for (double v : F2[2]) EXPECT_NEAR(v, f[2] * f[2], 1e-9);  // cos^2(pi/3) = 1/4
}

TEST(StructureFactors, MaterialPathCubicAndWrongKeyword) {
    Scatterer sc;
    sc.table = line_table(20, -5);
    auto refl = reflection_geometry({"1,0,0"}, "bcc", 0.28665, 0, 0.154056, ReflectionParser::Separator);
    std::vector<double> s, f;
    interpolate_scattering_factors(sc.table, refl, 0.154056, s, f);
    std::vector<PlaneList> planes = {cubic_planes(1, 0, 0, 6)};
    // 100 is forbidden in both cubic lattices, as the atoms of their cells give.
    for (const char* crystal : {"bcc", "fcc"}) {
        const auto F2 = compute_structure_factors(crystal, sc, refl, f, planes, StructureFactorForm::PerPermutation);
        for (double v : F2[0]) EXPECT_EQ(v, 0.0) << crystal;
    }
    refl = reflection_geometry({"1,1,0"}, "bcc", 0.28665, 0, 0.154056, ReflectionParser::Separator);
    interpolate_scattering_factors(sc.table, refl, 0.154056, s, f);
    planes = {cubic_planes(1, 1, 0, 12)};
    // All 12 permutations of 110 have h + k + l even, so bcc gives F = 2f for each, and entry 3
    // stands for any of them.
    EXPECT_NEAR(compute_structure_factors("bcc", sc, refl, f, planes, StructureFactorForm::PerPermutation)[0][3],
                4 * f[0] * f[0], 1e-9);
    auto stop = expect_fatal([&] {
        // Any crystal other than those handled stops with status 1.
        compute_structure_factors("tri", sc, refl, f, planes, StructureFactorForm::PerPermutation);
    });
    EXPECT_EQ(stop.status, 1);
    EXPECT_EQ(std::string(stop.what()), "\n\n\n Wrong crystal system. Exit.\n\n");
}

TEST(StructureFactors, MaterialPathForbidsWhatTheAtomsOfTheCellCancel) {
    // The conventional cells: fcc (0,0,0), (0,1/2,1/2), (1/2,0,1/2), (1/2,1/2,0); bcc (0,0,0),
    // (1/2,1/2,1/2); hcp (0,0,0), (1/3,2/3,1/2). A reflection is forbidden exactly where the
    // sum of exp(2 pi i (h x + k y + l z)) over the cell vanishes.
    const std::vector<std::array<double, 3>> fcc = {{0, 0, 0}, {0, .5, .5}, {.5, 0, .5}, {.5, .5, 0}};
    const std::vector<std::array<double, 3>> bcc = {{0, 0, 0}, {.5, .5, .5}};
    const std::vector<std::array<double, 3>> hcp = {{0, 0, 0}, {1.0 / 3, 2.0 / 3, .5}};
    auto cell_sum = [](const std::vector<std::array<double, 3>>& cell, int h, int k, int l) {
        double re = 0, im = 0;
        for (const auto& a : cell) {
            const double phase = 2 * kPi * (h * a[0] + k * a[1] + l * a[2]);
            re += std::cos(phase);
            im += std::sin(phase);
        }
        // The magnitude of the cell sum; below 1e-9 counts as complete cancellation.
        return std::hypot(re, im);
    };
    // All 343 index triples in [-3, 3], including 000, where every cell sum equals its atom count.
    for (int h = -3; h <= 3; ++h)
        for (int k = -3; k <= 3; ++k)
            for (int l = -3; l <= 3; ++l) {
                EXPECT_EQ(lattice_forbids("fcc", h, k, l), cell_sum(fcc, h, k, l) < 1e-9) << h << k << l;
                EXPECT_EQ(lattice_forbids("bcc", h, k, l), cell_sum(bcc, h, k, l) < 1e-9) << h << k << l;
                EXPECT_EQ(lattice_forbids("hcp", h, k, l), cell_sum(hcp, h, k, l) < 1e-9) << h << k << l;
            }
}

TEST(StructureFactorTable, AFileThatCannotBeCreatedOrWrittenStops) {
    Scatterer sc;
    sc.table = line_table(20, -5);
    auto refl = reflection_geometry({"1,1,1"}, "fcc", 0.36149, 0, 0.154056, ReflectionParser::Separator);
    std::vector<double> s, f;
    interpolate_scattering_factors(sc.table, refl, 0.154056, s, f);
    const std::vector<PlaneList> planes = {cubic_planes(1, 1, 1, 8)};
    TempDir dir;
    // A directory at the table's path, so the file cannot be created.
    dir.make_dir("F2_hkl.dat");  // a folder where the table should go
    struct Case {
        std::string path, says;
    };
    // Writes to /dev/full fail on Linux, so opening succeeds and writing fails.
    const Case cases[] = {{dir.file("F2_hkl.dat"), "' file cannot be created."},
                          {"/dev/full", "' file cannot be written."}};
    for (const Case& c : cases) {
        auto stop = expect_fatal([&] { write_structure_factor_table(c.path, "fcc", sc, refl, f, planes); });
        EXPECT_EQ(stop.status, 1) << c.path;
        // Both stops use one message format and differ only in the path and its ending.
        EXPECT_EQ(std::string(stop.what()), "\n ERROR!\n The '" + c.path + c.says + "\n EXIT\n\n");
    }
}

TEST(AtomPath, StopsWithTheirMessages) {
    TempDir dir;
    dir.write("sf.dat", "Cu 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1\n");
    std::ostringstream out;
    auto stop = expect_fatal([&] { build_scattering_tables(dir.file("sf.dat"), "NaCl", dir.file("none.dat"), out); });
    EXPECT_EQ(stop.status, 1);
    EXPECT_EQ(std::string(stop.what()), "\n\n could not open atomic_positions.dat or does not exist. Exit.\n\n");
    // Xx is missing from sf.dat, so building stops after finding Cu.
    dir.write("atoms.dat", "Cu 0 0 0\nXx 0.5 0.5 0.5\n");
    stop = expect_fatal([&] { build_scattering_tables(dir.file("sf.dat"), "NaCl", dir.file("atoms.dat"), out); });
    EXPECT_EQ(stop.status, -1);
    EXPECT_EQ(std::string(stop.what()),
              "\n\n\n Error!\n material: Xx does not exist in the\n " + dir.file("sf.dat") + "\n Exit.\n");
}

TEST(AtomPath, FileWithoutAnAtomStopsNamingIt) {
    // No atom, no scattering: the run stops instead of computing zeros and not-a-numbers.
    for (const char* text : {"", "\n\n\r\n"}) {
        TempDir dir;
        dir.write("sf.dat", "Cu 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1\n");
        dir.write("atoms.dat", text);
        std::ostringstream out;
        auto stop =
            expect_fatal([&] { build_scattering_tables(dir.file("sf.dat"), "NaCl", dir.file("atoms.dat"), out); });
        EXPECT_EQ(stop.status, 1);
        // The message names the count, the file and the accepted range, 1 to 10000 non-empty
        // lines.
        EXPECT_EQ(std::string(stop.what()),
                  "\n\nERROR! number of atoms = 0 in '" + dir.file("atoms.dat") +
                      "' is outside what this program accepts (non-empty lines from 1 to 10000).\nExit...\n\n");
    }
}

TEST(StructureFactorTable, EveryPermutationWithABlankLineAfterEachReflection) {
    TempDir dir;
    Scatterer sc;
    sc.table = line_table(20, -5);
    auto refl = reflection_geometry({"1,1,1", "2,0,0"}, "fcc", 0.36149, 0, 0.154056, ReflectionParser::Separator);
    std::vector<double> s, f;
    interpolate_scattering_factors(sc.table, refl, 0.154056, s, f);
    write_structure_factor_table(dir.file("F2_hkl.dat"), "fcc", sc, refl, f,
                                 {cubic_planes(1, 1, 1, 8), cubic_planes(2, 0, 0, 6)});
    std::istringstream in(dir.read("F2_hkl.dat"));
    std::string line;
    std::getline(in, line);
    // The header line comes before every data line.
    EXPECT_EQ(line, "H K L\t\tF2\t\tF");
    std::vector<std::string> lines;
    while (std::getline(in, line)) lines.push_back(line);
    // 8 rows of 111, a blank line, 6 rows of 200, a blank line.
    ASSERT_EQ(lines.size(), 8u + 1 + 6 + 1);
    // The first permutation of 111 is written as "-111", with the signed indices run together.
    EXPECT_EQ(lines[1].substr(0, 6), "-111\t\t");
    EXPECT_EQ(lines[8], "");
    EXPECT_EQ(lines[9].substr(0, 5), "200\t\t");
    EXPECT_EQ(lines[15], "");
    // F is the square root of F2 on every line.
    std::istringstream row(lines[0]);
    std::string hkl;
    double F2v, F;
    row >> hkl >> F2v >> F;
    // The tolerance leaves room for the digits written in each column.
    EXPECT_NEAR(F, std::sqrt(F2v), 1e-4 * F);
}

TEST(DiffractionCard, CopperWithShippedData) {
    TempDir dir;
    std::ostringstream out;
    // The data file shipped with the examples, so copper's real factors are used.
    const std::string sf = qorv_test::source_path("examples/Materials_Data/qorv_atomic_sc_f_data.dat");
    Scatterer sc = build_scattering_tables(sf, "Cu", dir.file("none.dat"), out);
    ASSERT_FALSE(sc.atom_path);
    auto refl = reflection_geometry({"111", "200", "220", "311", "222"}, "fcc", 0.36149, 0, 0.154056,
                                    ReflectionParser::Separator);
    std::vector<double> s, f;
    interpolate_scattering_factors(sc.table, refl, 0.154056, s, f);
    std::vector<PlaneList> planes;
    // Each reflection's plane list comes from its own indices and multiplicity.
    for (const auto& r : refl) planes.push_back(cubic_planes(r.h, r.k, r.l, r.multiplicity));
    auto F2 = compute_structure_factors("fcc", sc, refl, f, planes, StructureFactorForm::PerPermutation);
    // Fields in order: material, wavelength, LP parameter and detector distance.
    ExperimentalData exp{"Cu", 0.154056, 0, 300};
    // Fields in order: crystal, lat_a and lat_c.
    CrystalData crystal{"fcc", 0.36149, 0};
    // The card from values alone is the card of the program's steps.
    const DiffractionCard value = compute_diffraction_card(exp, crystal, sc, refl);
    const DiffractionCard steps = diffraction_card(exp, crystal, refl, s, f, F2);
    ASSERT_EQ(value.rows.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(value.rows[i].F2, steps.rows[i].F2);
        EXPECT_EQ(value.rows[i].intensity, steps.rows[i].intensity);
    }
    // The file is named after material and crystal: Cu_fcc_diffraction_card.dat.
    write_diffraction_card_file(dir.path(), value);
    std::istringstream card(dir.read("Cu_fcc_diffraction_card.dat"));
    std::string line;
    std::vector<std::string> lines;
    while (std::getline(card, line)) lines.push_back(line);
    // Nine header lines, then one row per reflection.
    ASSERT_EQ(lines.size(), 9u + 5);
    EXPECT_EQ(lines[0], "Cu");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], "crystal structure: fcc");
    EXPECT_EQ(lines[3], "lat_a = 0.36149");
    EXPECT_EQ(lines[4], "lat_c = 0");
    EXPECT_EQ(lines[5], "wavelength [nm] = 0.154056");
    EXPECT_EQ(lines[6], "");
    EXPECT_EQ(lines[7], "h k l\tM\t2_th\td[nm]\t|F|^2\tLPol\tIntensity\tsin(th)/l[A]\tf_atomic");
    EXPECT_EQ(lines[8], "");
    // Fixed decimals per column: '9' one digit, '#' one or more digits.
    const std::string row = "9 9 9\t#\t#.99\t9.99999\t#.9\t#.999\t#.999\t9.999999\t#.999999";
    for (int i = 9; i < 14; ++i) EXPECT_TRUE(has_shape(lines[i], row)) << lines[i];
    // Bragg angles and spacings worked by hand; 111 is the strongest line of copper.
    const char* starts[] = {"1 1 1\t8\t43.32\t", "2 0 0\t6\t50.45\t", "2 2 0\t12\t74.13\t", "3 1 1\t24\t89.94\t",
                            "2 2 2\t8\t95.15\t"};
    // N = h^2 + k^2 + l^2 for 111, 200, 220, 311 and 222, so d = a / sqrt N.
    const double N[] = {3, 4, 8, 11, 12};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(lines[9 + i].rfind(starts[i], 0), 0u) << lines[9 + i];
        std::istringstream fields(lines[9 + i]);
        int h, k, l, M;
        double two_theta, d, F2mean, lp, intensity, s_value, f_value;
        fields >> h >> k >> l >> M >> two_theta >> d >> F2mean >> lp >> intensity >> s_value >> f_value;
        EXPECT_NEAR(d, 0.36149 / std::sqrt(N[i]), 5e-6);
        // For 111, 2theta = 43.32 gives sin 21.66 / 1.54056, about 0.2396.
        EXPECT_NEAR(s_value, std::sin(two_theta / 2 * kPi / 180) / 1.54056, 1e-4);  // s = sin(theta) / lambda[A]
        // The absolute 0.05 allows for the three decimals written for F^2.
        EXPECT_NEAR(F2mean, 16 * f_value * f_value, 0.05 + 1e-5 * F2mean);          // (4f)^2 of the fcc cell
    }
    // Intensities are scaled so the strongest line, 111, reads 100.000, and no other line reaches
    // it.
    EXPECT_NE(lines[9].find("\t100.000\t"), std::string::npos);
    for (int i = 10; i < 14; ++i) EXPECT_EQ(lines[i].find("\t100.000\t"), std::string::npos);
}

}  // namespace
