// The 1-D pattern script: the peaks plotted, both forms, outside text as string literals.
#include <gtest/gtest.h>

#include "frame.hpp"
#include "pattern_plot.hpp"

using namespace qorv;

namespace {

// Three peaks: heights 100, 50, 25 at 40, 50, 60 degrees; main/other shares 60/30, 20/50, 0/0.
PatternPeaks three_peaks() {
    PatternPeaks p;
    p.two_theta = {40, 50, 60};
    p.I_norm = {100, 50, 25};
    p.hkl = {"1,1,1", "2,0,0", "2,2,0"};
    p.main_pct = {60, 20, 0};
    p.other_pct = {30, 50, 0};
    return p;
}

// For three_peaks with c = 0.2 and the range 30..70, each peak sets a height a_i and a position
// b_i. Its label is placed one unit above the height, at 101, 51 and 26.
const std::string kHead =
    "reset\n"
    "set sample 10000\n"
    "set title 'Pattern'\n"
    "set xlabel \"2 theta [deg]\"\n"
    "set ylabel \"Intensity\"\n"
    "c = 0.2\n"
    "a_0=100\n"
    "b_0=40\n"
    "set label '1,1,1' at 40,101\n"
    "a_1=50\n"
    "b_1=50\n"
    "set label '2,0,0' at 50,51\n"
    "a_2=25\n"
    "b_2=60\n"
    "set label '2,2,0' at 60,26\n"
    "set xrange [30:70]\n";

// The plain sum of all three Gaussians of width c. The text ends with a space before the newline.
const std::string kSum =
    "a_0*exp(-((x-b_0)**2)/2.0/c/c) + a_1*exp(-((x-b_1)**2)/2.0/c/c) + a_2*exp(-((x-b_2)**2)/2.0/c/c) \n";

// After the pause, h(x) is defined as the given sum and tabulated into Pattern-1D.dat in the
// folder. The table holds the plain sum in both plot forms.
std::string tail(const std::string& sum) {
    return "print \"Press ENTER to continue.\"\n"
           "pause -1\n"
           "h(x) = " + sum +
           "set table '" + join_path("proj", "Pattern-1D.dat") + "'\n"
           "plot h(x) w l notitle\n"
           "unset table\n";
}

}  // namespace

// The result counts the peaks before the first one beyond max; a peak exactly at max is included.
// For {40, 90, 50} with max 80 the count is 1, because 90 stops the count.
TEST(LastPlottedPeak, FirstReflectionBeyondTheUpperLimit) {
    struct Case {
        std::vector<double> two_theta;
        double max;
        int L;
    };
    const Case cases[] = {
        {{40, 50, 60}, 100, 3},  // all inside
        {{40, 50, 60}, 55, 2},
        {{40, 50, 60}, 30, 0},   // the first one is already beyond
        {{40, 90, 50}, 80, 1},   // later peaks inside the range are not plotted
        {{10, 50}, 50, 2},       // a peak exactly at the limit is plotted; none below is dropped
        {{}, 50, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(last_plotted_peak(c.two_theta, c.max), c.L) << c.max;
}

TEST(PatternPeaks, HeightsAndSharesFromThePurityTable) {
    Reflection r111, r200;
    r111.text = "1,1,1";
    r111.two_theta = 43.3;
    r200.text = "2,0,0";
    r200.two_theta = 50.4;
    const std::vector<RingWindow> windows(2, RingWindow{-5, 5, true});
    // Integrals of 80 (40 + 20 + 20) and 20 (5 + 0 + 15).
    const PatternPeaks p = pattern_peaks({r111, r200}, purity_table({{40, 20, 20}, {5, 0, 15}}, windows));
    EXPECT_EQ(p.two_theta, (std::vector<double>{43.3, 50.4}));
    EXPECT_EQ(p.hkl, (std::vector<std::string>{"1,1,1", "2,0,0"}));
    EXPECT_EQ(p.I_norm, (std::vector<double>{100, 25}));
    EXPECT_EQ(p.main_pct, (std::vector<double>{50, 25}));
    EXPECT_EQ(p.other_pct, (std::vector<double>{25, 0}));
}

// Warnings name only the peaks listed after the first peak beyond 80 that lie within 30..80.
// 2theta is printed with two decimals: 50.449 gives 50.45 and 80 gives 80.00.
TEST(LeftOutPeaks, OneWarningForEveryPeakInTheRangeListedAfterTheCut) {
    struct Case {
        std::vector<double> two_theta;
        std::vector<std::string> warnings;
    };
    // Labels p0, p1, ... in list order; the range is 30 .. 80 degrees.
    const Case cases[] = {
        {{40, 50, 60}, {}},           // sorted: nothing left out
        {{40, 50, 90, 100}, {}},      // only peaks beyond the range after the cut
        {{40, 90, 50.449},
         {"\n Warning: the peak of p2 (2theta = 50.45) is left out of the 1-D pattern: it is listed after p1, "
          "which lies beyond max_2theta."}},
        // The first one already beyond; one below the range and one beyond are not named; a
        // peak exactly at max_2theta lies inside.
        {{116.92, 43.317, 20, 100, 80},
         {"\n Warning: the peak of p1 (2theta = 43.32) is left out of the 1-D pattern: it is listed after p0, "
          "which lies beyond max_2theta.",
          "\n Warning: the peak of p4 (2theta = 80.00) is left out of the 1-D pattern: it is listed after p0, "
          "which lies beyond max_2theta."}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        PatternPeaks peaks;
        peaks.two_theta = c.two_theta;
        for (std::size_t i = 0; i < c.two_theta.size(); ++i) peaks.hkl.push_back("p" + std::to_string(i));
        EXPECT_EQ(left_out_peak_warnings(peaks, 30, 80), c.warnings) << c.two_theta.size();
    }
}

// Each peak gets three fills: red from 0, blue from its main share of the height, and green from
// main plus other. For f_0 these are 60 and 60 + 30 = 90. For f_1 they are 20 % of 50 = 10 and 70
// % of 50 = 35. Only the last peak's fills carry titles for the key.
TEST(Pattern1DScript, ColouredSharesForThreePeaks) {
    const std::string expected =
        kHead +
        "f_0 (x) = a_0*exp(-((x-b_0)**2)/2.0/c/c)\n"
        "f_1 (x) = a_1*exp(-((x-b_1)**2)/2.0/c/c)\n"
        "f_2 (x) = a_2*exp(-((x-b_2)**2)/2.0/c/c)\n"
        "set style fill transparent solid 0.6 noborder\n"
        "plot "
        "f_0 (x) w filledcurves above y1=0 lc rgb 'red' notitle,"
        "f_0 (x) w filledcurves above y1=60 lc rgb 'blue' notitle,"
        "f_0 (x) w filledcurves above y1=90 lc rgb 'green' notitle,"
        "f_1 (x) w filledcurves above y1=0 lc rgb 'red' notitle,"
        "f_1 (x) w filledcurves above y1=10 lc rgb 'blue' notitle,"
        "f_1 (x) w filledcurves above y1=35 lc rgb 'green' notitle,"
        "f_2 (x) w filledcurves above y1=0 lc rgb 'red' t 'main texture',"
        "f_2 (x) w filledcurves above y1=0 lc rgb 'blue' t 'other texture',"
        "f_2 (x) w filledcurves above y1=0 lc rgb 'green' t 'random texture'\n" +
        tail(kSum);
    EXPECT_EQ(pattern_1d_script_text(three_peaks(), 3, 0.2, 30, 70, "y", "proj"), expected);
    // Any text but "n" draws the coloured shares.
    EXPECT_EQ(pattern_1d_script_text(three_peaks(), 3, 0.2, 30, 70, "N", "proj"), expected);
}

TEST(Pattern1DScript, PlainSumWhenTheSharesAreSwitchedOff) {
    const std::string expected = kHead + "g(x) = " + kSum + "plot g(x) w l notitle\n" + tail(kSum);
    EXPECT_EQ(pattern_1d_script_text(three_peaks(), 3, 0.2, 30, 70, "n", "proj"), expected);
}

// With no peak plotted there are no a_i, b_i or labels. The y range is fixed at 0..100, NaN is
// plotted, and the tabulated sum is "0 ".
TEST(Pattern1DScript, NoPeakInRangeDrawsEmptyAxes) {
    for (const char* form : {"y", "n"}) {
        const std::string script = pattern_1d_script_text(three_peaks(), 0, 0.2, 30, 35, form, "proj");
        EXPECT_EQ(script,
                  "reset\n"
                  "set sample 10000\n"
                  "set title 'Pattern'\n"
                  "set xlabel \"2 theta [deg]\"\n"
                  "set ylabel \"Intensity\"\n"
                  "c = 0.2\n"
                  "set xrange [30:35]\n"
                  "set yrange [0:100]\n"
                  "plot NaN notitle\n" +
                      tail("0 \n"))
            << form;
    }
}

// Single quotes are doubled inside the single-quoted strings of the script. The newline in the
// folder name is dropped, so "it's\nhere" becomes "it''shere".
TEST(Pattern1DScript, QuotesInLabelsAndFolderStayInsideTheirStrings) {
    PatternPeaks p = three_peaks();
    p.hkl[0] = "1,1,1'; system 'touch x";
    const std::string script = pattern_1d_script_text(p, 1, 0.2, 30, 70, "n", "it's\nhere");
    EXPECT_NE(script.find("set label '1,1,1''; system ''touch x' at 40,101\n"), std::string::npos);
    EXPECT_NE(script.find("set table '" + join_path("it''shere", "Pattern-1D.dat") + "'\n"), std::string::npos);
}
