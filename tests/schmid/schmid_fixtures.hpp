// Small builders shared by the Schmid tests: slip systems of a crystal from their
// texts, texture tables with peak components, and text helpers.
#pragma once

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "slip_systems.hpp"
#include "texture.hpp"

namespace schmid_test {

// Lattice parameters of copper and magnesium (nm), and 1/sqrt(6): the largest Schmid
// factor of fcc {111}<110> under a load along a cube axis.
constexpr double kCuA = 0.36149, kMgA = 0.32094, kMgC = 0.52108;
const double kInvSqrt6 = 1.0 / std::sqrt(6.0);

// Slip systems parsed, expanded and given unit vectors, as the tool prepares them.
inline std::vector<qorv::SlipSystem> make_systems(const std::string& crystal, double a, double c,
                                                  const std::vector<qorv::SlipSystemText>& texts) {
    return qorv::prepare_slip_systems(crystal, a, c, texts);
}

struct Peak {
    double fraction, alpha, beta, gamma, FWHM;
};

// A texture table (slot 0 random) with the given peak components.
inline qorv::TextureTable make_table(const std::vector<Peak>& peaks) {
    qorv::TextureTable table(peaks.size() + 1);
    table[0].fraction = 1.0;
    for (std::size_t T = 1; T <= peaks.size(); ++T) {
        const Peak& p = peaks[T - 1];
        table[T].text_type = "peak";
        table[T].fraction = p.fraction;
        table[T].alpha_texture = p.alpha;
        table[T].beta_texture = p.beta;
        table[T].gamma_texture = p.gamma;
        table[T].FWHM = p.FWHM;
        table[T].fiber_axis = "notype";
        table[T].measured = "n";
        table[0].fraction -= p.fraction;
    }
    return table;
}

inline qorv::Vec3 unit(double x, double y, double z) {
    const double r = std::sqrt(x * x + y * y + z * z);
    return {x / r, y / r, z / r};
}

inline std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

inline int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + what.size())) ++n;
    return n;
}

// The number written after `label` (first occurrence at or after `from`).
inline double number_after(const std::string& text, const std::string& label, std::size_t from = 0) {
    const std::size_t p = text.find(label, from);
    if (p == std::string::npos) return NAN;
    return std::strtod(text.c_str() + p + label.size(), nullptr);
}

}  // namespace schmid_test
