// Measured pole-figure files (PANalytical XRDML, popLA and LaboTex .epf, three-column
// text) read into plain records, and the two exports of a computed pole figure (popLA
// .epf and three-column text).
//
// The readers never guess: a damaged file stops with qorv::Error, status
// qorv::status::bad_measurement (80), waiting for Enter, and a message naming the file and
// the line (for XML the element path, e.g. "xrdMeasurement[1]/scan[3]/dataPoints/counts").
//
// The names live in qorv::formats: qorv::PoleFigureData already names the pole-figure
// parameters of core/params.hpp.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <vector>

namespace qorv {
namespace formats {

// One pole figure: one reflection measured (or computed) at a set of sample directions.
struct PoleFigureData {
    std::string source;            // the file it was read from
    std::string title;             // the file's own title or sample name, where it has one
    bool has_reflection = false;   // three-column files name none
    int h = 0, k = 0, l = 0;
    std::vector<double> alpha, beta, intensity;  // one entry per point; degrees
    double wavelength = 0.0;       // Angstrom (K-alpha1 where the file has it), 0 where it has none
};

// The most points a reader takes from one file. A header that promises more is refused
// before anything is allocated.
constexpr std::size_t kMaxPointsPerFile = 10000000;

// Each reader takes the text of a file and the name to use in messages; the path form
// below loads the file.
//
// XRDML: every xrdMeasurement of type "Texture pole figure" gives one pole figure per
// distinct reflection of its scans, in the order of their first scan. A scan whose status
// is not "Completed" is skipped with one line on `warnings`.
std::vector<PoleFigureData> parse_xrdml(const std::string& text, const std::string& name, std::ostream& warnings);
// popLA (fixed columns) or LaboTex (free format), told apart by the fifth line: LaboTex
// holds the number of pole figures there.
std::vector<PoleFigureData> parse_epf(const std::string& text, const std::string& name);
// "alpha beta intensity" per line; '#' and '%' lines are comments.
PoleFigureData parse_three_column(const std::string& text, const std::string& name);
// Loads the file (binary-safe) and reads it by its extension, case-insensitive: .xrdml,
// .epf, anything else three-column. A file that cannot be opened stops with
// "\n\nError. Could not open file: <path>\n Exit.\n", status 80.
std::vector<PoleFigureData> read_pole_figure_file(const std::string& path, std::ostream& warnings);

// Exports of a computed pole figure. `rings` holds the rings alpha = 0, 5, ..., 90 (19
// rings), each with the values at beta = 0, 5, ..., 355 (72 values), in m.r.d. (1 =
// random). Other sizes, values that are not finite, and (popLA) indices outside -9 ... 9
// stop with status 1.
constexpr int kExportRings = 19;
constexpr int kExportRingValues = 72;

// popLA layout: title line, header line, 19 rings of 73 values (m.r.d. x 100, the last
// repeating beta = 0), a blank line.
std::string popla_epf_text(const std::string& title, int h, int k, int l,
                           const std::vector<std::vector<double>>& rings);
// "# alpha beta mrd", then one "alpha beta mrd" line per point.
std::string three_column_text(const std::vector<std::vector<double>>& rings);

}  // namespace formats
}  // namespace qorv
