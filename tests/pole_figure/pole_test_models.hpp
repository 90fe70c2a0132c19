// Textures and reflections for the pole-figure tests, built as the program builds them:
// plane normals rotated per component, normalization integrals, the model.
#pragma once

#include <cmath>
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

// The mean over the sphere of an inverse pole figure's table (IPF_<dir>.dat): the cells
// between neighbouring arcs of the fan, each its area in the drawing times the projection's
// solid angle per unit area at its middle, 4 / (1 + r^2)^2 or 2, times the mean of its
// corners; summed, times the copies of the triangle on the sphere, over 4 pi. With a
// density of 1 everywhere it is the triangle's share of the sphere times the copies.
inline double triangle_mean(const std::string& table, bool equal_area, int copies, bool unit_density = false) {
    std::vector<std::vector<std::vector<double>>> arcs(1);
    for (const std::vector<double>& row : pole_test::table_rows(table)) {
        if (row.empty()) {
            if (!arcs.back().empty()) arcs.emplace_back();
            continue;
        }
        arcs.back().push_back(row);
    }
    if (arcs.back().empty()) arcs.pop_back();
    double total = 0.0;
    for (std::size_t i = 0; i + 1 < arcs.size(); ++i)
        for (std::size_t j = 0; j + 1 < arcs[i].size(); ++j) {
            const std::vector<double>* q[4] = {&arcs[i][j], &arcs[i + 1][j], &arcs[i + 1][j + 1], &arcs[i][j + 1]};
            double area = 0.0, x = 0.0, y = 0.0, value = 0.0;
            for (int k = 0; k < 4; ++k) {
                const std::vector<double>& p = *q[k];
                const std::vector<double>& n = *q[(k + 1) % 4];
                area += (p[0] * n[1] - n[0] * p[1]) / 2;
                x += p[0] / 4;
                y += p[1] / 4;
                value += (unit_density ? 1.0 : p[2]) / 4;
            }
            const double element = equal_area ? 2.0 : 4 / std::pow(1 + x * x + y * y, 2);
            total += std::fabs(area) * element * value;
        }
    return total * copies / (4 * 3.141592653589793);
}

}  // namespace pole_test
