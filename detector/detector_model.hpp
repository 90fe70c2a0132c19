// What the ring image and the peak purity need from a run: the reflections' Bragg angles
// and structure factors, the normalized texture components and their plane normals in the
// laboratory frame.
#pragma once

#include <cstddef>
#include <vector>

#include "orientation.hpp"
#include "reflections.hpp"
#include "texture.hpp"

namespace qorv {

struct DetectorModel {
    std::vector<double> two_theta;        // 2theta of reflection i, degrees
    std::vector<std::vector<double>> F2;  // |F|^2 of reflection i, permutation j
    std::vector<double> F2_sum;           // sum over j of |F|^2 of reflection i
    std::vector<double> norm;             // norm[0] random part, norm[c] component c = 1..T
    std::vector<double> sigma;            // sigma[c] = FWHM_c / 2.35482 (slot 0 unused)
    std::vector<char> measured;           // measured[c]: component c is part of the measured texture
    ReflectionNormals normals;            // normals[c][i][j], laboratory frame
    double LP_parameter = 0.0;            // monochromator angle, degrees
};

DetectorModel make_detector_model(const std::vector<Reflection>& reflections,
                                  const std::vector<std::vector<double>>& F2, const TextureTable& table,
                                  const std::vector<double>& norm, const ReflectionNormals& normals,
                                  double LP_parameter);

// Intensity of the ring of one reflection at the unit scattering vector g, split into the
// measured components, the other components and the random part; no Lorentz-polarization
// factor yet. Every component uses the peak form, fiber components included.
struct TextureParts {
    double main = 0.0;
    double other = 0.0;
    double rand = 0.0;
};
TextureParts texture_parts(const DetectorModel& model, std::size_t i, const Vec3& g);

}  // namespace qorv
