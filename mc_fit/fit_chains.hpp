// Fits of several independent Monte-Carlo chains (restarts), and the fit of a program run
// with its seed and restarts taken from the command line.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <vector>

#include "fit_types.hpp"
#include "monte_carlo.hpp"
#include "pole_figure_fit.hpp"
#include "run_context.hpp"
#include "summary.hpp"
#include "texture.hpp"

namespace qorv {

// The WSSR of one chain, evaluated on `threads` threads; every chain gets its own (with
// its own scratch and caches).
using FitObjectiveFactory = std::function<FitObjective(int threads)>;

// The WSSR of measured detector strips and of measured pole figures, each chain with a plan
// of its own. The model is kept by reference: it must outlive the fit.
FitObjectiveFactory strip_fit_objective(const WssrModel& model);
FitObjectiveFactory pole_figure_fit_objective(const PoleFigureFitModel& model);

// One chain of a fit and where it ended.
struct FitChain {
    std::uint32_t seed = 0;
    FitResult result;
};

// K chains with the seeds seed, seed + 1, ..., seed + K - 1 (modulo 2^32), `threads` of
// them at a time, each evaluating its WSSR on one thread (a single chain on all `threads`); `best` is the chain of the
// lowest final WSSR, the lowest seed among equal ones. The chains do not depend on the
// thread count. `stop_requested` (may be empty) is asked after every step of every chain;
// once it says yes every chain ends after its current step.
struct FitChains {
    std::vector<FitChain> chains;
    std::size_t best = 0;
    bool stopped = false;
};
FitChains run_fit_chains(int n, const FitObjectiveFactory& objective, const FitFlags& flags, int steps,
                         const FitParameters& initial, std::uint32_t seed, int restarts, int threads,
                         const std::function<bool()>& stop_requested = {});

// --seed=N (0 ... 4294967295, default kFitSeed) and --restarts=K (1 ... 1000, default 1); a
// value outside them stops with status 64 naming it.
struct FitRunOptions {
    std::uint32_t seed = kFitSeed;
    int restarts = 1;
};
FitRunOptions fit_run_options(const RunContext& context);

// The fit of a program run. With one chain: the console lines of every step and the trace
// as the fit makes them (FitConsole). With restarts: the chains run quietly, then one line
// per chain ("chain k: seed S, final WSSR = W") and the best one, whose history becomes the
// trace; a stop request in the stop file ends every chain and is reset as for one chain.
struct ProgramFit {
    FitResult fit;                    // the result of the best chain
    bool trace_complete = true;
    std::vector<FitChain> chains;     // every chain (one for a single chain)
    std::size_t best = 0;
};
ProgramFit run_program_fit(std::ostream& out, const FitFiles& files, int n, const FitFlags& flags, int steps,
                           const FitParameters& start, const FitRunOptions& options, int threads,
                           const FitObjectiveFactory& objective);

// The summary's record of a fit: the fitted texture (types, axes and flags of `table`), the
// final WSSR, the steps made, whether a stop ended it, and every chain with its seed.
Json fit_results_json(const ProgramFit& run, const TextureTable& table);

// The summary's record of the fit settings: steps, seed, restarts and the flag rows.
Json fit_settings_json(const FitFlags& flags, int steps, const FitRunOptions& options);

}  // namespace qorv
