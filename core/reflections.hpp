// Reflections: parsing of reflection texts, multiplicity, equivalent planes, and the
// spacing and Bragg angle of a reflection list.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace qorv {

struct Miller {
    int h = 0, k = 0, l = 0;
};
inline bool operator==(const Miller& a, const Miller& b) { return a.h == b.h && a.k == b.k && a.l == b.l; }

// "fcc" and "bcc" are cubic; "hexagonal", "hcp" and "tri" are hexagonal.
enum class CrystalSystem { Cubic, Hexagonal, Unknown };
CrystalSystem crystal_system(const std::string& crystal);

// The equivalent planes of one reflection; entry j is one plane.
using PlaneList = std::vector<Miller>;

struct ParsedReflection {
    int h = 0, k = 0, l = 0;
    int multiplicity = 0;
};

// The representative of the family of planes of (h, k, l), from which its multiplicity
// and its plane list are formed, so that every sign and order of one family gives the
// same ones. Cubic: the absolute indices in descending order. Hexagonal (i = -(h + k)):
// the equivalent plane with h >= k >= 0 and l >= 0 (permutations of h, k, i with a
// common sign, and either sign of l, are equivalent).
Miller family_representative(CrystalSystem system, int h, int k, int l);

// Multiplicity of the family of (h, k, l); 0 only for (0, 0, 0) and an unknown system.
int multiplicity_of(CrystalSystem system, int h, int k, int l);

// Three-character parser: three digits. The indices 000 give multiplicity 0 silently.
ParsedReflection parse_reflection_three_char(const std::string& crystal, const std::string& text);
// Separator parser: "1,1,0", "10.0.0", "1;-1;0", "2_2_0" or three characters.
ParsedReflection parse_reflection_separator(const std::string& crystal, const std::string& text);

enum class ReflectionParser { ThreeChar, Separator };
ParsedReflection parse_reflection(ReflectionParser parser, const std::string& crystal, const std::string& text);

// Equivalent planes of a cubic reflection, in the order of sign groups and arrangements of
// its family's representative: every plane once.
PlaneList cubic_planes(int h, int k, int l, int multiplicity);
// Equivalent planes of a hexagonal reflection (three indices; i = -(h + k) is implied),
// generated from its family's representative. `kept` receives the number of distinct
// candidates.
PlaneList hexagonal_planes(int h, int k, int l, int multiplicity, int* kept = nullptr);
// The checking form: stops with status 2 on a count mismatch, else prints its line.
PlaneList hexagonal_planes_checked(int h, int k, int l, int multiplicity, std::ostream& out);

struct Reflection {
    std::string text;
    int h = 0, k = 0, l = 0;
    int multiplicity = 0;
    double two_theta = 0.0;  // degrees
    double d = 0.0;          // nm
    double N = 0.0;          // h^2 + k^2 + l^2 (cubic) or 1/d^2 in nm^-2 (hexagonal)
    // The text of a reflection that the wavelength cannot reach and that was replaced by
    // the one before it; empty for every reachable one.
    std::string unreachable;
};

// The equivalent planes of a reflection in its crystal system: cubic_planes for a cubic
// one, hexagonal_planes otherwise.
PlaneList equivalent_planes(CrystalSystem system, int h, int k, int l, int multiplicity);
inline PlaneList equivalent_planes(CrystalSystem system, const Reflection& r) {
    return equivalent_planes(system, r.h, r.k, r.l, r.multiplicity);
}
// The checking form: a hexagonal reflection through hexagonal_planes_checked (its line
// printed, status 2 on a count mismatch).
PlaneList equivalent_planes_checked(CrystalSystem system, const Reflection& r, std::ostream& out);
// The checking form for every reflection of a list, in list order.
std::vector<PlaneList> equivalent_planes_checked(CrystalSystem system, const std::vector<Reflection>& reflections,
                                                 std::ostream& out);

// Parses every text and computes d, N and 2theta. A reflection that cannot be reached
// (lambda / 2d > 1) takes the text, indices, multiplicity and 2theta of the one before
// it; when the first one cannot be reached the run stops with status 1000.
std::vector<Reflection> reflection_geometry(const std::vector<std::string>& texts, const std::string& crystal,
                                            double lat_a, double lat_c, double lambda, ReflectionParser parser);

// One warning line for each reflection of the list that a run takes other than it reads:
// one that the wavelength cannot reach (replaced by the one before it), and one of a
// family listed before (its planes are counted again). Each line starts with
// "\n Warning: " and names the reflection.
std::vector<std::string> reflection_list_warnings(const std::vector<Reflection>& reflections,
                                                  const std::string& crystal);

// Interplanar spacing (nm) and the value N of a plane.
double cubic_N(int h, int k, int l);
double hexagonal_D2(int h, int k, int l, double a, double c);

// Bragg angle 2theta in degrees; false when lambda / 2d exceeds 1.
bool bragg_two_theta(double lambda, double d, double& two_theta);

// The reflection table of the input echo: "\n\n num_peaks = " n, the header and one line
// per reflection.
void echo_reflection_table(std::ostream& out, const std::vector<Reflection>& reflections);

// Stops with status 1000 when a reflection text of the three-character form has no
// multiplicity in the crystal system (its plane list would be empty: indices 000).
void stop_without_multiplicity(const std::string& hkl, const std::string& crystal, int multiplicity);

// Three integers written one after another ("1-11").
std::string index_text(int h, int k, int l);

constexpr double kPi = 3.141592653589793;

}  // namespace qorv
