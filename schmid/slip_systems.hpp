// Slip systems: the file Slip-systems.dat (load direction and slip-system lines), the
// expansion of every slip system into its equivalent slip directions and slip-plane
// normals, their unit vectors in the crystal frame and in any orientation, and the list
// of "real" pairs (slip direction lying in the slip plane).
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "orientation.hpp"
#include "reflections.hpp"
#include "texture.hpp"

namespace qorv {

constexpr double kSqrt3 = 1.7320508075688772;
constexpr double kRadToDeg = 57.29577951308232;
constexpr double kDegToRad = 0.017453292519943295;

// One slip-system line as written: direction (Burgers vector) text, plane text, name.
struct SlipSystemText {
    std::string direction, plane, name;
};

// The load direction (0 for a component without its line) and the number of
// slip-system lines of Slip-systems.dat.
struct SlipFileHeader {
    Vec3 load;
    int slip_count = 0;
};

// A slip system with its families parsed and expanded.
struct SlipSystem {
    SlipSystemText text;
    ParsedReflection direction_family;  // u, v, w and multip_burgers
    ParsedReflection plane_family;      // h, k, l and multip_s_plane
    PlaneList directions;               // equivalent directions (u', v', w')
    PlaneList planes;                   // equivalent plane normals (h', k', l')
    std::vector<Vec3> b, n;             // their unit vectors in the crystal frame
};

// Direction and plane-normal unit vectors of one slip system in one orientation.
struct SlipVectors {
    std::vector<Vec3> b, n;
};
// The vectors of every slip system (index s) in one orientation.
using OrientedSlipSystems = std::vector<SlipVectors>;

// A line whose first character other than white space is '#': a comment, ignored.
bool is_comment_line(const std::string& line);

// True when the file can be opened for reading; prints whether it was found.
bool detect_slip_systems_file(const std::string& path, std::ostream& out);

// Load components from the lines holding load_x, load_y, load_z (value after the last
// '='), and the number of lines holding a '<'; comment lines are skipped.
SlipFileHeader read_load_direction(const std::string& path, std::ostream& out);

// Direction, plane and name of one slip-system line: '<' direction '>' '{' plane '}' name.
SlipSystemText parse_slip_system_line(const std::string& line);

// The first `slip_count` slip-system lines of the file (comment lines skipped), in file
// order.
std::vector<SlipSystemText> read_slip_systems(const std::string& path, int slip_count);

// Scales v in place to the given length.
void normalize_to_length(Vec3& v, double length);

// Angle between two vectors in degrees.
double angle_between_deg(const Vec3& a, const Vec3& b);

// Angle in degrees whose cosine is given (a cosine a hair beyond +-1 counts as +-1).
double angle_from_cosine_deg(double cosine);

// A direction-plane pair is a real slip system when it is perpendicular within 0.1 degree
// (both bounds exclusive).
inline bool is_real_pair(double angle_deg) { return angle_deg > 89.9 && angle_deg < 90.1; }

// Equivalent index triples of a family (cubic or hexagonal expansion); an unknown
// crystal system stops with status 2.
PlaneList equivalent_triples(CrystalSystem system, const ParsedReflection& family);

// " <dir>{plane} id:name" lines.
void list_slip_systems(std::ostream& out, const std::vector<SlipSystemText>& texts);

// Indices and multiplicity of a direction or plane family written as three digits, each
// of which may carry a minus sign ("1-10", "-1-12"). Any order and sign of one family
// gives its multiplicity; other texts stop as in the three-digit reflection parser.
ParsedReflection parse_slip_family(const std::string& crystal, const std::string& text);

// Parses every direction and plane text. `parsed`, when given, sees each slip system as
// soon as its two families are read (the program lists its multiplicities there). A family
// without multiplicity (000) then stops with status 1000, naming the slip system.
std::vector<SlipSystem> parse_slip_families(const std::string& crystal, const std::vector<SlipSystemText>& texts,
                                            const std::function<void(const SlipSystem&)>& parsed = {});

// " <h k l>{h k l} multip_burgers = M multip_s_plane = M" line of one slip system.
void write_slip_multiplicity(std::ostream& out, const SlipSystem& system);

// Expands every family into its equivalent directions and planes.
void expand_slip_families(CrystalSystem system, std::vector<SlipSystem>& systems);

// The slip systems of a crystal ready for the Schmid factors: parsed, expanded and given
// unit vectors (a, c: lattice parameters).
std::vector<SlipSystem> prepare_slip_systems(const std::string& crystal, double a, double c,
                                             const std::vector<SlipSystemText>& texts);

// Number of all direction-plane pairs (a slip system without planes adds nothing).
int count_all_slip_pairs(const std::vector<SlipSystem>& systems);
void list_pair_count(std::ostream& out, const std::vector<SlipSystem>& systems);

// Crystal-frame vectors before scaling to unit length. Hexagonal directions are the
// cartesian form of [u v t w], hexagonal planes the normal of (h k i l).
Vec3 crystal_direction(CrystalSystem system, const Miller& uvw, double a, double c);
Vec3 crystal_plane_normal(CrystalSystem system, const Miller& hkl, double a, double c);

// Unit vectors of every equivalent direction and plane; a vector whose squared length
// is not within [0.9999, 1.0001] (or not a number) stops with status 2. The stop message
// formats numbers like `format`.
void build_unit_vectors(const std::ostream& format, CrystalSystem system, double a, double c,
                        std::vector<SlipSystem>& systems);

// The crystal-frame vectors, and the vectors rotated into one orientation.
OrientedSlipSystems crystal_frame_vectors(const std::vector<SlipSystem>& systems);
OrientedSlipSystems rotate_slip_systems(const std::vector<SlipSystem>& systems, const EulerTriple& orientation);

// Vectors in the preferred orientation of every component T = 1..N (slot 0 empty).
std::vector<OrientedSlipSystems> rotate_into_components(const std::vector<SlipSystem>& systems,
                                                        const TextureTable& table);

// The orientation in which the real pairs are listed: the first component's, or the
// crystal frame when there are no components (the real pairs are a property of the
// crystal, not of the texture).
OrientedSlipSystems real_pair_frame(const std::vector<SlipSystem>& systems,
                                    const std::vector<OrientedSlipSystems>& preferred);

// Index text of a direction or plane: three indices for cubic crystals, the four
// Miller-Bravais indices (third one -(first + second)) for hexagonal crystals.
std::string slip_index_text(CrystalSystem system, const Miller& m);

// u'h' + v'k' + (u' + v')(h' + k') + w'l': zero when the Miller-Bravais direction lies in
// the plane.
int four_index_scalar(const Miller& direction, const Miller& plane);

// The list of all pairs with their angles (report) and of the real pairs (console), in
// the orientation `frame`.
void list_real_pairs(std::ostream& console, std::ostream& report, CrystalSystem system,
                     const std::vector<SlipSystem>& systems, const OrientedSlipSystems& frame);

}  // namespace qorv
