// Orientation math: the Euler rotation, plane normals in the crystal frame, their
// rotation into texture and laboratory frames, the unit-length check and the listings.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "reflections.hpp"
#include "texture.hpp"

namespace qorv {

struct Vec3 {
    double x = 0.0, y = 0.0, z = 0.0;
};

struct EulerTriple {
    double alpha = 0.0, beta = 0.0, gamma = 0.0;  // degrees
};

inline double dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline double norm2(const Vec3& a) { return dot(a, a); }

// A 3x3 matrix by rows: x = (xx, xy, xz) and so on.
struct Mat3 {
    Vec3 x, y, z;
};

// Each component is the dot product of a row with v, summed x, y, z in that order.
inline Vec3 operator*(const Mat3& m, const Vec3& v) { return {dot(m.x, v), dot(m.y, v), dot(m.z, v)}; }
inline Mat3 transpose(const Mat3& m) {
    return {{m.x.x, m.y.x, m.z.x}, {m.x.y, m.y.y, m.z.y}, {m.x.z, m.y.z, m.z.z}};
}
inline Mat3 operator*(const Mat3& a, const Mat3& b) {
    const Mat3 columns = transpose(b);
    return {columns * a.x, columns * a.y, columns * a.z};
}

// The Euler rotation Rz(alpha) * Rx(beta) * Rz(gamma) (angles in degrees), the one place
// where its matrix is formed.
Mat3 euler_matrix(double alpha, double beta, double gamma);
inline Mat3 euler_matrix(const EulerTriple& e) { return euler_matrix(e.alpha, e.beta, e.gamma); }

// The Euler rotation applied to the column vector.
inline Vec3 rotate(const Vec3& v, double alpha, double beta, double gamma) {
    return euler_matrix(alpha, beta, gamma) * v;
}
inline Vec3 rotate(const Vec3& v, const EulerTriple& e) { return euler_matrix(e) * v; }

struct PlaneNormal {
    Vec3 e;           // unit normal in the crystal frame
    double d = 0.0;   // interplanar spacing, nm
    double N = 0.0;   // h^2 + k^2 + l^2 (cubic) or D^2 = 1/d^2 (hexagonal)
    int N_listed = 0; // N as the console listing shows it (D^2 truncated for hexagonal)
};

// Crystal-frame normal of the plane (h, k, l); hexagonal planes use three indices.
PlaneNormal crystal_normal(CrystalSystem system, const Miller& plane, double a, double c);

// The unit-length band 0.9999 <= |e|^2 <= 1.0001; a value that does not compare passes.
inline bool outside_unit_band(double e2) { return e2 < 0.9999 || e2 > 1.0001; }

EulerTriple component_orientation(const TextureComponent& c);

// Normals per component T (index 1..N; slot 0 empty) and plane j.
using ComponentNormals = std::vector<std::vector<Vec3>>;

// The normals of one plane list in the layout of the pole-figure and Schmid tools.
struct PoleFigureNormals {
    PlaneList planes;
    std::vector<PlaneNormal> crystal;  // crystal frame, per plane j (the same for every component)
    ComponentNormals texture;          // texture frame, per component T (1..N; slot 0 empty) and plane j
};

// Crystal-frame and texture-frame normals of one plane list for every component, without
// output. When the table has a component, a normal off unit length stops with status 2
// ("|e| in not 1! EXIT." with the plane and |e|^2).
PoleFigureNormals pole_figure_normals(CrystalSystem system, const PlaneList& planes, const TextureTable& table,
                                      double a, double c);

// The console listing of the pole-figure and Schmid tools: the crystal-frame normals
// (index, N, d, e, |e|^2) and the rotated ones, per component.
void write_pole_figure_normals(std::ostream& out, const PoleFigureNormals& value);

// pole_figure_normals, then write_pole_figure_normals; returns the texture-frame normals.
// A normal off unit length stops after the listing's lines of the planes before it under
// component 1, as the listing written while computing left them.
ComponentNormals list_pole_figure_normals(std::ostream& out, CrystalSystem system, const PlaneList& planes,
                                          const TextureTable& table, double a, double c);

// Normals per component T (1..N), reflection i and plane j.
using ReflectionNormals = std::vector<std::vector<std::vector<Vec3>>>;

// The normals of a reflection list in the crystal, texture and laboratory frames, in the
// layout of the detector and scan tools.
struct LaboratoryNormals {
    CrystalSystem system = CrystalSystem::Cubic;  // the listing shows N as an integer for cubic, D^2 otherwise
    std::vector<Reflection> reflections;
    std::vector<PlaneList> planes;                 // per reflection i (none past the end of the given lists)
    std::vector<std::vector<PlaneNormal>> crystal; // crystal frame, per reflection i and plane j
    ReflectionNormals texture;                     // texture frame, per component T (1..N), i and j
    ReflectionNormals laboratory;                  // laboratory frame, per component T (1..N), i and j
};

// Crystal, texture and laboratory frames for a reflection list, without output; a normal
// off unit length is kept (its listing warns about it, once per component).
LaboratoryNormals laboratory_normals(CrystalSystem system, const std::vector<Reflection>& reflections,
                                     const std::vector<PlaneList>& planes, const TextureTable& table, double a,
                                     double c, const EulerTriple& sample);

// The report listing of the three frames, with a console warning for every normal off
// unit length (before its report line; once per component).
void write_laboratory_normals(std::ostream& console, std::ostream& report, const LaboratoryNormals& value);

// laboratory_normals, then write_laboratory_normals; returns the laboratory-frame normals.
ReflectionNormals list_laboratory_normals(std::ostream& console, std::ostream& report, CrystalSystem system,
                                          const std::vector<Reflection>& reflections,
                                          const std::vector<PlaneList>& planes, const TextureTable& table,
                                          double a, double c, const EulerTriple& sample);

}  // namespace qorv
