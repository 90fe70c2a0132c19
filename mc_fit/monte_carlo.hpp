// The Monte-Carlo fit: a seeded random search that proposes a trial parameter set around
// the current one in every step and keeps it when its WSSR is not larger.
#pragma once

#include <cstdint>
#include <fstream>
#include <functional>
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

// A finished step, as its observer sees it.
struct FitStepReport {
    int step = 0;             // 0-based
    int steps = 0;            // steps of the whole fit
    double par_delta = 0.0;   // step size, percent
    double wssr = 0.0;        // at the start of the step
    double trial_wssr = 0.0;  // of the trial set
    bool accepted = false;
    int successes = 0;        // accepted steps so far, this one included
    long long elapsed_ns = 0; // from the start of the step to the trial's WSSR
};

// Watches a fit while it runs: a long fit shows every step as it is made and can be
// stopped from outside. Every call has a default that does nothing (and never stops).
class FitObserver {
public:
    virtual ~FitObserver() = default;
    // Before anything is evaluated: the number of steps and the starting set.
    virtual void begin(int /*steps*/, const FitParameters& /*initial*/) {}
    // The WSSR of the starting set, before the first step.
    virtual void initial_wssr(double /*wssr*/) {}
    // Step s starts from this WSSR.
    virtual void step_begins(int /*s*/, double /*wssr*/) {}
    // Step done; `current` is the current set after it.
    virtual void step_ends(const FitStepReport& /*step*/, const FitParameters& /*current*/) {}
    // Asked after every step; true ends the fit, and `stopped` follows.
    virtual bool stop_requested() { return false; }
    virtual void stopped() {}
    // After the last step made: their number and the WSSR of the current set.
    virtual void end(int /*steps_made*/, double /*wssr*/) {}
};

// What a fit minimises: the WSSR of a parameter set, with the compared values of that
// evaluation in `calc` and `meas`.
using FitObjective =
    std::function<double(const FitParameters& par, std::vector<double>& calc, std::vector<double>& meas)>;

// The Monte-Carlo search over the n components' parameters that `flags` leave free: from
// `initial`, `steps` proposals, each kept when its WSSR is not larger. The observer (none:
// nothing watches) sees every step as it is made.
FitResult run_monte_carlo_search(int n, const FitObjective& wssr, const FitFlags& flags, int steps,
                                 const FitParameters& initial, FitEngine& engine, FitObserver* observer = nullptr);

// The search on the WSSR of measured detector strips, every evaluation on `threads`
// threads (0: all).
FitResult run_monte_carlo_fit(const WssrModel& model, const FitFlags& flags, int steps, const FitParameters& initial,
                              int threads, FitEngine& engine, FitObserver* observer = nullptr);

// Where the console fit writes and looks.
struct FitFiles {
    std::string wssr_time;  // WSSR-time.dat
    std::string stop;       // stop-fit.dat
};

// "FIT STOPPED." on the console, and the stop file's request reset to stop = n (or a
// warning when it cannot be).
void end_stop_request(std::ostream& out, const std::string& stop_path);

// The observer of a run: the console lines of every step, the WSSR trace (a line
// "<step>\t<WSSR at its start>" per step and "<steps made>\t<final WSSR>" at the end,
// each written as the fit reaches it) and the stop request of the stop file, polled
// after every step and reset when it ends the fit. Stops (status 1) before the first
// step when the trace cannot be created.
class FitConsole : public FitObserver {
public:
    FitConsole(std::ostream& out, const FitFlags& flags, int n, const FitFiles& files);
    void begin(int steps, const FitParameters& initial) override;
    void initial_wssr(double wssr) override;
    void step_begins(int s, double wssr) override;
    void step_ends(const FitStepReport& step, const FitParameters& current) override;
    bool stop_requested() override;
    void stopped() override;
    void end(int steps_made, double wssr) override;
    // False when the trace could not be written in full.
    bool trace_complete() const { return trace_complete_; }

private:
    std::ostream& out_;
    FitFlags flags_;
    int n_;
    FitFiles files_;
    std::ofstream trace_;
    bool trace_complete_ = true;
};

}  // namespace qorv
