/*
 * Builds the fixed inputs of the fit from the hkl list: the equivalent planes of each reflection,
 * their crystal-frame normals, and a WssrModel that bundles these with |F|^2, the measurements and
 * the geometry. One set of helpers builds the planes for two callers: fit_planes checks without
 * printing, while fit_permutations prints as it checks, so a stop leaves the count lines of the
 * reflections before the failing one. Normals are computed once; any that are off unit length are
 * recorded, reported once per component, and kept. make_wssr_model flattens the per-reflection
 * data into runs located through model.first.
 */
#include "fit_setup.hpp"

#include <ostream>
#include <utility>

#include "fit_types.hpp"
#include "frame.hpp"
#include "intensity.hpp"

namespace qorv {

namespace {

const char* const kPermutationHeading = "\n\n\ncalculating hkl permutations...\n";

// The planes of every reflection without any check.
FitPlanes form_planes(CrystalSystem system, const std::vector<Reflection>& reflections) {
    FitPlanes value;
    value.system = system;
    for (const Reflection& r : reflections) {
        // found starts at the multiplicity, so a cubic reflection, whose expansion reports no
        // count, always passes first_miscounted.
        int found = r.multiplicity;
        if (system == CrystalSystem::Cubic)
            value.planes.push_back(cubic_planes(r.h, r.k, r.l, r.multiplicity));
        else
            value.planes.push_back(hexagonal_planes(r.h, r.k, r.l, r.multiplicity, &found));
        value.found.push_back(found);
    }
    return value;
}

// Index of the first reflection whose count is not its multiplicity, or the list size.
std::size_t first_miscounted(const std::vector<Reflection>& reflections, const FitPlanes& value) {
    std::size_t p = 0;
    while (p < reflections.size() && value.found[p] == reflections[p].multiplicity) ++p;
    return p;
}

// The count lines of the hexagonal reflections before `end`.
void write_count_lines(std::ostream& out, const std::vector<Reflection>& reflections, const FitPlanes& value,
                       std::size_t end) {
    // Cubic reflections get no count lines, only the heading and "done" around them.
    if (value.system == CrystalSystem::Cubic) return;
    for (std::size_t p = 0; p < end; ++p)
        out << "\n hkl = " << reflections[p].h << " " << reflections[p].k << " " << reflections[p].l
            << "\t multip = " << value.found[p] << "\n";
}

[[noreturn]] void stop_miscounted() {
    fatal_stop("\n\n counter not equal to the multip_n. Exit \n\n.", status::bad_geometry);
}

CrystalSystem known_system(const std::string& crystal) {
    const CrystalSystem system = crystal_system(crystal);
    // An unknown crystal name ends the run with an empty message.
    if (system == CrystalSystem::Unknown) stop_without_waiting("", status::bad_geometry);
    return system;
}

}  // namespace

FitPlanes fit_planes(const std::string& crystal, const std::vector<Reflection>& reflections) {
    FitPlanes value = form_planes(known_system(crystal), reflections);
    if (first_miscounted(reflections, value) < reflections.size()) stop_miscounted();
    return value;
}

void write_fit_planes(std::ostream& out, const std::vector<Reflection>& reflections, const FitPlanes& value) {
    out << kPermutationHeading;
    write_count_lines(out, reflections, value, reflections.size());
    out << "done\n" << "\n\n";
}

std::vector<PlaneList> fit_permutations(const std::string& crystal, const std::vector<Reflection>& reflections,
                                        std::ostream& out) {
    out << kPermutationHeading;
    FitPlanes value = form_planes(known_system(crystal), reflections);
    const std::size_t bad = first_miscounted(reflections, value);
    // Only the reflections before the failing one get count lines; the line of the failing
    // reflection itself is not printed before the stop.
    write_count_lines(out, reflections, value, bad);
    if (bad < reflections.size()) stop_miscounted();
    out << "done\n" << "\n\n";
    // The counts in found are dropped; only the plane lists are returned.
    return std::move(value.planes);
}

CrystalNormals fit_crystal_normals(const std::string& crystal, const std::vector<PlaneList>& planes, double lat_a,
                                   double lat_c) {
    const CrystalSystem system = crystal_system(crystal);
    CrystalNormals value;
    for (std::size_t p = 0; p < planes.size(); ++p) {
        for (std::size_t j = 0; j < planes[p].size(); ++j) {
            // e is flat: all planes of reflection 0, then those of reflection 1, and so on, so
            // plane j of reflection p is found at first[p] + j of the model.
            value.e.push_back(crystal_normal(system, planes[p][j], lat_a, lat_c).e);
            const double e2 = norm2(value.e.back());
            // The normal stays in e even when it is off unit length; only its position and squared
            // length are noted for the report.
            if (outside_unit_band(e2)) value.off_unit.push_back({p, j, e2});
        }
    }
    return value;
}

void write_off_unit_normals(std::ostream& out, const std::vector<Reflection>& reflections,
                            const std::vector<PlaneList>& planes, int n, const CrystalNormals& value) {
    // The normals are the same for every component; the check reports them per component.
    for (int T = 1; T <= n; ++T) {
        // The same list is printed once per component T, so n = 0 prints nothing and n = 3 prints
        // each entry three times.
        for (const OffUnitNormal& bad : value.off_unit) {
            const Miller& plane = planes[bad.p][bad.j];
            out << "\n\n|e| in not 1!\n"
                << reflections[bad.p].two_theta << "\t" << index_text(plane.h, plane.k, plane.l) << "\t" << bad.e2
                << "\n"
                << "Text=" << T << " peak=" << bad.p << " multip=" << bad.j << "\n\n";
        }
    }
}

std::vector<Vec3> crystal_frame_normals(const std::string& crystal, const std::vector<Reflection>& reflections,
                                        const std::vector<PlaneList>& planes, int n, double lat_a, double lat_c,
                                        std::ostream& out) {
    CrystalNormals value = fit_crystal_normals(crystal, planes, lat_a, lat_c);
    write_off_unit_normals(out, reflections, planes, n, value);
    return std::move(value.e);
}

WssrModel make_wssr_model(const TextureTable& table, const std::vector<Reflection>& reflections,
                          const std::vector<PlaneList>& planes, const std::vector<Vec3>& normals,
                          const std::vector<std::vector<double>>& F2, const std::vector<MeasuredFile>& files,
                          const std::vector<double>& phi_a, const std::vector<double>& phi_b, double det_distance,
                          double LP_parameter) {
    WssrModel model;
    model.n = component_count(table);
    // Entry 0 keeps an empty type and an Invalid axis; the loop fills only components 1 onward.
    model.type.assign(table.size(), std::string());
    model.axis.assign(table.size(), FiberAxis::Invalid);
    // The axes are checked before parse_fiber_axis runs, so a fiber without a valid axis stops the
    // run here.
    check_fiber_axes(table);  // a fiber needs its axis, as wherever the fiber weight is evaluated
    for (std::size_t i = 1; i < table.size(); ++i) {
        model.type[i] = table[i].text_type;
        model.axis[i] = parse_fiber_axis(table[i].fiber_axis);
    }
    model.P = static_cast<int>(reflections.size());
    // first is a running sum of the plane counts: counts 6 and 12 give {0, 6, 18}, and reflection
    // p owns the range [first[p], first[p+1]).
    model.first.assign(reflections.size() + 1, 0);
    for (std::size_t p = 0; p < reflections.size(); ++p) {
        model.first[p + 1] = model.first[p] + static_cast<int>(planes[p].size());
        model.two_theta.push_back(reflections[p].two_theta);
        model.label.push_back(reflections[p].text);
        // Each reflection's |F|^2 values are appended in reflection order, the same order as the
        // normals in e.
        model.F2.insert(model.F2.end(), F2[p].begin(), F2[p].end());
    }
    model.e = normals;
    model.files = files;
    model.phi_a = phi_a;
    model.phi_b = phi_b;
    model.L = det_distance;
    model.B = LP_parameter;
    return model;
}

std::vector<double> bragg_angles(const std::vector<Reflection>& reflections) {
    std::vector<double> two_theta;
    for (const Reflection& r : reflections) two_theta.push_back(r.two_theta);
    return two_theta;
}

}  // namespace qorv
