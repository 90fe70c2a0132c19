/*
 * Implements the random search. fit_random makes a uniform draw from two engine outputs, and
 * step_size narrows the percent step over the run. propose_parameters builds each trial set row by
 * row from the flags, drawing fractions and FWHM again until they are valid.
 * run_monte_carlo_search evaluates the start, then in each step proposes and evaluates a trial,
 * keeps it when its WSSR is not larger, and reports every stage to an observer;
 * run_monte_carlo_fit binds the WSSR model to it. All draws share one engine, so the order of rows
 * and redraws fixes the sequence a seed gives. FitConsole is the observer that prints the steps,
 * writes the WSSR trace and polls the stop file.
 */
#include "monte_carlo.hpp"

#include <chrono>
#include <cmath>
#include <fstream>
#include <iomanip>
#include <ostream>
#include <sstream>

#include "fit_inputs.hpp"
#include "frame.hpp"
#include "result_file.hpp"

namespace qorv {

// x1 fills the low and x2 the high 32 bits; swapping the two calls would change every draw a given
// seed produces.
double fit_random(FitEngine& engine) {
    const double x1 = static_cast<double>(engine());
    const double x2 = static_cast<double>(engine());
    const double u = (x1 + x2 * 4294967296.0) / 18446744073709551616.0;
    // The sum can round up to 2^64; the draw stays below 1.
    return u < 1.0 ? u : std::nextafter(1.0, 0.0);
}

// Example for N = 300: third = 100 and two_thirds = 200, so s = 100 gives 20, s = 101 gives 39.5 -
// 0.195 * 101 = 19.805, s = 200 gives 39.5 - 39 = 0.5, and every later step gives 0.5.
double step_size(int s, int N) {
    const long long third = N / 3, two_thirds = (2LL * N) / 3;
    if (s <= third) return 20.0;
    if (s <= two_thirds) return 39.5 - (58.5 / N) * s;
    return 0.5;
}

namespace {

// A proposal that cannot go on from these values ends the run at once, without waiting.
[[noreturn]] void parameter_error() {
    stop_without_waiting("\n\n ERROR with the Monte-Carlo parameters. Check them and start again. Exit...\n\n",
                         status::failed);
}

[[noreturn]] void flag_error(const char* row, int i) {
    fatal_stop("\n\n Error. Wrong value: " + std::string(row) + ": " + std::to_string(i) + ". \n Exit.\n\n",
               status::failed);
}

// How a flag k given to component i sets the trial value.
enum class FlagRule { Fixed, Free, Tied, Mirrored, Invalid };

// The tests run in this order. A flag of 0 fixes any component. Component 1 has no lower
// component, so any non-zero flag frees it. A flag above i points to a component not yet proposed.
// Example for i = 3: k = 2 ties, k = -2 mirrors (beta only), and k = -3 or k = 5 is invalid.
FlagRule flag_rule(int k, int i, bool mirror_allowed) {
    if (k == 0) return FlagRule::Fixed;
    if (i == 1 || k == i) return FlagRule::Free;
    if (k > i) return FlagRule::Invalid;
    if (k > 0) return FlagRule::Tied;
    // A mirror must point to a component proposed before this one.
    if (mirror_allowed && -k < i) return FlagRule::Mirrored;
    return FlagRule::Invalid;
}

double clamp_to(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Relative step of a fraction or an FWHM: v + v * par_delta% * (2u - 1)^3, kept in range.
double propose_relative(double v, double par_delta, double u, double lo, double hi) {
    // The negated test also catches NaN, which a plain out-of-range test would let through.
    if (!(v >= lo && v <= hi)) parameter_error();
    const double t = 2.0 * u - 1.0;
    // Cubing t keeps most steps small. Example with v = 0.2 and par_delta = 20: u = 0.75 gives t =
    // 0.5 and v = 0.2 + 0.04 * 0.125 = 0.205, while u near 1 gives about 0.24.
    return clamp_to(v + v * par_delta * 0.01 * t * t * t, lo, hi);
}

// Redraws of the fractions (sum rule) and the FWHM before the proposal is given up; a
// tie that always breaks the sum rule would otherwise draw for ever.
constexpr int kMaxRedraws = 100000;

enum class Row { Fraction, Alpha, Beta, Gamma, Delta };

// One flag row of the proposal; fractions and FWHM use the relative step, angles
// propose_angle.
void propose_row(Row row, int n, const std::vector<int>& flags, const std::vector<double>& current,
                 double par_delta, FitEngine& engine, std::vector<double>& trial) {
    // Indexed by the Row value, so the order of the names must follow the order of the enum.
    static const char* const names[] = {"fit_fraction", "fit_alpha", "fit_beta", "fit_gamma", "fit_delta"};
    const char* name = names[static_cast<int>(row)];
    for (int i = 1; i <= n; ++i) {
        const int k = flags[i];
        switch (flag_rule(k, i, row == Row::Beta)) {
            case FlagRule::Fixed: trial[i] = current[i]; break;
            case FlagRule::Free: {
                const double u = fit_random(engine);
                if (row == Row::Fraction)
                    trial[i] = propose_relative(current[i], par_delta, u, kFractionMin, kFractionMax);
                else if (row == Row::Delta)
                    trial[i] = propose_relative(current[i], par_delta, u, kFwhmMin, kFwhmMax);
                else
                    trial[i] = propose_angle(current[i], par_delta, u);
                break;
            }
            // trial[k] is already filled because k < i, so a tied component copies this step's new
            // value, not the current one.
            case FlagRule::Tied: trial[i] = trial[k]; break;
            // -k < i is guaranteed by flag_rule, so trial[-k] already holds this step's beta.
            case FlagRule::Mirrored: trial[i] = -trial[-k]; break;
            // flag_error never returns, so this case cannot fall out of the switch.
            case FlagRule::Invalid: flag_error(name, i);
        }
    }
}

// The random fraction 1 - f1 - ... - fn; false as soon as the running value is negative
// (by more than rounding).
bool random_fraction(int n, const std::vector<double>& fraction, double& f0) {
    f0 = 1.0;
    for (int i = 1; i <= n; ++i) {
        f0 = take_fraction(f0, fraction[i]);
        // Stops at the first negative running value, leaving the later fractions out of f0; the
        // caller then draws the whole row again.
        if (f0 < 0) return false;
    }
    return true;
}

bool widths_not_negative(int n, const std::vector<double>& FWHM) {
    for (int i = 1; i <= n; ++i)
        if (FWHM[i] < 0) return false;
    return true;
}

}  // namespace

double propose_angle(double v, double par_delta, double u, double lower, double upper) {
    if (lower < upper && v >= lower && v <= upper) {
        // A range that spans zero steps by a share of its width: for -180..180 and par_delta = 20,
        // h = 20 * 360 * 0.5 * 0.01 = 36 degrees. A one-sided range steps by a share of v itself.
        const double h = (upper > 0 && lower < 0) ? par_delta * std::fabs(upper - lower) * 0.5 * 0.01
                                                  : v * par_delta * 0.01;
        const double t = 2.0 * u - 1.0;
        return clamp_to(v + t * t * t * h, lower, upper);
    }
    // A degenerate range accepts only the value that equals it, returned unchanged; anything else
    // stops the run.
    if (lower == upper && v == upper) return v;
    parameter_error();
}

void propose_parameters(int n, const FitFlags& flags, const FitParameters& current, double par_delta,
                        FitEngine& engine, FitParameters& trial) {
    // A trial of another size, as on the first call with an empty set, is made a copy of current,
    // so that every slot exists and slot 0 of the angle rows keeps its value.
    if (trial.fraction.size() != current.fraction.size()) trial = current;

    double f0 = 1.0;
    for (int draw = 0;; ++draw) {
        if (draw == kMaxRedraws) parameter_error();
        propose_row(Row::Fraction, n, flags.fraction, current.fraction, par_delta, engine, trial.fraction);
        if (random_fraction(n, trial.fraction, f0)) break;
    }
    // With no components the random fraction is the whole sample.
    trial.fraction[0] = n > 0 ? f0 : 1.0;

    // The angles need no redraw: propose_angle clamps them and ties or mirrors copy values already
    // in range.
    propose_row(Row::Alpha, n, flags.alpha, current.alpha, par_delta, engine, trial.alpha);
    propose_row(Row::Beta, n, flags.beta, current.beta, par_delta, engine, trial.beta);
    propose_row(Row::Gamma, n, flags.gamma, current.gamma, par_delta, engine, trial.gamma);

    for (int draw = 0;; ++draw) {
        if (draw == kMaxRedraws) parameter_error();
        propose_row(Row::Delta, n, flags.delta, current.FWHM, par_delta, engine, trial.FWHM);
        if (widths_not_negative(n, trial.FWHM)) break;
    }
}

namespace {

// Lines " <name><i> = <value>" of the components whose flag is set and whose value
// differs from the component before.
void print_row(std::ostream& out, const char* name, int decimals, int n, const std::vector<int>& flags,
               const std::vector<double>& values) {
    for (int i = 1; i <= n; ++i) {
        // Comparing with the previous index prints a run of equal tied values once; a tie to a
        // non-neighbouring component is still printed again.
        if (flags[i] != 0 && (i == 1 || values[i] != values[i - 1]))
            out << " " << name << i << " = " << std::setprecision(decimals) << values[i] << "\n";
    }
}

}  // namespace

void print_fit_values(std::ostream& out, int n, const FitFlags& flags, const FitParameters& par) {
    out << std::fixed;
    out << "\n f_0 = " << std::setprecision(4) << par.fraction[0] << "\n";
    print_row(out, "f_", 4, n, flags.fraction, par.fraction);
    // The sum includes f_0, so it shows how far the printed fractions are from summing to 1.
    double sum = par.fraction[0];
    for (int i = 1; i <= n; ++i) sum += par.fraction[i];
    out << " sum_f = " << sum << "\n";
    print_row(out, "delta_", 3, n, flags.delta, par.FWHM);
    print_row(out, "alpha_", 1, n, flags.alpha, par.alpha);
    print_row(out, "beta_", 1, n, flags.beta, par.beta);
    print_row(out, "gamma_", 1, n, flags.gamma, par.gamma);
    out << "\n";
}

void check_fixed_widths(int n, const FitFlags& flags, const FitParameters& par) {
    for (int i = 1; i <= n; ++i) {
        // Mirroring is not allowed here, so a negative delta flag yields Invalid and passes this
        // check; propose_row stops on it at the first step.
        const FlagRule rule = flag_rule(flags.delta[i], i, false);
        if ((rule == FlagRule::Fixed || rule == FlagRule::Tied) && !(par.FWHM[i] > 0)) {
            std::ostringstream msg;
            msg << "\n\n Error. Wrong value: FWHM of texture component " << i << " = " << par.FWHM[i]
                << ".\n A FWHM that the fit does not vary (fit_delta fixed or tied) must be greater than 0."
                << "\n Exit.\n\n";
            fatal_stop(msg.str(), status::failed);
        }
    }
}

FitResult run_monte_carlo_search(int n, const FitObjective& wssr, const FitFlags& flags, int steps,
                                 const FitParameters& initial, FitEngine& engine, FitObserver* observer) {
    using Clock = std::chrono::steady_clock;
    // A local do-nothing observer lets the loop call every hook without null checks.
    FitObserver none;
    FitObserver& watch = observer ? *observer : none;
    watch.begin(steps, initial);

    FitResult result;
    result.history.reserve(static_cast<std::size_t>(steps > 0 ? steps : 0));
    FitParameters current = initial, trial = initial;
    // calc and meas are overwritten by every evaluation, trials included; the final evaluation
    // below makes them belong to the returned set.
    double W = wssr(current, result.calc, result.meas);
    watch.initial_wssr(W);

    FitStepReport report;
    report.steps = steps;
    for (int s = 0; s < steps; ++s) {
        const Clock::time_point t0 = Clock::now();
        watch.step_begins(s, W);
        report.step = s;
        report.wssr = W;
        report.par_delta = step_size(s, steps);
        propose_parameters(n, flags, current, report.par_delta, engine, trial);
        report.trial_wssr = wssr(trial, result.calc, result.meas);
        report.elapsed_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count();
        // Equal WSSR also accepts, so the search can move across flat stretches. A NaN trial WSSR
        // makes the comparison false and is rejected.
        report.accepted = W >= report.trial_wssr;
        // Records W as it was before this step's acceptance.
        result.history.push_back(FitStep{W, report.accepted});
        if (report.accepted) {
            ++report.successes;
            current = trial;
            W = report.trial_wssr;
        }
        watch.step_ends(report, current);
        // Set before the stop check, so a step that ends with a stop request still counts as made.
        result.steps_made = s + 1;
        if (watch.stop_requested()) {
            result.stopped = true;
            watch.stopped();
            break;
        }
    }
    watch.end(result.steps_made, W);
    result.wssr = wssr(current, result.calc, result.meas);
    result.parameters = std::move(current);
    return result;
}

FitResult run_monte_carlo_fit(const WssrModel& model, const FitFlags& flags, int steps, const FitParameters& initial,
                              int threads, FitEngine& engine, FitObserver* observer) {
    // The plan is prepared once and reused by every evaluation through the reference capture; the
    // lambda lives only inside this call.
    WssrPlan plan = prepare_wssr(model);
    const FitObjective wssr = [&](const FitParameters& par, std::vector<double>& calc, std::vector<double>& meas) {
        return compute_wssr(model, par, plan, calc, meas, threads);
    };
    return run_monte_carlo_search(model.n, wssr, flags, steps, initial, engine, observer);
}

FitConsole::FitConsole(std::ostream& out, const FitFlags& flags, int n, const FitFiles& files)
    : out_(out), flags_(flags), n_(n), files_(files) {}

void FitConsole::begin(int steps, const FitParameters& initial) {
    out_ << "\n\n************************************************************************";
    out_ << "\n**************** Monte-Carlo fitting procedure *************************";
    out_ << "\n************************************************************************";
    out_ << "\n\n number of MC steps will be: " << steps;
    out_ << "\n\n initial values:\n";
    print_fit_values(out_, n_, flags_, initial);
}

void FitConsole::initial_wssr(double wssr) {
    out_ << "\n initial WSSR = " << wssr << "\n";
    // The 20 printed here is the step size step_size returns for the first third of the run.
    out_ << "\n par_delta % = " << 20 << "\n";
    // The trace is created only after the initial WSSR, so a run that fails in its first
    // evaluation leaves no new trace file.
    trace_ = create_result_file(files_.wssr_time);
}

// Flushed line by line so the trace can be read while the fit runs.
void FitConsole::step_begins(int s, double wssr) { trace_ << s << "\t" << wssr << "\n" << std::flush; }

void FitConsole::step_ends(const FitStepReport& step, const FitParameters& current) {
    if (step.accepted) {
        const long long ns = step.elapsed_ns;
        // Integer division gives whole milliseconds and whole seconds; both figures show the same
        // elapsed time.
        out_ << "  success \n"
             << "------------------------\n"
             << " MC step = " << step.step + 1 << "/" << step.steps << "\n"
             << " success steps = " << step.successes << "\n"
             << " par_delta = " << step.par_delta << "  %\n"
             << " time = " << ns / 1000000 << " msec (" << ns / 1000000000 << " sec)\n\n";
        print_fit_values(out_, n_, flags_, current);
        out_ << "\n     WSSR = " << step.wssr << "\n new WSSR = " << step.trial_wssr << "\n";
    } else {
        out_ << ".";
    }
    out_.flush();
}

bool FitConsole::stop_requested() { return qorv::stop_requested(files_.stop); }

void FitConsole::stopped() { end_stop_request(out_, files_.stop); }

void end_stop_request(std::ostream& out, const std::string& stop_path) {
    out << "\n\n\n\n\n       FIT STOPPED.\n\n";
    if (reset_stop_request(stop_path))
        out << " The stop request in '" << stop_path << "' is reset to stop = n.\n";
    else
        out << " WARNING! The stop request in '" << stop_path << "' cannot be reset: set stop = n before the next run.\n";
}

void FitConsole::end(int steps_made, double wssr) {
    // A fit with zero steps writes no closing line.
    if (steps_made > 0) trace_ << steps_made << "\t" << wssr << "\n";  // the WSSR after the last step
    trace_.close();
    // fail() after close reflects any earlier write error as well as a failed close.
    trace_complete_ = !trace_.fail();
}

}  // namespace qorv
