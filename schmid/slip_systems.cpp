/*
 * Turns the slip-system lines of Slip-systems.dat into direction and plane index families, expands
 * each family into its equivalent triples, and turns those into unit vectors in the crystal frame.
 * read_load_direction counts the lines holding '<', and read_slip_systems takes up to a given
 * number of lines by the same test. prepare_slip_systems runs parsing, expansion and
 * build_unit_vectors in that order, because each step fills the fields the next one reads. The
 * vectors are then copied or rotated into OrientedSlipSystems, whose slot s and element order
 * follow systems[s].directions and planes; list_real_pairs depends on that when it pairs them by
 * index.
 */
#include "slip_systems.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <sstream>

#include "frame.hpp"
#include "params.hpp"

namespace qorv {

bool detect_slip_systems_file(const std::string& path, std::ostream& out) {
    if (file_is_readable(path)) {
        out << "\n Slip-systems.dat file is detected: '" << path << "'\n";
        return true;
    }
    out << "\n Slip-systems.dat file is NOT detected'\n";
    return false;
}

bool is_comment_line(const std::string& line) {
    // Only a '#' as the first non-blank character makes a comment. An empty or all-blank line is
    // not a comment, but it holds no '<', so it adds no slip system.
    const std::size_t first = line.find_first_not_of(" \t\r\v\f");
    return first != std::string::npos && line[first] == '#';
}

SlipFileHeader read_load_direction(const std::string& path, std::ostream& out) {
    SlipFileHeader header;
    out << "\n Opening '" << path << "'";
    std::ifstream in(path, std::ios::binary);
    std::string line;
    // Every non-comment line is tested for all three keys, so a later line with the same key
    // overwrites an earlier value. A line that also holds '<' both sets a component and counts as
    // a slip-system line.
    while (read_line(in, line)) {
        if (is_comment_line(line)) continue;
        const KeyedReal x = parse_keyed_real(line, "load_x");
        const KeyedReal y = parse_keyed_real(line, "load_y");
        const KeyedReal z = parse_keyed_real(line, "load_z");
        if (x.found) header.load.x = x.value;
        if (y.found) header.load.y = y.value;
        if (z.found) header.load.z = z.value;
        // read_slip_systems picks its lines with the same '<' test, so this count matches the
        // lines it takes.
        if (line.find('<') != std::string::npos) ++header.slip_count;
    }
    in.close();
    out << "\n Closing '" << path << "'\n";
    return header;
}

namespace {

// The characters after the first `open` (or from the line start without one) up to the
// first `close` of the line (or to the line end when it is missing or comes earlier).
std::string field_between(const std::string& line, char open, char close) {
    const std::size_t o = line.find(open);
    const std::size_t start = o == std::string::npos ? 0 : o + 1;
    const std::size_t c = line.find(close);
    // For "<1-10>{111} basal" with '<' and '>' this gives start 1, close 5 and "1-10". A close
    // before the open, as in ">a<b", leaves everything after the open ("b").
    if (c == std::string::npos || c < start) return line.substr(start);
    return line.substr(start, c - start);
}

}  // namespace

SlipSystemText parse_slip_system_line(const std::string& line) {
    SlipSystemText t;
    t.direction = field_between(line, '<', '>');
    t.plane = field_between(line, '{', '}');
    // The name is everything after the first '}', put through remove_white_space. Without a '}'
    // the whole line is taken.
    const std::size_t c = line.find('}');
    t.name = remove_white_space(line.substr(c == std::string::npos ? 0 : c + 1));
    return t;
}

std::vector<SlipSystemText> read_slip_systems(const std::string& path, int slip_count) {
    std::vector<SlipSystemText> texts;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    // The count is checked before each read, so at most slip_count lines are taken and the rest of
    // the file is left unread. Fewer matching lines give a shorter vector.
    while (static_cast<int>(texts.size()) < slip_count && read_line(in, line)) {
        if (is_comment_line(line)) continue;
        if (line.find('<') != std::string::npos) texts.push_back(parse_slip_system_line(line));
    }
    return texts;
}

void normalize_to_length(Vec3& v, double length) {
    // A zero vector divides by zero, which gives an infinite scale and NaN components.
    // unit_vector's range check then stops on them.
    const double scale = length / std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    v.x *= scale;
    v.y *= scale;
    v.z *= scale;
}

double angle_between_deg(const Vec3& a, const Vec3& b) {
    // The cosine goes through the clamp below, so parallel or antiparallel vectors give 0 or 180
    // degrees rather than NaN.
    return angle_from_cosine_deg(dot(a, b) / (std::sqrt(norm2(a)) * std::sqrt(norm2(b))));
}

double angle_from_cosine_deg(double cosine) {
    // Rounding can put parallel vectors a hair beyond +-1, where acos has no value.
    if (cosine > 1.0) cosine = 1.0;
    if (cosine < -1.0) cosine = -1.0;
    return std::acos(cosine) * kRadToDeg;
}

PlaneList equivalent_triples(CrystalSystem system, const ParsedReflection& f) {
    if (system == CrystalSystem::Unknown) fatal_stop("", status::bad_geometry);
    return equivalent_planes(system, f.h, f.k, f.l, f.multiplicity);
}

void list_slip_systems(std::ostream& out, const std::vector<SlipSystemText>& texts) {
    out << "\n Slip Systems:\n";
    for (const SlipSystemText& t : texts) out << " <" << t.direction << ">{" << t.plane << "} id:" << t.name << "\n";
}

ParsedReflection parse_slip_family(const std::string& crystal, const std::string& text) {
    // Three indices, each one digit with an optional minus sign in front of it.
    int index[3] = {0, 0, 0};
    std::size_t at = 0;
    // Only texts holding a '-' take the signed path; plain texts such as "111" go straight to the
    // three-digit parser.
    bool signed_form = text.find('-') != std::string::npos;
    // Each index is an optional '-' followed by one digit: "-1-12" gives {-1, -1, 2} with at = 5,
    // the text's length. In "1-1" the third index runs past the end, which clears signed_form.
    for (int i = 0; i < 3 && signed_form; ++i) {
        const bool minus = at < text.size() && text[at] == '-';
        if (minus) ++at;
        if (at >= text.size() || text[at] < '0' || text[at] > '9') signed_form = false;
        else index[i] = minus ? -(text[at++] - '0') : text[at++] - '0';
    }
    // Leftover characters, with at short of the size, also fall back, so "1-10x" goes to the
    // three-character parser as written.
    if (!signed_form || at != text.size()) return parse_reflection_three_char(crystal, text);
    // The digits without their signs go through the three-digit parser for its checks.
    std::string digits;
    for (int v : index) digits += static_cast<char>('0' + std::abs(v));
    // That parser sees only absolute values, so the indices are replaced and the multiplicity is
    // recomputed from the signed ones. For "1-10" it checks "110", and r then holds 1, -1, 0.
    ParsedReflection r = parse_reflection_three_char(crystal, digits);
    r.h = index[0];
    r.k = index[1];
    r.l = index[2];
    r.multiplicity = multiplicity_of(crystal_system(crystal), r.h, r.k, r.l);
    return r;
}

std::vector<SlipSystem> parse_slip_families(const std::string& crystal, const std::vector<SlipSystemText>& texts,
                                            const std::function<void(const SlipSystem&)>& parsed) {
    std::vector<SlipSystem> systems;
    for (const SlipSystemText& t : texts) {
        SlipSystem s;
        s.text = t;
        s.direction_family = parse_slip_family(crystal, t.direction);
        s.plane_family = parse_slip_family(crystal, t.plane);
        // The callback runs before the check below, so a bad slip system's multiplicity line is
        // printed before the stop.
        if (parsed) parsed(s);
        const ParsedReflection& d = s.direction_family;
        const ParsedReflection& p = s.plane_family;
        if (d.multiplicity < 1 || p.multiplicity < 1) {
            // systems.size() + 1 is this text's 1-based position, since every earlier text was
            // pushed. When both families have no members, only the direction family is named.
            fatal_stop("\nERROR! Slip system " + std::to_string(systems.size() + 1) + " of Slip-systems.dat, <" +
                           t.direction + ">{" + t.plane + "} " + t.name + ": the " +
                           (d.multiplicity < 1 ? "direction family " + t.direction : "plane family " + t.plane) +
                           " has no members in a " + crystal + " crystal.\nExit...",
                       status::bad_hkl);
        }
        systems.push_back(s);
    }
    return systems;
}

void write_slip_multiplicity(std::ostream& out, const SlipSystem& s) {
    const ParsedReflection& d = s.direction_family;
    const ParsedReflection& p = s.plane_family;
    out << " <" << d.h << " " << d.k << " " << d.l << ">"
        << "{" << p.h << " " << p.k << " " << p.l << "}"
        << " multip_burgers = " << d.multiplicity << " multip_s_plane = " << p.multiplicity << "\n";
}

void expand_slip_families(CrystalSystem system, std::vector<SlipSystem>& systems) {
    for (SlipSystem& s : systems) {
        // This overwrites any earlier expansion. build_unit_vectors reads these lists, so it must
        // run after this.
        s.directions = equivalent_triples(system, s.direction_family);
        s.planes = equivalent_triples(system, s.plane_family);
    }
}

int count_all_slip_pairs(const std::vector<SlipSystem>& systems) {
    int count = 0;
    for (const SlipSystem& s : systems) {
        // This counts multiplicities, not the sizes of the expanded lists, so the count does not
        // depend on expand_slip_families having run.
        if (s.plane_family.multiplicity >= 1) count += s.direction_family.multiplicity * s.plane_family.multiplicity;
    }
    return count;
}

void list_pair_count(std::ostream& out, const std::vector<SlipSystem>& systems) {
    out << "\n Slip Systems with permutations:\n"
        << " Number of all slip systems: " << count_all_slip_pairs(systems) << "\n";
}

Vec3 crystal_direction(CrystalSystem system, const Miller& d, double a, double c) {
    // Every system other than cubic takes the formula below, with t = -(u + v). [1 0 0] gives
    // (sqrt3 a, 0, 0), which unit_vector scales to (1, 0, 0); [0 0 1] gives (0, 0, c). A cubic [0
    // 0 0] gives NaN, stopped later.
    if (system == CrystalSystem::Cubic) {
        const double length = std::sqrt(double(d.h) * d.h + double(d.k) * d.k + double(d.l) * d.l);
        return {d.h / length, d.k / length, d.l / length};
    }
    // [u v t w] = u a1 + v a2 + t a3 + w c with a1 = a (sqrt3/2, -1/2, 0), a2 = a (0, 1, 0).
    return {(d.h + d.k / 2.0) * kSqrt3 * a, 1.5 * d.k * a, d.l * c};
}

Vec3 crystal_plane_normal(CrystalSystem system, const Miller& p, double a, double c) {
    // Only the normal vector e of crystal_normal's result is kept. Its length does not matter,
    // since unit_vector scales it.
    return crystal_normal(system, p, a, c).e;
}

namespace {

// Scales to unit length and stops when the result is not of unit length.
Vec3 unit_vector(const std::ostream& format, Vec3 v, const Miller& indices) {
    normalize_to_length(v, 1.0);
    const double e2 = norm2(v);
    // The negated test also catches NaN, which fails both comparisons. The message copies the
    // caller's flags and precision, so e2 prints in that format.
    if (!(e2 >= 0.9999 && e2 <= 1.0001)) {
        std::ostringstream msg;
        msg.flags(format.flags());
        msg.precision(format.precision());
        msg << "\n\n|e| in not 1! EXIT.\n\n" << index_text(indices.h, indices.k, indices.l) << "\t" << e2 << "\n\n";
        fatal_stop(msg.str(), status::bad_geometry);
    }
    return v;
}

}  // namespace

void build_unit_vectors(const std::ostream& format, CrystalSystem system, double a, double c,
                        std::vector<SlipSystem>& systems) {
    // This is checked once before the loop, since crystal_direction would treat an unknown system
    // with the hexagonal formula.
    if (system == CrystalSystem::Unknown) fatal_stop("\n Wrong crystal system. Exit\n", status::bad_geometry);
    for (SlipSystem& s : systems) {
        // Clearing first keeps b and n index-aligned with directions and planes when the vectors
        // are rebuilt, instead of appending a second set.
        s.b.clear();
        s.n.clear();
        for (const Miller& d : s.directions) s.b.push_back(unit_vector(format, crystal_direction(system, d, a, c), d));
        for (const Miller& p : s.planes) s.n.push_back(unit_vector(format, crystal_plane_normal(system, p, a, c), p));
    }
}

std::vector<SlipSystem> prepare_slip_systems(const std::string& crystal, double a, double c,
                                             const std::vector<SlipSystemText>& texts) {
    const CrystalSystem system = crystal_system(crystal);
    std::vector<SlipSystem> systems = parse_slip_families(crystal, texts);
    // With an unknown crystal system and at least one slip system, the stop comes from
    // equivalent_triples here, with an empty message. It comes before build_unit_vectors' own
    // message.
    expand_slip_families(system, systems);
    const std::ostringstream format;  // a stop message formats numbers as a fresh stream does
    build_unit_vectors(format, system, a, c, systems);
    return systems;
}

OrientedSlipSystems crystal_frame_vectors(const std::vector<SlipSystem>& systems) {
    OrientedSlipSystems frame;
    for (const SlipSystem& s : systems) frame.push_back({s.b, s.n});
    return frame;
}

OrientedSlipSystems rotate_slip_systems(const std::vector<SlipSystem>& systems, const EulerTriple& orientation) {
    // The frame is sized up front so that frame[s] matches systems[s]. Vectors are rotated in
    // order, so frame[s].b[i] still belongs to directions[i].
    OrientedSlipSystems frame(systems.size());
    for (std::size_t s = 0; s < systems.size(); ++s) {
        for (const Vec3& b : systems[s].b) frame[s].b.push_back(rotate(b, orientation));
        for (const Vec3& n : systems[s].n) frame[s].n.push_back(rotate(n, orientation));
    }
    return frame;
}

std::vector<OrientedSlipSystems> rotate_into_components(const std::vector<SlipSystem>& systems,
                                                        const TextureTable& table) {
    const int N = component_count(table);
    // N + 1 slots let the component number T index directly, and slot 0 stays empty. With N = 0
    // the result is a single empty slot.
    std::vector<OrientedSlipSystems> preferred(N + 1);
    for (int T = 1; T <= N; ++T) preferred[T] = rotate_slip_systems(systems, component_orientation(table[T]));
    return preferred;
}

OrientedSlipSystems real_pair_frame(const std::vector<SlipSystem>& systems,
                                    const std::vector<OrientedSlipSystems>& preferred) {
    // A size above 1 means component 1 was filled.
    return preferred.size() > 1 ? preferred[1] : crystal_frame_vectors(systems);
}

std::string slip_index_text(CrystalSystem system, const Miller& m) {
    // The hexagonal third index is derived, and the indices are joined with no separator: (1, -1,
    // 0) prints as "1-100".
    if (system == CrystalSystem::Hexagonal)
        return std::to_string(m.h) + std::to_string(m.k) + std::to_string(-(m.h + m.k)) + std::to_string(m.l);
    return index_text(m.h, m.k, m.l);
}

int four_index_scalar(const Miller& d, const Miller& p) {
    // The (u'+v')(h'+k') term is t'i', with t' = -(u'+v') and i' = -(h'+k'), so this is the
    // four-index dot product. [1 -1 0] with (0 0 1) gives 0; [1 0 0] with (1 0 0) gives 2.
    return d.h * p.h + d.k * p.k + (d.h + d.k) * (p.h + p.k) + d.l * p.l;
}

void list_real_pairs(std::ostream& console, std::ostream& report, CrystalSystem system,
                     const std::vector<SlipSystem>& systems, const OrientedSlipSystems& frame) {
    console << "\n Real Slip Systems:\n";
    report << "Checking existing slip systems:\n All permutations of slip systems, angle between burgers and slip "
              "plane normal vectors, * = zero scalar = real slip system:\n";
    for (std::size_t s = 0; s < systems.size(); ++s) {
        const SlipSystem& sys = systems[s];
        for (std::size_t i = 0; i < sys.directions.size(); ++i) {
            for (std::size_t j = 0; j < sys.planes.size(); ++j) {
                // frame must come from rotate_slip_systems or crystal_frame_vectors of these same
                // systems, since b[i] and n[j] are looked up by the indices of directions and
                // planes.
                const Vec3& b = frame[s].b[i];
                const Vec3& n = frame[s].n[j];
                const double angle = angle_between_deg(b, n);
                // Whether a pair is real is decided by the angle of the vectors in frame;
                // four_index_scalar is only printed.
                const bool real = is_real_pair(angle);
                const std::string pair = " " + sys.text.name + ":\t<" + slip_index_text(system, sys.directions[i]) +
                                         ">{" + slip_index_text(system, sys.planes[j]) + "}\tangle = ";
                report << pair << angle;
                if (real) report << "\t\t*";
                report << "\thkil_skalar = " << four_index_scalar(sys.directions[i], sys.planes[j])
                       << "\t scalar_product = " << dot(b, n) << "\n";
                // The console gets only the real pairs; the report gets every pair.
                if (real) console << pair << angle << "\n";
            }
        }
    }
}

}  // namespace qorv
