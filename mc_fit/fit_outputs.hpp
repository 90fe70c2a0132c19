// Results of the texture fit: the compared intensities, the fitted texture in the layout
// of the texture data file (so that any tool can read it), and the final summary.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "fit_types.hpp"

namespace qorv {

// A result file that cannot be written is reported, not skipped: each writer returns
// "\n ERROR!\n The '<path>' file cannot be created." (or "... written." when it was
// opened but not written in full) for every file it failed on, and "" when all went well.

// fitted-intensities.dat: per measured file the label, calculated and measured percent
// of every reflection whose two values are non-zero, and an empty line after each file.
// A table that cannot be written in full is removed.
std::string write_fitted_intensities(const std::string& path, int m, const std::vector<std::string>& label,
                                     const std::vector<double>& calc, const std::vector<double>& meas);

// The shortest text, from 6 significant digits on, that reads back as exactly `value`.
std::string exact_number_text(double value);

// qorv_texture_data_fitted.dat (texture-data layout) and qorv_temp_fitted.dat (one bare
// value per line), in one pass over the components: the fitted values with the type,
// fiber axis and measured flag of each component of `table` (a type other than fiber is
// written as peak). The
// values are written in exact_number_text, so that the file reads back as the fitted
// parameters themselves: the fractions leave the random fraction the fit had, and the
// WSSR of the file is the final WSSR of the fit. Each
// file is written under its name + ".tmp" and renamed when complete; a file that cannot
// be written in full leaves the older one in place.
std::string write_fitted_texture(const std::string& texture_path, const std::string& temp_path, int n,
                                 const FitParameters& par, const TextureTable& table);

// Ends the run with status 1 when `failures` (the messages of the writers) is not empty.
void stop_on_write_failures(const std::string& failures);

// The closing block on the console: the final values and WSSR.
void print_final_summary(std::ostream& out, int n, const FitFlags& flags, const FitParameters& par, double wssr);

// The files a run writes from its result.
struct FitOutputFiles {
    std::string wssr_time;    // written while the fit ran; named here when incomplete
    std::string intensities;  // fitted-intensities.dat
    std::string texture;      // qorv_texture_data_fitted.dat
    std::string temp;         // qorv_temp_fitted.dat
};

// The end of a run: lists the files, writes the compared intensities (one measured file
// per model file, with the model's labels) and the fitted texture (types and axes of
// `table`), prints the final summary, and then stops (status 1) with the messages of
// every file that failed, the trace first when `trace_complete` is false.
void write_fit_outputs(std::ostream& out, const FitOutputFiles& files, const FitResult& fit, bool trace_complete,
                       const std::vector<std::string>& label, int m, const FitFlags& flags, const TextureTable& table);

}  // namespace qorv
