// Texture components: the texture data file, the random fraction and the input echo.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "params.hpp"

namespace qorv {

struct TextureComponent {
    std::string text_type;  // "peak" or "fiber"
    double fraction = 0.0;
    double alpha_texture = 0.0, beta_texture = 0.0, gamma_texture = 0.0;  // degrees
    double FWHM = 0.0;
    std::string fiber_axis;  // "x_vec", "y_vec", "z_vec"; "notype" for non-fibers
    std::string measured;    // "y" marks a measured component
};

// Slot 0 is the random part (only its fraction is meaningful); components are 1..N.
using TextureTable = std::vector<TextureComponent>;

// Fractions add up to 1 only up to rounding (0.4 + 0.4 + 0.2 leaves -5.6e-17): a random
// fraction this little below 0 is rounding, and is taken as 0.
constexpr double kFractionRounding = 1e-9;

// The random fraction left when `fraction` is taken from `random`, with a result within
// kFractionRounding below 0 taken as 0; a result further below 0 is returned as it is.
double take_fraction(double random, double fraction);

// Number of components: the first value of the file (0 when it cannot be read).
int count_components(const std::string& path);

// Reads N components into slots 1..N and derives the random fraction in slot 0; stops
// with status -1 as soon as the running random fraction drops below 0 (by more than
// rounding).
TextureTable read_texture_data(const std::string& path, int N, std::ostream& out);

// Number of components of a table (its size less the random slot).
inline int component_count(const TextureTable& table) { return static_cast<int>(table.size()) - 1; }

// Blocks of the input-parameter echo.
void echo_header(std::ostream& out);  // "\n\n Input parameters:\n"
void echo_reflection_request(std::ostream& out, const PoleFigureParameters& pf);
void echo_experimental(std::ostream& out, const ExperimentalData& exp);
void echo_crystal(std::ostream& out, const CrystalData& crystal);
void echo_components(std::ostream& out, const TextureTable& table);  // components and random part

// The inputs of the pole-figure and Schmid tools: the pole-figure, experimental, crystal
// and texture data, checked for existence in this order, read and echoed.
struct PoleFigureInputs {
    std::string pf_path, texture_path;
    PoleFigureParameters pf;
    ExperimentalData exp;
    CrystalData crystal;
    TextureTable table;
};
PoleFigureInputs read_pole_figure_inputs(const std::string& folder, std::ostream& out);

// The echo of the pole-figure and Schmid tools.
void echo_input_parameters(std::ostream& out, const PoleFigureParameters& pf, const ExperimentalData& exp,
                           const CrystalData& crystal, const TextureTable& table);

}  // namespace qorv
