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

// The equivalent planes of every reflection (cubic for fcc and bcc, hexagonal with its
// count check for hexagonal, hcp and tri), between the console lines of the step. Any
// other crystal system ends the run at once with status 2.
std::vector<PlaneList> fit_permutations(const std::string& crystal, const std::vector<Reflection>& reflections,
                                        std::ostream& out);

// Crystal-frame unit normals of all permutations, reflection after reflection. A normal
// off unit length is reported for every component 1..n and the run goes on.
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
