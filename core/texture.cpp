/*
 * Reads the texture data file into a table whose slot 0 holds the random fraction and whose slots
 * 1..N hold the components, and echoes the input parameters of the pole-figure and Schmid tools.
 * The file's first value is the component count: count_components reads it alone, and
 * read_texture_data skips it again before reading each component's fields in a fixed order. The
 * random fraction starts at 1 and each component's fraction is taken from it in turn.
 * read_pole_figure_inputs checks all four input files before reading any of them, then reads them
 * in an order where each reader has what it needs, and echoes them.
 */
#include "texture.hpp"

#include <fstream>
#include <ostream>

#include "frame.hpp"
#include "limits.hpp"

namespace qorv {

int count_components(const std::string& path) {
    int N = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) return 0;
    LabelledValues values(in);
    values.next(N);
    return N;
}

TextureTable read_texture_data(const std::string& path, int N, std::ostream& out) {
    // N is checked against 0..limits::max_components before the table is sized from it; the N > 0
    // guard keeps the size at least 1, so slot 0 always exists.
    check_range(path, "num_text", N, 0, limits::max_components, "number of texture components");
    // One slot more than the count: N = 2 gives slots 0, 1 and 2, slot 0 being the random part.
    TextureTable table(static_cast<std::size_t>(N > 0 ? N : 0) + 1);
    table[0].fraction = 1.0;
    out << "\n Opening '" << path << "'";
    std::ifstream in(path, std::ios::binary);
    if (in) out << "\n Reading parameters...";
    LabelledValues values(in);
    int discarded = 0;
    // The count was already taken by count_components; reading it here moves the reads on to the
    // first component's fields.
    values.next(discarded);
    for (int i = 1; i <= N; ++i) {
        TextureComponent& c = table[i];
        values.next(c.text_type);
        values.next(c.fraction);
        values.next(c.alpha_texture);
        values.next(c.beta_texture);
        values.next(c.gamma_texture);
        values.next(c.FWHM);
        // Only fiber lines carry an axis in the file; reading one for a peak would shift every
        // later field.
        if (c.text_type == "fiber") values.next(c.fiber_axis);
        else c.fiber_axis = "notype";
        values.next(c.measured);
        // Fractions 0.4, 0.4 and 0.2 take the random part from 1 to 0.6, then 0.2, then a rounding
        // residue that take_fraction turns into 0; fractions 0.5 and 0.6 leave -0.1 and stop at
        // the second component.
        table[0].fraction = take_fraction(table[0].fraction, c.fraction);
        // The check sits inside the loop, so the run stops at the first component that overdraws,
        // before any later one is read.
        if (table[0].fraction < 0) fatal_stop("\n\n ERROR! fraction random cannot be < 0 \n EXIT...\n\n",
                                              status::bad_value);
    }
    in.close();
    out << "\n Closing '" << path << "'\n";
    return table;
}

double take_fraction(double random, double fraction) {
    const double left = random - fraction;
    // A result of -5.6e-17 lies within 1e-9 below 0 and becomes 0; -0.1 is returned as it is, and
    // any result of 0 or above is unchanged.
    return left < 0.0 && left >= -kFractionRounding ? 0.0 : left;
}

void echo_header(std::ostream& out) { out << "\n\n Input parameters:\n"; }

void echo_reflection_request(std::ostream& out, const PoleFigureParameters& pf) {
    out << "\n h = " << pf.h << "\n k = " << pf.k << "\n l = " << pf.l << "\n resolution = " << pf.resolution
        << "\n maximum = " << pf.maximum;
}

void echo_experimental(std::ostream& out, const ExperimentalData& exp) {
    out << "\n\n material = " << exp.material << "\n lambda = " << exp.lambda
        << "\n LP_parameter = " << exp.LP_parameter << "\n det_distance = " << exp.det_distance;
}

void echo_crystal(std::ostream& out, const CrystalData& crystal) {
    out << "\n\n crystal = " << crystal.crystal << "\n lat_a = " << crystal.lat_a << "\n lat_c = " << crystal.lat_c;
}

void echo_components(std::ostream& out, const TextureTable& table) {
    // The count comes from the table's size, so the echo shows exactly the components that were
    // read.
    const int N = component_count(table);
    out << "\n\n num_text = " << N;
    for (int i = 1; i <= N; ++i) {
        const TextureComponent& c = table[i];
        out << "\n -----------------";
        out << "\n text_type = " << c.text_type << "\n fraction = " << c.fraction
            << "\n alpha_texture = " << c.alpha_texture << "\n beta_texture = " << c.beta_texture
            << "\n gamma_texture = " << c.gamma_texture << "\n FWHM = " << c.FWHM;
        if (c.text_type == "fiber") out << "\n fiber_axis = " << c.fiber_axis;
        out << "\n measured = " << c.measured;
    }
    out << "\n -----------------";
    out << "\n random fraction = " << table[0].fraction;
}

PoleFigureInputs read_pole_figure_inputs(const std::string& folder, std::ostream& out) {
    PoleFigureInputs in;
    in.pf_path = join_path(folder, "qorv_pole_figure_data.dat");
    const std::string exp_path = join_path(folder, "qorv_experimental_data.dat");
    // The crystal data is taken from material_path, not from the project folder as the other three
    // files are.
    const std::string crystal_path = material_path("qorv_crystal_data.dat");
    in.texture_path = join_path(folder, "qorv_texture_data.dat");
    // All four files are checked in this order before any reading starts, so no reader's output is
    // written for a run with a missing file.
    check_file_exists(in.pf_path);
    check_file_exists(exp_path);
    check_file_exists(crystal_path);
    check_file_exists(in.texture_path);

    in.pf = read_pole_figure_data(in.pf_path, out);
    in.exp = read_experimental_data(exp_path, out);
    // The crystal entry is looked up by the material named in the experimental data, so that file
    // has to be read first.
    in.crystal = read_crystal_data(crystal_path, in.exp.material, out);
    // count_components opens the texture file a second time just for its first value.
    in.table = read_texture_data(in.texture_path, count_components(in.texture_path), out);
    echo_input_parameters(out, in.pf, in.exp, in.crystal, in.table);
    return in;
}

void echo_input_parameters(std::ostream& out, const PoleFigureParameters& pf, const ExperimentalData& exp,
                           const CrystalData& crystal, const TextureTable& table) {
    echo_header(out);
    echo_reflection_request(out, pf);
    echo_experimental(out, exp);
    echo_crystal(out, crystal);
    echo_components(out, table);
}

}  // namespace qorv
