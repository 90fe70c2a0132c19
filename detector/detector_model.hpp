// What the ring image and the peak purity need from a run: the reflections' Bragg angles
// and structure factors, the normalized texture components and their plane normals in the
// laboratory frame.
#pragma once

#include <cstddef>
#include <vector>

#include "intensity.hpp"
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
    std::vector<char> fiber;              // fiber[c]: component c is a fiber (none: all peaks)
    std::vector<Vec3> fiber_axis;         // fiber_axis[c]: its axis in the laboratory frame
    double LP_parameter = 0.0;            // monochromator angle, degrees
};

// The model of a run. A component of type "fiber" has its axis (x_vec, y_vec or z_vec of
// the sample) turned by the sample orientation as the normals are; the axes are checked
// first (check_fiber_axes).
DetectorModel make_detector_model(const std::vector<Reflection>& reflections,
                                  const std::vector<std::vector<double>>& F2, const TextureTable& table,
                                  const std::vector<double>& norm, const ReflectionNormals& normals,
                                  double LP_parameter, const EulerTriple& sample = EulerTriple{});

// The texture parts of the ring of reflection i at the n unit scattering vectors
// (gx[k], gy[k], gz[k]): main[k] sums the measured components, other[k] the others, each
// component c adding norm_c sum over j of |F|^2_ij w(g, e_cij): a peak the peak form
// exp(-|g - e|^2 / (2 sigma_c^2)), a fiber of laboratory axis a the fiber form
// exp(-(g.a - e.a)^2 / (2 sigma_c^2)) k(g.a) with the circumference factor k. W holds 4n
// values of scratch. Every point is summed in the order of the components and planes,
// whatever n is.
void texture_sums(const DetectorModel& model, std::size_t i, const double* gx, const double* gy, const double* gz,
                  int n, double* W, double* main, double* other);

}  // namespace qorv
