// The options and the resources of one run, passed explicitly to everything that needs
// them: the library keeps no state of its own between runs.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qorv {

struct RunSummary;

// How plots are shown: in a gnuplot window, rendered to an image file, or not at all.
enum class PlotMode { Window, Png, Svg, None };

// One run's context. run_tool builds it from the command line ("--plot=", "--no-wait",
// "--threads="); a library caller fills it in. The defaults suit a library call: no plots,
// no wait for Enter, all hardware threads.
struct RunContext {
    PlotMode plot = PlotMode::None;
    bool wait = false;  // wait for Enter at the end of the run
    int threads = 0;    // 0 (all_threads): all hardware threads
    // The program's own options, "--name=value" on the command line: name -> value (the
    // program checks the value). A run without them behaves as it always did.
    std::map<std::string, std::string> options;
    // With --json: the summary the run fills in (what it read, what it found); null
    // without. The program wrapper writes it as <program>-summary.json.
    std::shared_ptr<RunSummary> summary;
    // gnuplot processes started in the background, waited for by reap_background_plots.
    std::vector<std::intptr_t> background_plots;
    // The descriptor holding the working-directory lock; -1 while none is held.
    int directory_lock = -1;
};

// RunContext::threads for every hardware thread.
constexpr int all_threads = 0;

}  // namespace qorv
