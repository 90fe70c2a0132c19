/*
 * Reads the plain-text parameter files into structs and parses single keyed lines. Each file
 * reader prints the open, reading and close messages to `out` and opens the file in binary mode.
 * Only when the file opens does it pull values in a fixed order through LabelledValues; a file
 * that cannot be opened returns the struct with its start values. The material and
 * scattering-factor readers first move the stream past a name with find_token, then extract fixed
 * fields. The keyed-line parsers strip white space from the text after the last delimiter and
 * convert it with strtol or strtod.
 */
#include "params.hpp"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <istream>
#include <ostream>

#include "frame.hpp"
#include "limits.hpp"

namespace qorv {

namespace {

// Console protocol shared by every reader.
void announce_open(std::ostream& out, const std::string& path) { out << "\n Opening '" << path << "'"; }
void announce_reading(std::ostream& out) { out << "\n Reading parameters..."; }
void announce_close(std::ostream& out, const std::string& path) { out << "\n Closing '" << path << "'\n"; }

// Counts tokens that do not match: the name is found only among the first 10001 tokens, and the
// 10001st mismatch ends the scan with false.
constexpr int kTokenBudget = 10001;

// Scans the token list for `name`; leaves the stream just after it when found.
bool find_token(std::istream& in, const std::string& name) {
    int budget = kTokenBudget;
    std::string token;
    while (!in.eof()) {
        if (!(in >> token)) return false;
        if (token == name) return true;
        if (--budget == 0) return false;
    }
    return false;
}

}  // namespace

// Discards everything up to and including the next '='. With no '=' left it reads to the end, so
// the extraction that follows in next() fails and every later value stays unread.
void LabelledValues::skip_label() { in_.ignore(std::numeric_limits<std::streamsize>::max(), '='); }

ExperimentalData read_experimental_data(const std::string& path, std::ostream& out) {
    ExperimentalData data;
    announce_open(out, path);
    std::ifstream in(path, std::ios::binary);
    if (in) {
        announce_reading(out);
        LabelledValues values(in);
        values.next(data.material);
        values.next(data.lambda);
        values.next(data.LP_parameter);
        values.next(data.det_distance);
    }
    in.close();
    announce_close(out, path);
    return data;
}

PoleFigureParameters read_pole_figure_data(const std::string& path, std::ostream& out) {
    PoleFigureParameters data;
    announce_open(out, path);
    std::ifstream in(path, std::ios::binary);
    if (in) {
        announce_reading(out);
        LabelledValues values(in);
        values.next(data.h);
        values.next(data.k);
        values.next(data.l);
        values.next(data.resolution);
        values.next(data.maximum);
        values.next(data.grid_step);
    }
    in.close();
    announce_close(out, path);
    return data;
}

PlotData read_plot_data(const std::string& path, std::ostream& out) {
    PlotData data;
    announce_open(out, path);
    std::ifstream in(path, std::ios::binary);
    if (in) {
        announce_reading(out);
        LabelledValues values(in);
        values.next(data.alpha_sample);
        values.next(data.beta_sample);
        values.next(data.gamma_sample);
        values.next(data.min_2theta);
        values.next(data.max_2theta);
        values.next(data.min_phi);
        values.next(data.max_phi);
        values.next(data.detector_height);
        values.next(data.det_resolution);
        values.next(data.contrast);
        values.next(data.sig_th);
        // 2.35482 is 2 sqrt(2 ln 2), the ratio of a Gaussian's FWHM to its standard deviation: a
        // file FWHM of 0.2 becomes a sig_th of about 0.0849.
        data.sig_th /= 2.35482;
        values.next(data.th_range);
        values.next(data.plot_1D);
        values.next(data.band);
        values.next(data.show_text_frac);
        values.next(data.plot_1D_y0);
        values.next(data.plot_band_area);
    }
    in.close();
    announce_close(out, path);
    return data;
}

bool read_line(std::istream& in, std::string& line) {
    if (!std::getline(in, line)) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

bool count_non_empty_lines(const std::string& path, int& count) {
    count = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string line;
    while (read_line(in, line)) {
        // The count stops at INT_MAX instead of overflowing; a line holding only blanks is not
        // empty and counts.
        if (!line.empty() && count < INT_MAX) ++count;
    }
    return true;
}

std::vector<std::string> read_reflection_list(const std::string& path, int count, std::ostream& out) {
    check_range(path, "number of reflections", count, 0, limits::max_reflections, "non-empty lines");
    std::vector<std::string> list(count > 0 ? static_cast<std::size_t>(count) : 0);
    announce_open(out, path);
    std::ifstream in(path, std::ios::binary);
    if (in) {
        announce_reading(out);
        // Reads whitespace-delimited tokens, not lines, so a line with two tokens fills two
        // entries; once the stream fails, the remaining entries stay empty strings.
        for (auto& text : list) in >> text;
    }
    in.close();
    announce_close(out, path);
    return list;
}

CrystalData read_crystal_data(const std::string& path, const std::string& material, std::ostream& out) {
    CrystalData data;
    announce_open(out, path);
    std::ifstream in(path, std::ios::binary);
    // find_token leaves the stream just after the material name, so the next three tokens are the
    // crystal name and the lattice constants a and c.
    if (in && find_token(in, material)) {
        announce_reading(out);
        in >> data.crystal >> data.lat_a >> data.lat_c;
        in.close();
        announce_close(out, path);
        return data;
    }
    // Reached both when the file cannot be opened and when the name is not among the first 10001
    // tokens; both cases give the same message.
    fatal_stop("\n\n\n Error!\n material: " + material + " does not exist in the\n " + path + "\n Exit.\n",
               status::bad_value);
}

bool read_scattering_factors(const std::string& path, const std::string& name, std::ostream& out,
                             ScatteringFactorTable& table) {
    announce_open(out, path);
    std::ifstream in(path, std::ios::binary);
    bool found = in && find_token(in, name);
    if (found) {
        announce_reading(out);
        // s[i] = i/10 gives the 16 grid points 0.0 to 1.5, and each f[i] is read in file order.
        // When the name is missing, the table is left untouched.
        for (int i = 0; i < 16; ++i) {
            table.s[i] = i / 10.0;
            in >> table.f[i];
        }
    }
    in.close();
    announce_close(out, path);
    return found;
}

std::string remove_white_space(const std::string& text) {
    std::string result;
    result.reserve(text.size());
    for (char c : text)
        if (!std::isspace(static_cast<unsigned char>(c))) result += c;
    return result;
}

int text_to_int(const std::string& text) {
    errno = 0;
    // strtol reads an optional sign and the leading digits and ignores the rest, so '12abc' gives
    // 12 and text without digits gives 0. Values beyond the int range are clamped below.
    long value = std::strtol(text.c_str(), nullptr, 10);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

double text_to_real(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

KeyedInt parse_keyed_int(const std::string& line, const std::string& key) {
    KeyedInt result;
    if (line.find(key) == std::string::npos) return result;
    result.found = true;
    // The last '=' wins: in 'a = b = 7' the value is 7. A line with the key but no '=' returns
    // found true with value 0.
    std::size_t pos = line.rfind('=');
    if (pos != std::string::npos) result.value = text_to_int(remove_white_space(line.substr(pos + 1)));
    return result;
}

KeyedReal parse_keyed_real(const std::string& line, const std::string& key) {
    KeyedReal result;
    if (line.find(key) == std::string::npos) return result;
    result.found = true;
    std::size_t pos = line.rfind('=');
    if (pos != std::string::npos) result.value = text_to_real(remove_white_space(line.substr(pos + 1)));
    return result;
}

KeyedText parse_keyed_text(const std::string& line, const std::string& key, char delimiter) {
    KeyedText result;
    if (line.find(key) == std::string::npos) return result;
    result.found = true;
    std::size_t pos = line.rfind(delimiter);
    if (pos != std::string::npos) result.value = remove_white_space(line.substr(pos + 1));
    return result;
}

KeyedText parse_keyed_text(const std::string& line, const std::string& key) {
    return parse_keyed_text(line, key, '<');
}

}  // namespace qorv
