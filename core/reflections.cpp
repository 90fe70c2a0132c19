/*
 * Turns reflection texts into Miller indices, multiplicities, spacings and Bragg angles, and
 * expands a family into its symmetry-equivalent planes for the cubic and hexagonal systems.
 * crystal_system maps the crystal name to a system. family_representative brings any member of a
 * family to one canonical triple, which multiplicity_of classifies and cubic_planes and
 * hexagonal_planes expand again. reflection_geometry parses each text, then computes N
 * (h^2+k^2+l^2 for cubic, 1/d^2 for hexagonal), d and 2theta. An unreachable reflection after the
 * first takes the values of the one before, and its text goes into `unreachable` for
 * reflection_list_warnings. Invalid input ends the run through fatal_stop with a status code.
 */
#include "reflections.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <sstream>

#include "frame.hpp"
#include "limits.hpp"
#include "params.hpp"

namespace qorv {

CrystalSystem crystal_system(const std::string& crystal) {
    // Names are matched exactly and case-sensitively; any other name is Unknown, which
    // check_crystal turns into a stop.
    if (crystal == "fcc" || crystal == "bcc") return CrystalSystem::Cubic;
    if (crystal == "hexagonal" || crystal == "hcp" || crystal == "tri") return CrystalSystem::Hexagonal;
    return CrystalSystem::Unknown;
}

Miller family_representative(CrystalSystem system, int h, int k, int l) {
    if (system == CrystalSystem::Cubic) {
        // Cubic: sign and order do not matter, so the absolute values are sorted in descending
        // order; (-1, 2, 0) gives (2, 1, 0).
        int v[3] = {std::abs(h), std::abs(k), std::abs(l)};
        std::sort(v, v + 3, std::greater<int>());
        return {v[0], v[1], v[2]};
    }
    if (system == CrystalSystem::Hexagonal) {
        // h + k + i = 0: either two of them are >= 0, or two are <= 0 and the common sign
        // turns them. In descending order the first two are then h >= k >= 0.
        int v[3] = {h, k, -(h + k)};
        // Example: h = -1, k = -1 gives v = (-1, -1, 2), which has two negatives. It is flipped to
        // (1, 1, -2), and sorting leaves it as (1, 1, -2), so the representative is (1, 1, |l|);
        // the third entry, i, is dropped.
        if ((v[0] < 0) + (v[1] < 0) + (v[2] < 0) >= 2)
            for (int& x : v) x = -x;
        std::sort(v, v + 3, std::greater<int>());
        return {v[0], v[1], std::abs(l)};
    }
    return {h, k, l};
}

int multiplicity_of(CrystalSystem system, int h_in, int k_in, int l_in) {
    const Miller m = family_representative(system, h_in, k_in, l_in);
    const int h = m.h, k = m.k, l = m.l;
    if (system == CrystalSystem::Cubic) {
        // The representative has h >= k >= l >= 0, so these tests split the families {h00} 6,
        // {hh0} 12, {hhh} 8, {hk0} 24, {hhl} 24, {hkk} 24 and {hkl} 48; only 000 falls through to
        // 0.
        if (h != 0 && k == 0 && l == 0) return 6;
        if (h == k && h != 0 && l == 0) return 12;
        if (h == k && k == l && h != 0) return 8;
        if (h != 0 && k != 0 && h != k && l == 0) return 24;
        if (h == k && h != 0 && l != 0 && l != h) return 24;
        if (k == l && k != 0 && h != 0 && h != k) return 24;
        if (h != 0 && k != 0 && l != 0 && h != k && h != l && k != l) return 48;
        return 0;
    }
    if (system == CrystalSystem::Hexagonal) {
        // Here h >= k >= 0. k == h means i = -2h, as in {11-20}, and k == 0 means i = -h, as in
        // {10-10}; only h = k = l = 0 returns 0.
        if (h == 0 && k == 0 && l != 0) return 2;
        if (h != 0 && l == 0 && (k == 0 || k == h)) return 6;
        if (h != 0 && k != 0 && h != k && l == 0) return 12;
        if (h != 0 && l != 0 && (k == 0 || k == h)) return 12;
        if (h != 0 && k != 0 && h != k && l != 0) return 24;
        return 0;
    }
    return 0;
}

namespace {

void check_crystal(const std::string& crystal) {
    if (crystal_system(crystal) == CrystalSystem::Unknown) fatal_stop("\n\nWrong crystal system. EXIT\n\n",
                                                                      status::unknown_crystal);
}

}  // namespace

ParsedReflection parse_reflection_three_char(const std::string& crystal, const std::string& text) {
    // More than three characters stops at once. Fewer leave the missing positions at -1, which the
    // digit test below rejects, so only exactly three digits are accepted.
    if (text.size() > 3) fatal_stop("\nERROR! too long value:\n\nhkl = " + text + "\nExit...", status::hkl_length);
    ParsedReflection r;
    auto digit = [&](std::size_t i) { return i < text.size() ? text[i] - '0' : -1; };
    r.h = digit(0);
    r.k = digit(1);
    r.l = digit(2);
    auto bad = [](int v) { return v < 0 || v > 9; };
    if (bad(r.h) || bad(r.k) || bad(r.l)) {
        std::string shown;
        for (std::size_t i = 0; i < 3; ++i) {
            if (i > 0) shown += ' ';
            if (i < text.size()) shown += text[i];
        }
        fatal_stop("\nERROR! Wrong hkl values:\n\nhkl = " + shown + "\nExit...", status::bad_hkl);
    }
    check_crystal(crystal);
    r.multiplicity = multiplicity_of(crystal_system(crystal), r.h, r.k, r.l);
    return r;
}

ParsedReflection parse_reflection_separator(const std::string& crystal, const std::string& text) {
    // The four separators are tried in this order. At most one kind may occur, exactly twice, and
    // never first, last or side by side. "10,-2,3" gives (10, -2, 3); "1,2.3" stops at '.' because
    // ',' was already accepted.
    static const char separators[] = {',', '.', ';', '_'};
    char accepted = 0;
    std::size_t p1 = 0, p2 = 0;
    for (char sep : separators) {
        std::size_t first = text.find(sep);
        if (first == std::string::npos) continue;
        if (accepted) {
            fatal_stop(std::string("\n\nError. Two different separators: |") + accepted + "| and |" + sep +
                           "| Exit.\n\n",
                       status::bad_hkl);
        }
        std::size_t second = text.find(sep, first + 1);
        std::size_t third = second == std::string::npos ? second : text.find(sep, second + 1);
        const char* error = nullptr;
        if (first == 0) error = "\n\nError. Separator at the beginning of hkl: ";
        else if (second == std::string::npos || third != std::string::npos)
            error = "\n\nError. Exactly 2 separators are needed: ";
        else if (second == text.size() - 1) error = "\n\nError. Separator at the end of hkl: ";
        else if (second == first + 1) error = "\n\nError. Separators next to each other: ";
        if (error) fatal_stop(error + text + " Exit.\n\n", status::bad_hkl);
        accepted = sep;
        p1 = first;
        p2 = second;
    }
    ParsedReflection r;
    if (accepted) {
        // The three pieces are never empty here; a piece without digits reads as 0.
        r.h = text_to_int(text.substr(0, p1));
        r.k = text_to_int(text.substr(p1 + 1, p2 - p1 - 1));
        r.l = text_to_int(text.substr(p2 + 1));
        // Beyond this the squares and sums of the indices would leave the integers.
        auto too_large = [](int v) { return v > limits::max_index || v < -limits::max_index; };
        if (too_large(r.h) || too_large(r.k) || too_large(r.l)) {
            fatal_stop("\nERROR! Miller indices beyond " + std::to_string(limits::max_index) +
                           " are not accepted:\n\nhkl = " + text + "\nExit...",
                       status::bad_hkl);
        }
    } else {
        if (text.size() != 3) fatal_stop("\nFATAL ERROR! wrong hkl value:\n\nhkl = " + text + "\nExit...",
                                         status::hkl_length);
        r.h = text[0] - '0';
        r.k = text[1] - '0';
        r.l = text[2] - '0';
    }
    check_crystal(crystal);
    CrystalSystem system = crystal_system(crystal);
    r.multiplicity = multiplicity_of(system, r.h, r.k, r.l);
    // Only all-zero indices give 0 here. The cubic message omits the indices, while the hexagonal
    // one shows them through index_text.
    if (r.multiplicity == 0) {
        if (system == CrystalSystem::Cubic) fatal_stop("\n\nWrong multiplitity. EXIT\n\n", status::bad_hkl);
        fatal_stop("\n\nWrong multiplitity. hkl = " + index_text(r.h, r.k, r.l) + " EXIT\n\n", status::bad_hkl);
    }
    return r;
}

ParsedReflection parse_reflection(ReflectionParser parser, const std::string& crystal, const std::string& text) {
    return parser == ReflectionParser::ThreeChar ? parse_reflection_three_char(crystal, text)
                                                 : parse_reflection_separator(crystal, text);
}

namespace {

// Appends every arrangement for every sign group (sign groups outer, arrangements inner).
// An arrangement lists, per position, which index (0, 1, 2) goes there; -1 is a zero.
// A sign group gives the sign of each index.
void expand(PlaneList& list, const int (&index)[3], const std::vector<std::array<int, 3>>& arrangements,
            const std::vector<std::array<int, 3>>& sign_groups) {
    // The list length is sign groups times arrangements. The sign is chosen by index, not by
    // position, so an index keeps its sign wherever it is placed.
    for (const auto& signs : sign_groups) {
        for (const auto& arr : arrangements) {
            int v[3];
            for (int p = 0; p < 3; ++p) v[p] = arr[p] < 0 ? 0 : signs[arr[p]] * index[arr[p]];
            list.push_back({v[0], v[1], v[2]});
        }
    }
}

}  // namespace

PlaneList cubic_planes(int h_in, int k_in, int l_in, int multiplicity) {
    const Miller m = family_representative(CrystalSystem::Cubic, h_in, k_in, l_in);
    const int h = m.h, k = m.k, l = m.l;
    PlaneList list;
    using A = std::array<int, 3>;
    // All eight sign combinations, used for the two 24-member families that have a repeated
    // nonzero index.
    const std::vector<A> eight_hhl = {{1, 1, 1},  {1, 1, -1},  {-1, 1, 1},  {-1, 1, -1},
                                      {1, -1, 1}, {1, -1, -1}, {-1, -1, 1}, {-1, -1, -1}};
    if (h != 0 && k == 0 && l == 0) {  // {h00}
        int idx[3] = {h, 0, 0};
        // {h00}: h placed in each of the three positions, with + and -, gives 3 x 2 = 6.
        expand(list, idx, {{0, -1, -1}, {-1, 0, -1}, {-1, -1, 0}}, {{1, 1, 1}, {-1, 1, 1}});
    } else if (h == k && h != 0 && l == 0) {  // {hh0}: indices h1, h2
        int idx[3] = {h, k, 0};
        // {hh0}: the two h's fill two of the three positions in 3 ways, with 4 sign pairs, giving
        // 12; the third sign entry never matters, as index 2 is 0.
        expand(list, idx, {{0, 1, -1}, {0, -1, 1}, {-1, 0, 1}}, {{1, 1, 1}, {-1, 1, 1}, {1, -1, 1}, {-1, -1, 1}});
    } else if (h == k && k == l && h != 0) {  // {hhh}
        int idx[3] = {h, k, l};
        expand(list, idx, {{0, 1, 2}},
               {{1, 1, 1}, {-1, 1, 1}, {1, -1, 1}, {1, 1, -1}, {-1, -1, 1}, {-1, 1, -1}, {1, -1, -1}, {-1, -1, -1}});
    } else if (h != 0 && k != 0 && h != k && l == 0) {  // {hk0}
        int idx[3] = {h, k, 0};
        expand(list, idx, {{0, 1, -1}, {0, -1, 1}, {-1, 0, 1}, {-1, 1, 0}, {1, -1, 0}, {1, 0, -1}},
               {{1, 1, 1}, {-1, 1, 1}, {1, -1, 1}, {-1, -1, 1}});
    } else if (h == k && h != 0 && l != 0 && l != h) {  // {hhl}: h1, h2, l
        int idx[3] = {h, k, l};
        // {hhl}: the arrangements put l in positions 2, 1 and 0; swapping the two equal h's would
        // only repeat planes, so 3 x 8 = 24.
        expand(list, idx, {{0, 1, 2}, {0, 2, 1}, {2, 0, 1}}, eight_hhl);
    } else if (k == l && k != 0 && h != 0 && h != k) {  // {hkk}: k1, k2, h
        int idx[3] = {k, l, h};
        // {hkk}: the equal k's are moved to the front so that the {hhl} arrangements apply, with h
        // as the odd index.
        expand(list, idx, {{0, 1, 2}, {0, 2, 1}, {2, 0, 1}}, eight_hhl);
    } else if (h != 0 && k != 0 && l != 0 && h != k && h != l && k != l) {  // {hkl}
        int idx[3] = {h, k, l};
        expand(list, idx, {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}},
               {{1, 1, 1},
                {-1, 1, 1},
                {1, -1, 1},
                {1, 1, -1},
                {-1, -1, 1},
                {-1, 1, -1},
                {1, -1, -1},
                {-1, -1, -1}});
    }
    // A multiplicity that does not match the generated count, including the empty list of 000,
    // replaces the list with `multiplicity` default Miller values; a negative multiplicity gives
    // an empty list.
    if (static_cast<int>(list.size()) != multiplicity) list.assign(multiplicity > 0 ? multiplicity : 0, Miller{});
    return list;
}

PlaneList hexagonal_planes(int h_in, int k_in, int l_in, int multiplicity, int* kept) {
    const Miller m = family_representative(CrystalSystem::Hexagonal, h_in, k_in, l_in);
    const int h = m.h, k = m.k, l = m.l;
    const int i = -(h + k);
    std::vector<std::array<int, 4>> candidates;
    // The candidates combine a sign of l (sigma), a common sign of h, k and i (s), and the 6
    // ordered placements of h, k and i into three slots, before duplicates are dropped. For (1, 0,
    // 0): i = -1, and the permutations of (1, 0, -1) already contain the negated ones, leaving 6.
    for (int sigma : {1, -1}) {
        for (int s : {1, -1}) {
            for (int p = 0; p < 3; ++p) {
                for (int q = 0; q < 3; ++q) {
                    if (q == p) continue;
                    int slot[3];
                    slot[p] = s * h;
                    slot[q] = s * k;
                    slot[3 - p - q] = s * i;
                    // The quad keeps i in slot 2 and sigma l last; the output drops slot 2, since
                    // i = -(slot0 + slot1).
                    std::array<int, 4> quad = {slot[0], slot[1], slot[2], sigma * l};
                    bool seen = false;
                    for (const auto& c : candidates) seen = seen || c == quad;
                    if (!seen) candidates.push_back(quad);
                }
            }
        }
    }
    if (kept) *kept = static_cast<int>(candidates.size());
    PlaneList list(multiplicity > 0 ? multiplicity : 0);
    // With a larger multiplicity the extra entries stay default; with a smaller one the later
    // candidates are cut off.
    for (std::size_t j = 0; j < list.size() && j < candidates.size(); ++j)
        list[j] = {candidates[j][0], candidates[j][1], candidates[j][3]};
    return list;
}

PlaneList equivalent_planes(CrystalSystem system, int h, int k, int l, int multiplicity) {
    if (system == CrystalSystem::Cubic) return cubic_planes(h, k, l, multiplicity);
    return hexagonal_planes(h, k, l, multiplicity);
}

PlaneList equivalent_planes_checked(CrystalSystem system, const Reflection& r, std::ostream& out) {
    if (system == CrystalSystem::Cubic) return cubic_planes(r.h, r.k, r.l, r.multiplicity);
    return hexagonal_planes_checked(r.h, r.k, r.l, r.multiplicity, out);
}

std::vector<PlaneList> equivalent_planes_checked(CrystalSystem system, const std::vector<Reflection>& reflections,
                                                 std::ostream& out) {
    std::vector<PlaneList> planes;
    planes.reserve(reflections.size());
    for (const Reflection& r : reflections) planes.push_back(equivalent_planes_checked(system, r, out));
    return planes;
}

PlaneList hexagonal_planes_checked(int h, int k, int l, int multiplicity, std::ostream& out) {
    int kept = 0;
    PlaneList list = hexagonal_planes(h, k, l, multiplicity, &kept);
    // A plane count that differs from the multiplicity stops the run; otherwise the indices and
    // the count are echoed to out.
    if (kept != multiplicity) fatal_stop("\n\n counter not equal to the multip_n. Exit \n\n.", status::bad_geometry);
    out << "\n hkl = " << h << " " << k << " " << l << "\t multip = " << kept << "\n";
    return list;
}

// h^2 + k^2 + l^2 in double; with d = a / sqrt(N) below, 111 gives N = 3 and d = a / sqrt(3).
double cubic_N(int h, int k, int l) { return double(h) * h + double(k) * k + double(l) * l; }

// 1/d^2 = 4(h^2 + hk + k^2) / (3a^2) + l^2/c^2; for (0, 0, 2) this is 4/c^2, so d = c/2.
double hexagonal_D2(int h, int k, int l, double a, double c) {
    return 4.0 * (double(h) * h + double(h) * k + double(k) * k) / (3.0 * a * a) + double(l) * l / (c * c);
}

bool bragg_two_theta(double lambda, double d, double& two_theta) {
    double x = lambda / (2.0 * d);
    // Bragg's law, lambda = 2d sin(theta), makes x equal to sin(theta); the negated test also
    // rejects NaN. Example: lambda 0.15406 nm and d 0.2 nm give x = 0.385 and a 2theta of about
    // 45.3 degrees.
    if (!(std::fabs(x) <= 1.0)) return false;
    two_theta = 2.0 * std::asin(x) * 180.0 / kPi;
    return true;
}

std::vector<Reflection> reflection_geometry(const std::vector<std::string>& texts, const std::string& crystal,
                                            double lat_a, double lat_c, double lambda, ReflectionParser parser) {
    std::vector<Reflection> list(texts.size());
    for (std::size_t j = 0; j < texts.size(); ++j) {
        Reflection& r = list[j];
        ParsedReflection p = parse_reflection(parser, crystal, texts[j]);
        r.text = texts[j];
        r.h = p.h;
        r.k = p.k;
        r.l = p.l;
        r.multiplicity = p.multiplicity;
        // Parsing has already stopped on an unknown crystal, so the else branch is the hexagonal
        // one.
        if (crystal_system(crystal) == CrystalSystem::Cubic) {
            r.N = cubic_N(r.h, r.k, r.l);
            r.d = lat_a / std::sqrt(r.N);
        } else {
            r.N = hexagonal_D2(r.h, r.k, r.l, lat_a, lat_c);
            r.d = 1.0 / std::sqrt(r.N);
        }
        if (!bragg_two_theta(lambda, r.d, r.two_theta)) {
            // The first reflection has no entry before it to take over from, so it stops the run.
            if (j == 0) {
                std::ostringstream msg;
                msg << "\n\nERROR! The reflection " << r.text << " cannot be reached: d = " << r.d
                    << " nm, lambda = " << lambda << " nm (lambda / 2d > 1).\nExit...\n\n";
                fatal_stop(msg.str(), status::bad_hkl);
            }
            // The entry before may itself have been replaced, so a run of unreachable reflections
            // all take the last reachable one; N and d keep the unreachable reflection's own
            // values.
            const Reflection& prev = list[j - 1];
            r.unreachable = r.text;
            r.text = prev.text;
            r.h = prev.h;
            r.k = prev.k;
            r.l = prev.l;
            r.multiplicity = prev.multiplicity;
            r.two_theta = prev.two_theta;
        }
    }
    return list;
}

std::vector<std::string> reflection_list_warnings(const std::vector<Reflection>& reflections,
                                                  const std::string& crystal) {
    std::vector<std::string> warnings;
    const CrystalSystem system = crystal_system(crystal);
    for (std::size_t j = 0; j < reflections.size(); ++j) {
        const Reflection& r = reflections[j];
        if (!r.unreachable.empty()) {
            warnings.push_back("\n Warning: the reflection " + r.unreachable +
                               " cannot be reached with this wavelength (lambda / 2d > 1); the run takes " + r.text +
                               " in its place.");
            continue;
        }
        for (std::size_t i = 0; i < j; ++i) {
            const Reflection& before = reflections[i];
            // Replaced entries are skipped; each repeats an earlier entry, so a match is still
            // found at that one.
            if (!before.unreachable.empty()) continue;
            // Families are compared by representative: in a cubic list, 200 followed by 020 gives
            // a warning on 020.
            if (family_representative(system, before.h, before.k, before.l) ==
                family_representative(system, r.h, r.k, r.l)) {
                warnings.push_back("\n Warning: the reflection " + r.text + " belongs to the family of " +
                                   before.text + ", listed before; its planes are counted again.");
                break;
            }
        }
    }
    return warnings;
}

void echo_reflection_table(std::ostream& out, const std::vector<Reflection>& reflections) {
    out << "\n\n num_peaks = " << reflections.size();
    out << "\n\nh k l\tmultip\t2theta\td_nm\tN\n";
    for (const Reflection& r : reflections) {
        out << r.h << " " << r.k << " " << r.l << "\t" << r.multiplicity << "\t" << r.two_theta << "\t" << r.d << "\t"
            << r.N << "\n";
    }
}

void stop_without_multiplicity(const std::string& hkl, const std::string& crystal, int multiplicity) {
    if (multiplicity != 0) return;
    // Every family has a multiplicity; only the indices 000 name no plane.
    const char* example = crystal_system(crystal) == CrystalSystem::Hexagonal ? "002" : "111";
    fatal_stop("\n\nERROR! The reflection " + hkl + " has no multiplicity in the " + crystal +
                   " crystal system\n(at least one index must differ from 0, e.g. " + example + ").\nExit...\n\n",
               status::bad_hkl);
}

// Indices are joined without separators: (1, -2, 3) gives "1-23".
std::string index_text(int h, int k, int l) {
    return std::to_string(h) + std::to_string(k) + std::to_string(l);
}

}  // namespace qorv
