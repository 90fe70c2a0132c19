// Inputs of the texture fit: the fit-parameter file qorv_fit.dat, the measured-intensity
// files it names and the stop file stop-fit.dat.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <vector>

#include "fit_types.hpp"

namespace qorv {

// Bounds far above any real fit (a few measurements of tens of reflections, some
// thousands of steps). Beyond them a fit would run for days or exhaust memory; it is
// refused before any work with a message naming the file and the value (status 1).
constexpr long long kMaxMcSteps = 10000000;
// |ymin| and |ymax|: where a ring misses a strip edge, reachable heights are searched
// 0.01 at a time.
constexpr double kMaxStripHeight = 1000;
constexpr long long kMaxMeasurementEntries = 100000;  // measured files times reflections
constexpr long long kMaxMeasuredLines = 1000000;     // lines of all measured files together

// What qorv_fit.dat holds.
struct FitSettings {
    std::vector<MeasuredFile> files;  // name, strip and orientation; lines read later
    FitFlags flags;
    int mc_steps = 0;
};

// Reads qorv_fit.dat in its three passes for n texture components, with the console
// echo of the measurement list and the flag rows. Stops with status 80 when the file
// cannot be opened or a number is not a number, with status 1 on a strip height or a
// number of steps beyond the bounds above.
FitSettings read_fit_file(const std::string& path, int n, std::ostream& out);

// Refuses (status 1) more measured files times reflections than kMaxMeasurementEntries:
// every pair gets its azimuth limits and its place in the compared intensities.
void check_measurement_count(const std::string& fit_path, std::size_t files, int P);

// Number of non-empty lines of a file; stops with status 80 when it cannot be opened.
int count_fit_lines(const std::string& path);

// Counts and reads every measured file (label and intensity pairs) with the console
// echo; P is the number of reflections of the hkl list. Refuses (status 1) more lines
// in all files together than kMaxMeasuredLines, before reading any pair; stops (status
// 80, naming file and line) on an intensity that is not a number of 0 or more.
void read_measured_files(std::vector<MeasuredFile>& files, int P, std::ostream& out);

// Stops (status 80) when no line of a measured file carries the label of a reflection
// of the hkl list: that file could take no part in the fit. The message names the file
// and the hkl list and shows the labels of both.
void check_label_matches(const std::vector<MeasuredFile>& files, const std::vector<std::string>& reflections,
                         const std::string& hkl_path);

// True when a line of the stop file that contains "stop" has the value "y" after its
// last '=' (white space removed). False when the file cannot be opened.
bool stop_requested(const std::string& path);

// The stop file's text with every request taken back: the value of each line that
// stop_requested reads as "y" becomes " n" (the text up to its last '=' and the line end
// kept); every other line stays as it is.
std::string reset_stop_text(const std::string& text);

// Rewrites the stop file with reset_stop_text, so that the next run is not stopped by a
// request this run acted on. False when the file cannot be read or rewritten.
bool reset_stop_request(const std::string& path);

}  // namespace qorv
