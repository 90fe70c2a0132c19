#include "orientation.hpp"

#include <cmath>
#include <ostream>
#include <sstream>

#include "frame.hpp"

namespace qorv {

Mat3 euler_matrix(double alpha, double beta, double gamma) {
    const double a = alpha * kPi / 180.0, b = beta * kPi / 180.0, g = gamma * kPi / 180.0;
    const double ca = std::cos(a), sa = std::sin(a);
    const double cb = std::cos(b), sb = std::sin(b);
    const double cg = std::cos(g), sg = std::sin(g);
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
        n.N_listed = N < 2147483647.0 ? static_cast<int>(N) : 0;
        n.d = a / root;
        n.e = {p.h / root, p.k / root, p.l / root};
    } else {
        double D2 = hexagonal_D2(p.h, p.k, p.l, a, c);
        n.N = D2;
        n.N_listed = std::isfinite(D2) && std::fabs(D2) < 2147483647.0 ? static_cast<int>(D2) : 0;
        n.d = 1.0 / std::sqrt(D2);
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
    out << "(" << v.x << "," << v.y << "," << v.z << ")\t|" << norm2(v) << "|\n";
}

}  // namespace

ComponentNormals list_pole_figure_normals(std::ostream& out, CrystalSystem system, const PlaneList& planes,
                                          const TextureTable& table, double a, double c) {
    const int N = component_count(table);
    ComponentNormals crystal(N + 1), texture(N + 1);
    out << "\n\n\n" << kStars27 << "\npole figures (calculating e vectors):\n";
    for (int T = 1; T <= N; ++T) {
        out << "texture component " << T << "\n" << kStars27 << "\n";
        for (const Miller& p : planes) {
            PlaneNormal n = crystal_normal(system, p, a, c);
            double e2 = norm2(n.e);
            if (outside_unit_band(e2)) {
                std::ostringstream msg;
                msg << "\n\n|e| in not 1! EXIT.\n\n" << index_text(p.h, p.k, p.l) << "\t" << e2 << "\n\n";
                fatal_stop(msg.str(), status::bad_geometry);
            }
            crystal[T].push_back(n.e);
            out << index_text(p.h, p.k, p.l) << "\t" << n.N_listed << "\t" << n.d << "\t";
            vector_text(out, n.e);
        }
        dashed_line(out);
    }
    out << "\n\n\n" << kStars27 << "\npole figures (rotated e vectors):\n";
    for (int T = 1; T <= N; ++T) {
        out << "texture component " << T << "\n" << kStars27 << "\n";
        EulerTriple orientation = component_orientation(table[T]);
        for (std::size_t j = 0; j < planes.size(); ++j) {
            Vec3 e = rotate(crystal[T][j], orientation);
            texture[T].push_back(e);
            out << index_text(planes[j].h, planes[j].k, planes[j].l) << "\t";
            vector_text(out, e);
        }
        dashed_line(out);
    }
    return texture;
}

ReflectionNormals list_laboratory_normals(std::ostream& console, std::ostream& report, CrystalSystem system,
                                          const std::vector<Reflection>& reflections,
                                          const std::vector<PlaneList>& planes, const TextureTable& table,
                                          double a, double c, const EulerTriple& sample) {
    const int N = component_count(table);
    const std::size_t n_refl = reflections.size();
    ReflectionNormals crystal(N + 1), texture(N + 1), lab(N + 1);
    const std::string stars89(89, '*');
    for (int T = 1; T <= N; ++T) {
        crystal[T].resize(n_refl);
        report << "\n\n##########################\ncalculating e vectors:\n"
               << "texture component " << T << "\n##########################\n";
        for (std::size_t i = 0; i < n_refl; ++i) {
            const Reflection& r = reflections[i];
            for (std::size_t j = 0; j < planes[i].size(); ++j) {
                const Miller& p = planes[i][j];
                PlaneNormal n = crystal_normal(system, p, a, c);
                double e2 = norm2(n.e);
                if (outside_unit_band(e2)) {
                    console << "\n\n|e| in not 1!\n\n"
                            << r.two_theta << "\t" << index_text(p.h, p.k, p.l) << "\t" << e2 << "\n\n";
                }
                crystal[T][i].push_back(n.e);
                report << index_text(p.h, p.k, p.l) << "\t";
                if (system == CrystalSystem::Cubic) report << n.N_listed;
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
    auto rotated_block = [&](const char* title, ReflectionNormals& from, ReflectionNormals& to,
                             bool texture_frame) {
        report << "\n\n\nROTATION e vectors in " << title << " coordinate system " << std::string(66, '#')
               << (texture_frame ? " 1\n" : " 2\n");
        for (int T = 1; T <= N; ++T) {
            to[T].resize(n_refl);
            report << "\n" << kStars27 << "\ntexture component " << T << "\n" << kStars27 << "\n";
            EulerTriple orientation = texture_frame ? component_orientation(table[T]) : sample;
            for (std::size_t i = 0; i < n_refl; ++i) {
                for (std::size_t j = 0; j < planes[i].size(); ++j) {
                    Vec3 e = rotate(from[T][i][j], orientation);
                    to[T][i].push_back(e);
                    const Miller& p = planes[i][j];
                    report << index_text(p.h, p.k, p.l) << "\t" << reflections[i].two_theta << "\t";
                    vector_text(report, e);
                }
            }
            dashed_line(report);
        }
    };
    rotated_block("TEXTURE", crystal, texture, true);
    rotated_block("LABORATORY", texture, lab, false);
    return lab;
}

}  // namespace qorv
