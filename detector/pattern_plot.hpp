// The synthetic 1-D pattern: every peak drawn as a Gaussian of its normalized intensity,
// optionally with its area coloured by the shares of the measured components, the other
// components and the random part; gnuplot also samples the sum into Pattern-1D.dat.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "peak_purity.hpp"
#include "run_context.hpp"

namespace qorv {

// Number of peaks plotted: the index of the first reflection whose 2theta exceeds
// max_2theta, or all of them.
int last_plotted_peak(const std::vector<double>& two_theta, double max_2theta);

struct PatternPeaks {
    std::vector<double> two_theta;  // degrees
    std::vector<double> I_norm;     // height, 100 for the strongest peak
    std::vector<std::string> hkl;   // labels
    std::vector<double> main_pct;   // share of the measured components, percent
    std::vector<double> other_pct;  // share of the other components, percent
};

PatternPeaks pattern_peaks(const std::vector<Reflection>& reflections, const PurityTable& purity);

// One warning line ("\n Warning: the peak of ...") for every peak that lies within
// min_2theta .. max_2theta but is listed after the first one beyond max_2theta, and so is
// left out of the pattern, naming it, its 2theta and the peak the plot stops at.
std::vector<std::string> left_out_peak_warnings(const PatternPeaks& peaks, double min_2theta, double max_2theta);

// The script for the first L peaks; c is the standard deviation of a peak in 2theta.
// `show_text_frac` "n" draws the plain sum, anything else the coloured shares. The folder
// and the labels enter the script as gnuplot string literals.
std::string pattern_1d_script_text(const PatternPeaks& peaks, int L, double c, double min_2theta,
                                   double max_2theta, const std::string& show_text_frac, const std::string& folder);

// Prints the number of plotted peaks and the warnings of the peaks left out.
void write_pattern_summary(const PatternPeaks& peaks, double min_2theta, double max_2theta, std::ostream& out);

// Writes plot_pattern_2_script.txt and shows it, waiting for gnuplot.
void plot_1d_pattern(const PatternPeaks& peaks, double c, double min_2theta, double max_2theta,
                     const std::string& show_text_frac, const std::string& folder, std::ostream& out,
                     RunContext& context);

}  // namespace qorv
