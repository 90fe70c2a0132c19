// Textures and reflections for the pole-figure tests, built as the program builds them:
// plane normals rotated per component, normalization integrals, the model.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "intensity.hpp"
#include "orientation.hpp"
#include "pole_figure.hpp"
#include "reflections.hpp"
#include "texture.hpp"

namespace pole_test {

struct Component {
    const char* type;  // "peak" or "fiber"
    double fraction;
    double alpha, beta, gamma;  // Euler angles, degrees
    double fwhm;
    const char* axis = "notype";
};

// The table with the random part 1 - sum of the fractions in slot 0.
inline qorv::TextureTable texture(const std::vector<Component>& components) {
    qorv::TextureTable table(components.size() + 1);
    table[0].fraction = 1.0;
    for (std::size_t T = 1; T <= components.size(); ++T) {
        const Component& c = components[T - 1];
        table[T].text_type = c.type;
        table[T].fraction = c.fraction;
        table[T].alpha_texture = c.alpha;
        table[T].beta_texture = c.beta;
        table[T].gamma_texture = c.gamma;
        table[T].FWHM = c.fwhm;
        table[T].fiber_axis = c.axis;
        table[0].fraction -= c.fraction;
    }
    return table;
}

inline std::vector<double> norms(const qorv::TextureTable& table) {
    return qorv::component_normalization(table, qorv::all_threads).norm;
}

// Lattice constants of copper and magnesium (nm), as Materials_Data lists them.
constexpr double kCopperA = 0.36149;
constexpr double kMagnesiumA = 0.32094, kMagnesiumC = 0.52108;

// The pole figure of reflection (h, k, l) for the texture.
inline qorv::PoleFigureModel reflection_model(qorv::CrystalSystem system, int h, int k, int l,
                                              const qorv::TextureTable& table, const std::vector<double>& norm) {
    const int multiplicity = qorv::multiplicity_of(system, h, k, l);
    const qorv::PlaneList planes = qorv::equivalent_planes(system, h, k, l, multiplicity);
    const double a = system == qorv::CrystalSystem::Cubic ? kCopperA : kMagnesiumA;
    const double c = system == qorv::CrystalSystem::Cubic ? 0.0 : kMagnesiumC;
    const qorv::PoleFigureNormals normals = qorv::pole_figure_normals(system, planes, table, a, c);
    return qorv::make_pole_figure_model(multiplicity, normals.texture, table, norm);
}

// The rows of a whitespace-separated table, comment lines left out; an empty row where
// the text has an empty line.
inline std::vector<std::vector<double>> table_rows(const std::string& text) {
    std::vector<std::vector<double>> rows;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '#') continue;
        std::istringstream fields(line);
        std::vector<double> row;
        std::string field;
        while (fields >> field) row.push_back(std::stod(field));
        rows.push_back(row);
    }
    return rows;
}

}  // namespace pole_test
