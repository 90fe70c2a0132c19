/*
 * Builds plane normals from Miller indices in the crystal frame and rotates them by each
 * component's Euler angles into the texture frame. For the detector tools it rotates them once
 * more by the sample angles into the laboratory frame, then writes the listings. There are two
 * layouts. PoleFigureNormals holds one plane list, and an off-unit normal there stops the run.
 * LaboratoryNormals holds a reflection list, and an off-unit normal there is only warned about on
 * the console. Computing and listing are separate calls. The list_ functions run both and move the
 * rotated normals out as their result. Component slot 0 stays empty, so index T matches the
 * table's numbering.
 */
#include "orientation.hpp"

#include <cmath>
#include <ostream>
#include <sstream>
#include <utility>

#include "frame.hpp"

namespace qorv {

Mat3 euler_matrix(double alpha, double beta, double gamma) {
    // Each angle is converted from degrees once, and its sine and cosine are reused across the
    // nine entries.
    const double a = alpha * kPi / 180.0, b = beta * kPi / 180.0, g = gamma * kPi / 180.0;
    const double ca = std::cos(a), sa = std::sin(a);
    const double cb = std::cos(b), sb = std::sin(b);
    const double cg = std::cos(g), sg = std::sin(g);
    // As a check, beta = gamma = 0 leaves a pure rotation about z with rows (ca, -sa, 0), (sa, ca,
    // 0) and (0, 0, 1).
    return {{ca * cg - sa * cb * sg, -ca * sg - sa * cb * cg, sa * sb},
            {sa * cg + ca * cb * sg, ca * cb * cg - sa * sg, -ca * sb},
            {sb * sg, sb * cg, cb}};
}

PlaneNormal crystal_normal(CrystalSystem system, const Miller& p, double a, double c) {
    PlaneNormal n;
    if (system == CrystalSystem::Cubic) {
        const double N = cubic_N(p.h, p.k, p.l);
        const double root = std::sqrt(N);
        n.N = N;
        // N is listed as an int only when it is below 2147483647; a larger value is listed as 0
        // rather than converted out of range.
        n.N_listed = N < 2147483647.0 ? static_cast<int>(N) : 0;
        n.d = a / root;
        n.e = {p.h / root, p.k / root, p.l / root};
    } else {
        double D2 = hexagonal_D2(p.h, p.k, p.l, a, c);
        n.N = D2;
        // A D2 that is non-finite or too large in magnitude is listed as 0. Any other D2 is
        // truncated toward zero, so 12.7 is listed as 12.
        n.N_listed = std::isfinite(D2) && std::fabs(D2) < 2147483647.0 ? static_cast<int>(D2) : 0;
        n.d = 1.0 / std::sqrt(D2);
        // The spacing d scales all three components. The first one mixes h and k through 2h + k
        // over sqrt(3) a, and l is measured against c.
        n.e = {n.d * (2 * p.h + p.k) / (std::sqrt(3.0) * a), n.d * p.k / a, n.d * p.l / c};
    }
    return n;
}

EulerTriple component_orientation(const TextureComponent& c) {
    return {c.alpha_texture, c.beta_texture, c.gamma_texture};
}

namespace {

const std::string kStars27 = "***************************";

void dashed_line(std::ostream& out) { out << std::string(86, '-') << "\n"; }

void vector_text(std::ostream& out, const Vec3& v) {
    // The number between the bars is the squared length norm2, not its root. It is the same
    // quantity that the unit-band check tests.
    out << "(" << v.x << "," << v.y << "," << v.z << ")\t|" << norm2(v) << "|\n";
}

// The crystal-frame normal of every plane, unchecked.
std::vector<PlaneNormal> crystal_normals(CrystalSystem system, const PlaneList& planes, double a, double c) {
    std::vector<PlaneNormal> normals;
    normals.reserve(planes.size());
    for (const Miller& p : planes) normals.push_back(crystal_normal(system, p, a, c));
    return normals;
}

// The first normal off unit length, or normals.size().
std::size_t first_off_unit(const std::vector<PlaneNormal>& normals) {
    std::size_t j = 0;
    while (j < normals.size() && !outside_unit_band(norm2(normals[j].e))) ++j;
    return j;
}

[[noreturn]] void stop_off_unit(const Miller& p, double e2) {
    std::ostringstream msg;
    msg << "\n\n|e| in not 1! EXIT.\n\n" << index_text(p.h, p.k, p.l) << "\t" << e2 << "\n\n";
    fatal_stop(msg.str(), status::bad_geometry);
}

// The normals of the pole-figure layout, the texture frame rotated from the unchecked
// crystal frame.
PoleFigureNormals unchecked_pole_figure_normals(CrystalSystem system, const PlaneList& planes,
                                                const TextureTable& table, double a, double c) {
    const int N = component_count(table);
    PoleFigureNormals value;
    value.planes = planes;
    value.crystal = crystal_normals(system, planes, a, c);
    // texture gets N + 1 slots so that texture[T] lines up with table[T]. Each component rotates
    // the same crystal normals by its own Euler triple.
    value.texture.resize(N + 1);
    for (int T = 1; T <= N; ++T) {
        const EulerTriple orientation = component_orientation(table[T]);
        for (const PlaneNormal& n : value.crystal) value.texture[T].push_back(rotate(n.e, orientation));
    }
    return value;
}

void write_crystal_head(std::ostream& out) {
    out << "\n\n\n" << kStars27 << "\npole figures (calculating e vectors):\n";
}

void write_component_title(std::ostream& out, int T) { out << "texture component " << T << "\n" << kStars27 << "\n"; }

void write_crystal_line(std::ostream& out, const Miller& p, const PlaneNormal& n) {
    out << index_text(p.h, p.k, p.l) << "\t" << n.N_listed << "\t" << n.d << "\t";
    vector_text(out, n.e);
}

}  // namespace

PoleFigureNormals pole_figure_normals(CrystalSystem system, const PlaneList& planes, const TextureTable& table,
                                      double a, double c) {
    PoleFigureNormals value = unchecked_pole_figure_normals(system, planes, table, a, c);
    const std::size_t bad = first_off_unit(value.crystal);
    // The check runs only after every normal is built. With an empty table it is skipped, so
    // off-unit normals pass when there is no component.
    if (component_count(table) >= 1 && bad < value.crystal.size())
        stop_off_unit(planes[bad], norm2(value.crystal[bad].e));
    return value;
}

void write_pole_figure_normals(std::ostream& out, const PoleFigureNormals& value) {
    // N is recovered from the size of texture, which holds slot 0 plus one entry per component.
    const int N = static_cast<int>(value.texture.size()) - 1;
    write_crystal_head(out);
    for (int T = 1; T <= N; ++T) {
        write_component_title(out, T);
        // The crystal-frame normals do not depend on the component, so the same lines repeat under
        // every component title.
        for (std::size_t j = 0; j < value.planes.size(); ++j) write_crystal_line(out, value.planes[j], value.crystal[j]);
        dashed_line(out);
    }
    out << "\n\n\n" << kStars27 << "\npole figures (rotated e vectors):\n";
    for (int T = 1; T <= N; ++T) {
        write_component_title(out, T);
        for (std::size_t j = 0; j < value.planes.size(); ++j) {
            const Miller& p = value.planes[j];
            out << index_text(p.h, p.k, p.l) << "\t";
            vector_text(out, value.texture[T][j]);
        }
        dashed_line(out);
    }
}

ComponentNormals list_pole_figure_normals(std::ostream& out, CrystalSystem system, const PlaneList& planes,
                                          const TextureTable& table, double a, double c) {
    PoleFigureNormals value = unchecked_pole_figure_normals(system, planes, table, a, c);
    const std::size_t bad = first_off_unit(value.crystal);
    // Unlike pole_figure_normals, this writes the partial listing before stop_off_unit, which does
    // not return. The full listing is written only when the check passes.
    if (component_count(table) >= 1 && bad < value.crystal.size()) {
        // The listing as far as it went: component 1 up to the plane before the failing one.
        write_crystal_head(out);
        write_component_title(out, 1);
        for (std::size_t j = 0; j < bad; ++j) write_crystal_line(out, planes[j], value.crystal[j]);
        stop_off_unit(planes[bad], norm2(value.crystal[bad].e));
    }
    write_pole_figure_normals(out, value);
    // Moving texture out avoids copying the per-component vectors, since value is not used
    // afterwards.
    return std::move(value.texture);
}

LaboratoryNormals laboratory_normals(CrystalSystem system, const std::vector<Reflection>& reflections,
                                     const std::vector<PlaneList>& planes, const TextureTable& table, double a,
                                     double c, const EulerTriple& sample) {
    const int N = component_count(table);
    const std::size_t n_refl = reflections.size();
    LaboratoryNormals value;
    value.system = system;
    value.reflections = reflections;
    value.planes.resize(n_refl);
    value.crystal.resize(n_refl);
    // A reflection past the end of planes keeps empty plane and normal lists and so produces no
    // listing lines. Plane lists beyond the reflections are ignored.
    for (std::size_t i = 0; i < n_refl && i < planes.size(); ++i) {
        value.planes[i] = planes[i];
        value.crystal[i] = crystal_normals(system, planes[i], a, c);
    }
    value.texture.resize(N + 1);
    value.laboratory.resize(N + 1);
    for (int T = 1; T <= N; ++T) {
        const EulerTriple orientation = component_orientation(table[T]);
        value.texture[T].resize(n_refl);
        value.laboratory[T].resize(n_refl);
        for (std::size_t i = 0; i < n_refl; ++i) {
            for (const PlaneNormal& n : value.crystal[i]) {
                const Vec3 e = rotate(n.e, orientation);
                value.texture[T][i].push_back(e);
                // Each texture-frame normal is rotated once more by the sample angles. Both frames
                // are stored at matching [T][i][j], so the listing can walk them in the same
                // order.
                value.laboratory[T][i].push_back(rotate(e, sample));
            }
        }
    }
    return value;
}

void write_laboratory_normals(std::ostream& console, std::ostream& report, const LaboratoryNormals& value) {
    const int N = static_cast<int>(value.texture.size()) - 1;
    const std::size_t n_refl = value.reflections.size();
    const std::string stars89(89, '*');
    for (int T = 1; T <= N; ++T) {
        report << "\n\n##########################\ncalculating e vectors:\n"
               << "texture component " << T << "\n##########################\n";
        for (std::size_t i = 0; i < n_refl; ++i) {
            const Reflection& r = value.reflections[i];
            for (std::size_t j = 0; j < value.planes[i].size(); ++j) {
                const Miller& p = value.planes[i][j];
                const PlaneNormal& n = value.crystal[i][j];
                const double e2 = norm2(n.e);
                // The check sits inside the component loop, so an off-unit normal is warned about
                // once per component. The normal still gets its report line.
                if (outside_unit_band(e2)) {
                    console << "\n\n|e| in not 1!\n\n"
                            << r.two_theta << "\t" << index_text(p.h, p.k, p.l) << "\t" << e2 << "\n\n";
                }
                report << index_text(p.h, p.k, p.l) << "\t";
                // For cubic the truncated integer N_listed is shown; for hexagonal the full D^2 is
                // shown as a double.
                if (value.system == CrystalSystem::Cubic) report << n.N_listed;
                else report << n.N;
                report << "\t" << n.d << "\t" << r.two_theta << "\t"
                       << "e[#" << T << "][" << r.text << "][" << j + 1 << "]=";
                vector_text(report, n.e);
            }
        }
        dashed_line(report);
        report << stars89 << "\n"
               << "end of texture component " << T << "\n"
               << stars89 << "\n";
    }
    // One lambda writes the block for either frame. Its flag only selects the trailing marker: 1
    // for the texture frame, 2 for the laboratory frame.
    auto rotated_block = [&](const char* title, const ReflectionNormals& normals, bool texture_frame) {
        report << "\n\n\nROTATION e vectors in " << title << " coordinate system " << std::string(66, '#')
               << (texture_frame ? " 1\n" : " 2\n");
        for (int T = 1; T <= N; ++T) {
            report << "\n" << kStars27 << "\ntexture component " << T << "\n" << kStars27 << "\n";
            for (std::size_t i = 0; i < n_refl; ++i) {
                for (std::size_t j = 0; j < value.planes[i].size(); ++j) {
                    const Miller& p = value.planes[i][j];
                    report << index_text(p.h, p.k, p.l) << "\t" << value.reflections[i].two_theta << "\t";
                    // Indexing normals[T][i][j] needs as many entries per reflection as
                    // value.planes[i] has. This holds for a value built by laboratory_normals,
                    // which pushes one normal per plane.
                    vector_text(report, normals[T][i][j]);
                }
            }
            dashed_line(report);
        }
    };
    rotated_block("TEXTURE", value.texture, true);
    rotated_block("LABORATORY", value.laboratory, false);
}

ReflectionNormals list_laboratory_normals(std::ostream& console, std::ostream& report, CrystalSystem system,
                                          const std::vector<Reflection>& reflections,
                                          const std::vector<PlaneList>& planes, const TextureTable& table,
                                          double a, double c, const EulerTriple& sample) {
    LaboratoryNormals value = laboratory_normals(system, reflections, planes, table, a, c, sample);
    write_laboratory_normals(console, report, value);
    // Only the laboratory frame is returned, moved out of the value once its listing has been
    // written.
    return std::move(value.laboratory);
}

}  // namespace qorv
