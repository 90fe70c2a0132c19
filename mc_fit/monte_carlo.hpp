// The Monte-Carlo fit: a seeded random search that proposes a trial parameter set around
// the current one in every step and keeps it when its WSSR is not larger.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <random>
#include <string>
#include <vector>

#include "fit_types.hpp"
#include "wssr.hpp"

namespace qorv {

// The one random engine of a run and its fixed seed (the first output of an engine
// started from the default seed 5489), so that every run draws the same sequence.
using FitEngine = std::mt19937;
constexpr std::uint32_t kFitSeed = 3499211612u;

// Uniform in [0, 1) from two successive 32-bit outputs x1, x2: (x1 + x2 * 2^32) / 2^64.
double fit_random(FitEngine& engine);

// Step size in percent for step s of N: 20 in the first third, falling linearly to 0.5
// in the second, 0.5 in the last.
double step_size(int s, int N);

// Valid ranges of a free parameter's current value.
constexpr double kFractionMin = 0.001, kFractionMax = 1.0;
constexpr double kFwhmMin = 0.05, kFwhmMax = 10.0;
constexpr double kAngleMin = -180.0, kAngleMax = 180.0;

// New value of an angle from its old value and the random number u; the step reaches
// 1.8 * par_delta degrees for the range -180..180. Stops the run (Monte-Carlo parameter
// error) when the old value lies outside the limits.
double propose_angle(double v, double par_delta, double u, double lower = kAngleMin, double upper = kAngleMax);

// Fills `trial` (entries 0..n) from `current` by the flag rules: fixed, free (a random
// trial value), tied to a lower component, or (beta only) mirrored. Fractions are drawn
// again until the random fraction stays >= 0, FWHM until every FWHM is >= 0. Stops the
// run on a flag that points to a higher component (status 1) or on a free value outside
// its range (Monte-Carlo parameter error).
void propose_parameters(int n, const FitFlags& flags, const FitParameters& current, double par_delta,
                        FitEngine& engine, FitParameters& trial);

// The fitted values, in fixed notation (fractions 4, FWHM 3, angles 1 decimal), of the
// free components that differ from their predecessor. The decimals stay set on `out`.
void print_fit_values(std::ostream& out, int n, const FitFlags& flags, const FitParameters& par);

// Stops the run (status 1) when a FWHM that the fit does not draw freely (fixed or tied)
// is not positive: its Gaussian has no width and a negative one could never be drawn.
void check_fixed_widths(int n, const FitFlags& flags, const FitParameters& par);

// Where the fit writes and looks.
struct FitFiles {
    std::string wssr_time;  // WSSR-time.dat
    std::string stop;       // stop-fit.dat
};

// Runs the fit of `steps` steps from `current` with its console lines; `current` ends as
// the last accepted set. Returns the final WSSR and leaves its percentages in calc/meas.
// Stops (status 1) before the first step when WSSR-time.dat cannot be created; when it
// could not be written in full, *trace_complete (if given) turns false.
double run_monte_carlo_fit(std::ostream& out, const WssrModel& model, const FitFlags& flags, int steps,
                           const FitFiles& files, FitEngine& engine, FitParameters& current,
                           std::vector<double>& calc, std::vector<double>& meas, bool* trace_complete = nullptr);

}  // namespace qorv
