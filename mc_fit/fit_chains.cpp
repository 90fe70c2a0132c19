/*
 * Runs the Monte-Carlo fit either as one chain or as several independent chains, and turns the
 * outcome into summary records. An objective factory builds a fresh WSSR closure for each chain,
 * each with its own prepared plan. Chains running at once therefore share only the model, held by
 * reference. run_fit_chains gives chain k the seed seed + k and links the chains through one
 * atomic stop flag, then picks the best by final WSSR and then by seed. run_program_fit chooses
 * between the live single-chain path and the quiet multi-chain path.
 */
#include "fit_chains.hpp"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>

#include "fit_inputs.hpp"
#include "frame.hpp"
#include "parallel.hpp"
#include "result_file.hpp"

namespace qorv {

namespace {

// Asks the shared stop request after every step of a chain.
class ChainStop : public FitObserver {
public:
    // Holds references only, so the flag and the callback must outlive the watcher; run_chain
    // keeps both in run_fit_chains' frame for the whole chain.
    ChainStop(std::atomic<bool>& stop, const std::function<bool()>& ask) : stop_(stop), ask_(ask) {}
    bool stop_requested() override {
        // Once any chain has set the shared flag, the callback is no longer asked and every chain
        // sees true. An empty callback never requests a stop.
        if (!stop_ && ask_ && ask_()) stop_ = true;
        return stop_;
    }

private:
    std::atomic<bool>& stop_;
    const std::function<bool()>& ask_;
};

bool parse_unsigned(const std::string& text, unsigned long long max, unsigned long long& value) {
    // Only plain decimal digits pass: no sign, blanks or prefix, so "-1" and "+5" are refused. At
    // most 20 digits are allowed, the width of the largest unsigned long long.
    if (text.empty() || text.size() > 20) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    char* end = nullptr;
    value = std::strtoull(text.c_str(), &end, 10);
    // strtoull clamps an overflowing value to ULLONG_MAX, which is above every max used here. For
    // example, "4294967296" parses but fails the max of 4294967295.
    return *end == '\0' && value <= max;
}

}  // namespace

FitObjectiveFactory strip_fit_objective(const WssrModel& model) {
    // The factory captures the model by reference. Each call (one per chain) prepares a new plan,
    // and the shared_ptr keeps that plan alive as long as any copy of the returned objective.
    return [&model](int threads) -> FitObjective {
        auto plan = std::make_shared<WssrPlan>(prepare_wssr(model));
        return [&model, plan, threads](const FitParameters& par, std::vector<double>& calc, std::vector<double>& meas) {
            return compute_wssr(model, par, *plan, calc, meas, threads);
        };
    };
}

FitObjectiveFactory pole_figure_fit_objective(const PoleFigureFitModel& model) {
    return [&model](int threads) -> FitObjective {
        auto plan = std::make_shared<PoleFigureFitPlan>(prepare_pole_figure_fit(model));
        return [&model, plan, threads](const FitParameters& par, std::vector<double>& calc, std::vector<double>& meas) {
            return pole_figure_wssr(model, par, *plan, calc, meas, threads);
        };
    };
}

FitChains run_fit_chains(int n, const FitObjectiveFactory& objective, const FitFlags& flags, int steps,
                         const FitParameters& initial, std::uint32_t seed, int restarts, int threads,
                         const std::function<bool()>& stop_requested) {
    FitChains chains;
    // A restart count of zero or less gives an empty chain list, so no chain runs and best stays
    // 0.
    chains.chains.resize(static_cast<std::size_t>(restarts > 0 ? restarts : 0));
    std::atomic<bool> stop{false};
    const auto run_chain = [&](long k, int chain_threads) {
        FitChain& chain = chains.chains[k];
        // Seeds wrap modulo 2^32 through unsigned addition, so chain k's seed depends only on seed
        // and k, never on the thread that runs it.
        chain.seed = static_cast<std::uint32_t>(seed + static_cast<std::uint32_t>(k));
        FitEngine engine(chain.seed);
        ChainStop watch(stop, stop_requested);
        chain.result = run_monte_carlo_search(n, objective(chain_threads), flags, steps, initial, engine, &watch);
    };
    if (chains.chains.size() == 1)
        run_chain(0, threads);  // one chain: its WSSR gets the threads
    else
        parallel_for_uneven(threads, 0, static_cast<long>(chains.chains.size()), [&](long k) { run_chain(k, 1); });
    // The best is chosen after all chains finish, scanning in index order: lower final WSSR wins,
    // then lower seed on a tie. For example, WSSRs 3.1, 2.7, 2.7 with seeds 5, 6, 7 give best = 1.
    for (std::size_t k = 0; k < chains.chains.size(); ++k) {
        const FitChain& c = chains.chains[k];
        const FitChain& b = chains.chains[chains.best];
        if (c.result.wssr < b.result.wssr || (c.result.wssr == b.result.wssr && c.seed < b.seed)) chains.best = k;
        // stopped is true if any chain was ended by the stop request.
        chains.stopped = chains.stopped || c.result.stopped;
    }
    return chains;
}

FitRunOptions fit_run_options(const RunContext& context) {
    FitRunOptions options;
    unsigned long long value = 0;
    const auto seed = context.options.find("seed");
    if (seed != context.options.end()) {
        // The seed accepts the full 32-bit range; any other text is a usage error that quotes it.
        if (!parse_unsigned(seed->second, 4294967295ULL, value))
            throw Error("\nERROR! --seed takes a whole number from 0 to 4294967295, not: " + seed->second + "\n",
                        status::usage);
        options.seed = static_cast<std::uint32_t>(value);
    }
    const auto restarts = context.options.find("restarts");
    if (restarts != context.options.end()) {
        // A zero passes parse_unsigned, so the explicit value < 1 test is what refuses it.
        if (!parse_unsigned(restarts->second, 1000, value) || value < 1)
            throw Error("\nERROR! --restarts takes a whole number from 1 to 1000, not: " + restarts->second + "\n",
                        status::usage);
        options.restarts = static_cast<int>(value);
    }
    return options;
}

ProgramFit run_program_fit(std::ostream& out, const FitFiles& files, int n, const FitFlags& flags, int steps,
                           const FitParameters& start, const FitRunOptions& options, int threads,
                           const FitObjectiveFactory& objective) {
    ProgramFit run;
    // With one chain, the console observer prints every step and writes the trace as the fit runs.
    // The chain list then holds just this run under the given seed.
    if (options.restarts == 1) {
        FitEngine engine(options.seed);
        FitConsole console(out, flags, n, files);
        run.fit = run_monte_carlo_search(n, objective(threads), flags, steps, start, engine, &console);
        run.trace_complete = console.trace_complete();
        run.chains.push_back({options.seed, run.fit});
        return run;
    }

    out << "\n\n************************************************************************";
    out << "\n**************** Monte-Carlo fitting procedure *************************";
    out << "\n************************************************************************";
    out << "\n\n number of MC steps will be: " << steps << "\n " << options.restarts
        << " independent chains from seed " << options.seed << "; the lowest final WSSR wins\n";
    out.flush();
    // The trace file is created before the chains run but filled only afterwards, from the best
    // chain's history.
    std::ofstream trace = create_result_file(files.wssr_time);
    const FitChains chains = run_fit_chains(n, objective, flags, steps, start, options.seed, options.restarts,
                                            threads, [&files] { return stop_requested(files.stop); });
    for (std::size_t k = 0; k < chains.chains.size(); ++k) {
        const FitChain& c = chains.chains[k];
        std::ostringstream wssr;  // six significant digits, whatever the console's format
        wssr << c.result.wssr;
        out << "\n chain " << k + 1 << ": seed " << c.seed << ", final WSSR = " << wssr.str();
        if (c.result.stopped) out << " (stopped after " << c.result.steps_made << " steps)";
    }
    run.best = chains.best;
    run.chains = chains.chains;
    run.fit = chains.chains[chains.best].result;
    out << "\n best: chain " << chains.best + 1 << " (seed " << chains.chains[chains.best].seed << ")\n";
    // A stop seen by any chain hands the stop file to end_stop_request.
    if (chains.stopped) end_stop_request(out, files.stop);
    // The best chain's trace, as a single chain writes it while it runs.
    for (std::size_t s = 0; s < run.fit.history.size(); ++s) trace << s << "\t" << run.fit.history[s].wssr << "\n";
    // After the history rows (numbered from 0), a final row records the steps made and the final
    // WSSR. A fit that made no steps adds no such row.
    if (run.fit.steps_made > 0) trace << run.fit.steps_made << "\t" << run.fit.wssr << "\n";
    trace.close();
    // trace_complete reports whether every write and the close succeeded.
    run.trace_complete = !trace.fail();
    return run;
}

Json fit_results_json(const ProgramFit& run, const TextureTable& table) {
    // Fitted values go into a copy of the table so its types, axes and flags are kept. Component 0
    // takes only its fraction; the others also take the three angles and FWHM.
    TextureTable fitted = table;
    const FitParameters& p = run.fit.parameters;
    fitted[0].fraction = p.fraction[0];
    for (std::size_t T = 1; T < fitted.size(); ++T) {
        fitted[T].fraction = p.fraction[T];
        fitted[T].alpha_texture = p.alpha[T];
        fitted[T].beta_texture = p.beta[T];
        fitted[T].gamma_texture = p.gamma[T];
        fitted[T].FWHM = p.FWHM[T];
    }
    Json chains = Json::array();
    for (const FitChain& c : run.chains)
        chains.push_back(Json{{"seed", c.seed},
                              {"final_wssr", number_json(c.result.wssr)},
                              {"steps_made", c.result.steps_made},
                              {"stopped", c.result.stopped}});
    // seed is the best chain's seed, or 0 when there are no chains. best_chain is 1-based, like
    // the console's chain lines.
    return Json{{"fitted_texture", texture_json(fitted)},
                {"final_wssr", number_json(run.fit.wssr)},
                {"steps_made", run.fit.steps_made},
                {"stopped", run.fit.stopped},
                {"seed", run.chains.empty() ? 0u : run.chains[run.best].seed},
                {"best_chain", run.best + 1},
                {"chains", chains}};
}

// Records the settings as requested, not the outcome; the flag rows go in as their integer
// vectors.
Json fit_settings_json(const FitFlags& flags, int steps, const FitRunOptions& options) {
    return Json{{"mc_steps", steps},
                {"seed", options.seed},
                {"restarts", options.restarts},
                {"flags",
                 {{"fraction", flags.fraction},
                  {"alpha", flags.alpha},
                  {"beta", flags.beta},
                  {"gamma", flags.gamma},
                  {"delta", flags.delta}}}};
}

}  // namespace qorv
