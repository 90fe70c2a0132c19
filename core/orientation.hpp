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

// Crystal-frame and texture-frame normals of one plane list for every component, with the
// console listings of the pole-figure and Schmid tools; a normal off unit length stops
// the run with status 2. Returns the texture-frame normals.
ComponentNormals list_pole_figure_normals(std::ostream& out, CrystalSystem system, const PlaneList& planes,
                                          const TextureTable& table, double a, double c);

// Normals per component T (1..N), reflection i and plane j.
using ReflectionNormals = std::vector<std::vector<std::vector<Vec3>>>;

// Crystal, texture and laboratory frames for a reflection list, written to the report in
// the layout of the detector and scan tools; a normal off unit length is reported on the
// console and the run goes on. Returns the laboratory-frame normals.
ReflectionNormals list_laboratory_normals(std::ostream& console, std::ostream& report, CrystalSystem system,
                                          const std::vector<Reflection>& reflections,
                                          const std::vector<PlaneList>& planes, const TextureTable& table,
                                          double a, double c, const EulerTriple& sample);

}  // namespace qorv
