// Readers of the small plain-text parameter files and the material files.
//
// Labelled-value files are a sequence of entries: free label text up to the next '=',
// then one value. Only the order of the entries matters. A value that cannot be parsed
// sets a number to 0 and fails the stream, so every later value keeps its start value.
#pragma once

#include <array>
#include <iosfwd>
#include <limits>
#include <string>
#include <vector>

namespace qorv {

struct ExperimentalData {
    std::string material;
    double lambda = 0.0;        // nm
    double LP_parameter = 0.0;  // monochromator angle, degrees (0: none)
    double det_distance = 0.0;  // mm
};

struct PoleFigureParameters {
    std::string h, k, l;  // index texts, one digit each
    int resolution = 0;
    double maximum = 0.0;
    double grid_step = 5.0;  // orientation-grid step of the Schmid tool, degrees
};

struct PlotData {
    double alpha_sample = 0.0, beta_sample = 0.0, gamma_sample = 0.0;
    double min_2theta = 0.0, max_2theta = 0.0;
    double min_phi = 0.0, max_phi = 0.0;
    double detector_height = 0.0;
    double det_resolution = 0.0;
    double contrast = 0.0;
    double sig_th = 0.0;  // standard deviation; the file holds the FWHM
    double th_range = 0.0;
    std::string plot_1D;
    double band = 0.0;
    std::string show_text_frac, plot_1D_y0, plot_band_area;
};

struct CrystalData {
    std::string crystal;
    double lat_a = 0.0, lat_c = 0.0;  // nm
};

// Atomic scattering factor f at sin(theta)/lambda = 0.0, 0.1, ..., 1.5 per Angstrom.
struct ScatteringFactorTable {
    std::array<double, 16> s{};
    std::array<double, 16> f{};
};

// Reads labelled values from a stream: skip through the next '=', extract one value.
class LabelledValues {
public:
    explicit LabelledValues(std::istream& in) : in_(in) {}
    template <class T>
    void next(T& value) {
        skip_label();
        in_ >> value;
    }
    void skip_label();

private:
    std::istream& in_;
};

ExperimentalData read_experimental_data(const std::string& path, std::ostream& out);
PoleFigureParameters read_pole_figure_data(const std::string& path, std::ostream& out);
PlotData read_plot_data(const std::string& path, std::ostream& out);

// Counts the lines that are not empty (a line of blanks counts; a carriage return at
// the end of a line is dropped first). Returns false when the file cannot be opened.
bool count_non_empty_lines(const std::string& path, int& count);

// The first `count` whitespace-delimited tokens of the file.
std::vector<std::string> read_reflection_list(const std::string& path, int count, std::ostream& out);

// Looks the material up; stops with status -1 when it is not among the first 10001 tokens.
CrystalData read_crystal_data(const std::string& path, const std::string& material, std::ostream& out);

// Looks a material or atomic species up; false when it is not found (no message).
bool read_scattering_factors(const std::string& path, const std::string& name, std::ostream& out,
                             ScatteringFactorTable& table);

// Keyed-line parsers for single lines: the key is a plain substring of the line.
struct KeyedInt {
    bool found = false;
    int value = 0;
};
struct KeyedReal {
    bool found = false;
    double value = 0.0;
};
struct KeyedText {
    bool found = false;
    std::string value = "error";
};
KeyedInt parse_keyed_int(const std::string& line, const std::string& key);      // after the last '='
KeyedReal parse_keyed_real(const std::string& line, const std::string& key);    // after the last '='
KeyedText parse_keyed_text(const std::string& line, const std::string& key);    // after the last '<'
// The text after the last `delimiter` with white space removed; "error" without one.
KeyedText parse_keyed_text(const std::string& line, const std::string& key, char delimiter);

// Deletes every white-space character.
std::string remove_white_space(const std::string& text);
// C atoi / atof on a text, without undefined behaviour on overflow.
int text_to_int(const std::string& text);
double text_to_real(const std::string& text);

// Reads one line, dropping a trailing carriage return (files written on Windows).
bool read_line(std::istream& in, std::string& line);

}  // namespace qorv
