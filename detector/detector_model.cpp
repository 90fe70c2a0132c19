#include "detector_model.hpp"

#include "intensity.hpp"

namespace qorv {

DetectorModel make_detector_model(const std::vector<Reflection>& reflections,
                                  const std::vector<std::vector<double>>& F2, const TextureTable& table,
                                  const std::vector<double>& norm, const ReflectionNormals& normals,
                                  double LP_parameter) {
    DetectorModel m;
    const int T = component_count(table);
    for (const Reflection& r : reflections) m.two_theta.push_back(r.two_theta);
    m.F2 = F2;
    for (const std::vector<double>& values : F2) {
        double sum = 0.0;
        for (double v : values) sum += v;
        m.F2_sum.push_back(sum);
    }
    m.norm = norm;
    m.sigma.assign(static_cast<std::size_t>(T) + 1, 0.0);
    m.measured.assign(static_cast<std::size_t>(T) + 1, 0);
    for (int c = 1; c <= T; ++c) {
        m.sigma[c] = table[c].FWHM / kFwhmToSigma;
        m.measured[c] = table[c].measured == "y";
    }
    m.normals = normals;
    m.LP_parameter = LP_parameter;
    return m;
}

TextureParts texture_parts(const DetectorModel& m, std::size_t i, const Vec3& g) {
    TextureParts parts;
    const std::vector<double>& F2 = m.F2[i];
    const std::size_t T = m.norm.size() - 1;
    for (std::size_t c = 1; c <= T; ++c) {
        const std::vector<Vec3>& e = m.normals[c][i];
        double W = 0.0;
        for (std::size_t j = 0; j < F2.size(); ++j) W += m.norm[c] * F2[j] * peak_weight(g, e[j], m.sigma[c]);
        if (m.measured[c]) parts.main += W;
        else parts.other += W;
    }
    parts.rand = m.norm[0] * m.F2_sum[i];
    return parts;
}

}  // namespace qorv
