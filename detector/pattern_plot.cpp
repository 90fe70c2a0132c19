/*
 * Builds the synthetic 1-D pattern from the reflection list and the purity table, both in the same
 * order. The peaks are cut at the first one listed beyond max_2theta. The kept peaks become a
 * gnuplot script of Gaussians: either one summed curve, or three filled curves per peak coloured
 * by share. plot_1d_pattern writes that script into the working directory and runs it, and the
 * script then tabulates the plain sum into Pattern-1D.dat in the project folder. The list is not
 * sorted, so in-range peaks listed after the cut are reported as warnings instead of plotted.
 */
#include "pattern_plot.hpp"

#include <fstream>
#include <iomanip>
#include <ostream>
#include <sstream>

#include "frame.hpp"
#include "plotter.hpp"

namespace qorv {

// This stops at the first peak above max_2theta: with 2theta 30, 50, 45 and max_2theta 40 it
// returns 1, so 45 is dropped. Peaks below min_2theta still count; the script's xrange hides them.
int last_plotted_peak(const std::vector<double>& two_theta, double max_2theta) {
    for (std::size_t i = 0; i < two_theta.size(); ++i)
        if (two_theta[i] > max_2theta) return static_cast<int>(i);
    return static_cast<int>(two_theta.size());
}

// Only the index ties a reflection to its purity row, so purity must come from the same list in
// the same order.
PatternPeaks pattern_peaks(const std::vector<Reflection>& reflections, const PurityTable& purity) {
    PatternPeaks peaks;
    for (const Reflection& r : reflections) {
        peaks.two_theta.push_back(r.two_theta);
        peaks.hkl.push_back(r.text);
    }
    peaks.I_norm = purity.I_norm;
    peaks.main_pct = purity.main_pct;
    peaks.other_pct = purity.other_pct;
    return peaks;
}

std::vector<std::string> left_out_peak_warnings(const PatternPeaks& peaks, double min_2theta, double max_2theta) {
    std::vector<std::string> warnings;
    // L is also the index of the first peak beyond max_2theta, which the warning names. When L
    // equals the size, the loop does not run, so hkl[L] is only read inside the range.
    const std::size_t L = static_cast<std::size_t>(last_plotted_peak(peaks.two_theta, max_2theta));
    for (std::size_t i = L + 1; i < peaks.two_theta.size(); ++i) {
        const double tt = peaks.two_theta[i];
        // Peaks after the cut that lie outside the range raise no warning; the negated test also
        // skips NaN.
        if (!(min_2theta <= tt && tt <= max_2theta)) continue;
        std::ostringstream line;
        line << std::fixed << std::setprecision(2) << "\n Warning: the peak of " << peaks.hkl[i] << " (2theta = " << tt
             << ") is left out of the 1-D pattern: it is listed after " << peaks.hkl[L]
             << ", which lies beyond max_2theta.";
        warnings.push_back(line.str());
    }
    return warnings;
}

namespace {

// "a_i*exp(-((x-b_i)**2)/2.0/c/c)": the Gaussian of peak i.
std::string gaussian_term(int i) {
    std::ostringstream s;
    s << "a_" << i << "*exp(-((x-" << "b_" << i << ")**2)/2.0/c/c)";
    return s.str();
}

// The sum of the first L Gaussians, ending with " \n"; 0 without peaks.
std::string gaussian_sum(int L) {
    // A gnuplot function needs a body, so with no peaks the sum is the constant 0.
    if (L == 0) return "0 \n";
    std::string sum;
    for (int i = 0; i < L - 1; ++i) sum += gaussian_term(i) + " + ";
    return sum + gaussian_term(L - 1) + " \n";
}

// Three filled curves of peak i: red from 0, blue above the main share, green above the
// main and other shares.
void coloured_peak(std::ostream& s, const PatternPeaks& p, int i, bool last) {
    // These are the heights where the blue and green fills start, as percent of I_norm. I_norm 80
    // with main 50 % and other 25 % gives 40 and 60. Each later fill lies over the earlier ones
    // above its base, so red shows below main_top, blue between the two, green above.
    const double main_top = 0.01 * p.main_pct[i] * p.I_norm[i];
    const double other_top = 0.01 * (p.main_pct[i] + p.other_pct[i]) * p.I_norm[i];
    // Only the last peak's curves carry titles, so the key names each colour once. The last green
    // curve ends the plot command with a newline instead of a comma.
    s << "f_" << i << " (x) w filledcurves above y1=0 lc rgb 'red' " << (last ? "t 'main texture'," : "notitle,");
    s << "f_" << i << " (x) w filledcurves above y1=" << main_top << " lc rgb 'blue' "
      << (last ? "t 'other texture'," : "notitle,");
    s << "f_" << i << " (x) w filledcurves above y1=" << other_top << " lc rgb 'green' "
      << (last ? "t 'random texture'\n" : "notitle,");
}

}  // namespace

std::string pattern_1d_script_text(const PatternPeaks& p, int L, double c, double min_2theta, double max_2theta,
                                   const std::string& show_text_frac, const std::string& folder) {
    std::ostringstream s;
    s << "reset\n"
      << "set sample 10000\n"
      << "set title 'Pattern'\n"
      << "set xlabel \"2 theta [deg]\"\n"
      << "set ylabel \"Intensity\"\n";
    s << "c = " << c << "\n";
    for (int i = 0; i < L; ++i) {
        s << "a_" << i << "=" << p.I_norm[i] << "\n";
        s << "b_" << i << "=" << p.two_theta[i] << "\n";
        // Labels sit one unit above the peak top, on the 0 to 100 scale of I_norm.
        s << "set label " << gnuplot_string_literal(p.hkl[i]) << " at " << p.two_theta[i] << ","
          << p.I_norm[i] + 1 << "\n";
    }
    s << "set xrange [" << min_2theta << ":" << max_2theta << "]\n";
    // L is 0 when the first listed peak already lies beyond max_2theta.
    if (L == 0) {
        // Nothing to draw: the empty axes over the intensity scale of the peaks.
        s << "set yrange [0:100]\n"
          << "plot NaN notitle\n";
    } else if (show_text_frac != "n") {
        // Any value but "n" draws the shares, which needs one function per peak so that each peak
        // can be filled on its own.
        for (int i = 0; i < L; ++i) s << "f_" << i << " (x) = " << gaussian_term(i) << "\n";
        s << "set style fill transparent solid 0.6 noborder\n";
        s << "plot ";
        for (int i = 0; i < L; ++i) coloured_peak(s, p, i, i == L - 1);
    } else {
        s << "g(x) = " << gaussian_sum(L);
        s << "plot g(x) w l notitle\n";
    }
    // gnuplot waits for ENTER here, before the table is written.
    s << "print \"Press ENTER to continue.\"\n"
      << "pause -1\n";
    // The table always samples the plain sum, even when the shares were drawn, with the same 10000
    // samples and xrange.
    s << "h(x) = " << gaussian_sum(L);
    s << "set table " << gnuplot_string_literal(join_path(folder, "Pattern-1D.dat")) << "\n"
      << "plot h(x) w l notitle\n"
      << "unset table\n";
    return s.str();
}

void write_pattern_summary(const PatternPeaks& peaks, double min_2theta, double max_2theta, std::ostream& out) {
    // The printed value is the count of plotted peaks, not an index.
    out << "\n\n last peak: " << last_plotted_peak(peaks.two_theta, max_2theta) << "\n\n";
    for (const std::string& warning : left_out_peak_warnings(peaks, min_2theta, max_2theta)) out << warning;
}

void plot_1d_pattern(const PatternPeaks& peaks, double c, double min_2theta, double max_2theta,
                     const std::string& show_text_frac, const std::string& folder, std::ostream& out,
                     RunContext& context) {
    const int L = last_plotted_peak(peaks.two_theta, max_2theta);
    {
        // The inner scope closes the file, so the script is complete on disk before gnuplot reads
        // it.
        std::ofstream script("plot_pattern_2_script.txt", std::ios::binary | std::ios::trunc);
        script << pattern_1d_script_text(peaks, L, c, min_2theta, max_2theta, show_text_frac, folder);
    }
    plot_prompt(context.plot, out);
    // The script is named relative to the working directory; the output name lies in the project
    // folder.
    run_gnuplot(context, "plot_pattern_2_script.txt", join_path(folder, "Pattern-1D"));
}

}  // namespace qorv
