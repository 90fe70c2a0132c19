// Preparation of the fit: the equivalent planes of the reflections, their unit normals in
// the crystal frame, and the fixed model of the measured intensities.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "orientation.hpp"
#include "reflections.hpp"
#include "texture.hpp"
#include "wssr.hpp"

namespace qorv {

// The equivalent planes of every reflection, and for each the number of distinct planes
// its expansion found (the hexagonal count that must equal the multiplicity).
struct FitPlanes {
    CrystalSystem system = CrystalSystem::Unknown;
    std::vector<PlaneList> planes;
    std::vector<int> found;
};

// The equivalent planes of every reflection (cubic for fcc and bcc, hexagonal for
// hexagonal, hcp and tri). Any other crystal system stops at once with status 2 and no
// message; a hexagonal count other than the multiplicity stops with status 2.
FitPlanes fit_planes(const std::string& crystal, const std::vector<Reflection>& reflections);

// The console lines of the step: the heading, the count line of every hexagonal
// reflection, "done".
void write_fit_planes(std::ostream& out, const std::vector<Reflection>& reflections, const FitPlanes& value);

// fit_planes, then write_fit_planes; a stop leaves the heading and the count lines of the
// reflections before the failing one.
std::vector<PlaneList> fit_permutations(const std::string& crystal, const std::vector<Reflection>& reflections,
                                        std::ostream& out);

// A crystal-frame normal off unit length: the reflection p, the plane j within it and
// the squared length.
struct OffUnitNormal {
    std::size_t p = 0, j = 0;
    double e2 = 0.0;
};

// Crystal-frame unit normals of all permutations, reflection after reflection, and those
// off unit length (the run goes on with them).
struct CrystalNormals {
    std::vector<Vec3> e;
    std::vector<OffUnitNormal> off_unit;
};
CrystalNormals fit_crystal_normals(const std::string& crystal, const std::vector<PlaneList>& planes, double lat_a,
                                   double lat_c);

// The report of every normal off unit length, once for each component 1..n.
void write_off_unit_normals(std::ostream& out, const std::vector<Reflection>& reflections,
                            const std::vector<PlaneList>& planes, int n, const CrystalNormals& value);

// fit_crystal_normals, then write_off_unit_normals.
std::vector<Vec3> crystal_frame_normals(const std::string& crystal, const std::vector<Reflection>& reflections,
                                        const std::vector<PlaneList>& planes, int n, double lat_a, double lat_c,
                                        std::ostream& out);

// The fixed part of the WSSR: component types and fiber axes, normals, |F|^2, geometry and
// measurements. A fiber component without a valid axis stops the run ("Wrong Fiber axis",
// status -1).
WssrModel make_wssr_model(const TextureTable& table, const std::vector<Reflection>& reflections,
                          const std::vector<PlaneList>& planes, const std::vector<Vec3>& normals,
                          const std::vector<std::vector<double>>& F2, const std::vector<MeasuredFile>& files,
                          const std::vector<double>& phi_a, const std::vector<double>& phi_b, double det_distance,
                          double LP_parameter);

// 2theta of every reflection.
std::vector<double> bragg_angles(const std::vector<Reflection>& reflections);

}  // namespace qorv
