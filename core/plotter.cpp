/*
 * Hands finished gnuplot scripts to the gnuplot program. The program is started directly from an
 * argument vector (posix_spawnp, or _spawnvp on Windows), with no shell in between. run_gnuplot
 * builds the arguments from the run's plot mode and passes them to spawn. A waiting call blocks
 * until gnuplot exits, while a background call stores the process id or handle in
 * context.background_plots. reap_background_plots later waits for each stored process and empties
 * the list.
 */
#include "plotter.hpp"

#include <cerrno>
#include <cstring>
#include <iostream>
#include <ostream>
#include <string>
#include <vector>


#ifdef _WIN32
#include <process.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace qorv {

namespace {

void report_missing() { std::cout << "\n gnuplot was not found on the search path; no plot is shown.\n"; }

// Starts gnuplot with the argument vector; stdin from /dev/null when `quiet_input`. A
// background process goes into `background`.
void spawn(const std::vector<std::string>& args, bool quiet_input, std::vector<std::intptr_t>* background) {
    // Flushed first so that output already written to std::cout appears before gnuplot's.
    std::cout.flush();
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
#ifdef _WIN32
    (void)quiet_input;
    intptr_t rc = _spawnvp(background ? _P_NOWAIT : _P_WAIT, "gnuplot", argv.data());
    if (rc == -1) {
        if (errno == ENOENT) report_missing();
        return;
    }
    if (background) background->push_back(rc);
#else
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only on POSIX: descriptor 0 of the child is reopened on /dev/null, so the child cannot read
    // the console.
    if (quiet_input) posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    // posix_spawnp reports failure through its return value, not errno, hence the checks on rc.
    int rc = posix_spawnp(&pid, "gnuplot", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        if (rc == ENOENT) report_missing();
        else std::cout << "\n gnuplot could not be started (" << std::strerror(rc) << "); no plot is shown.\n";
        return;
    }
    if (background) {
        background->push_back(pid);
        return;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) == -1 && errno == EINTR) {
    }
#endif
}

}  // namespace

void plot_prompt(PlotMode mode, std::ostream& out) {
    if (mode == PlotMode::Window) out << "\n Press ENTER to continue.\n";
}

std::string gnuplot_string_literal(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\n' || c == '\r') continue;
        // Doubling is gnuplot's escape inside single quotes: it's becomes 'it''s'.
        if (c == '\'') quoted += '\'';
        quoted += c;
    }
    return quoted + "'";
}

void run_gnuplot(RunContext& context, const std::string& script, const std::string& image_base, bool background,
                 int width, int height) {
    const PlotMode mode = context.plot;
    if (mode == PlotMode::None) return;
    std::vector<std::intptr_t>* started = background ? &context.background_plots : nullptr;
    if (mode == PlotMode::Window) {
        if (background) spawn({"gnuplot", "-persist", script}, true, started);
        else spawn({"gnuplot", script}, false, nullptr);
        return;
    }
    const bool png = mode == PlotMode::Png;
    const std::string size = " size " + std::to_string(width) + "," + std::to_string(height);
    std::string setup = (png ? "set terminal pngcairo" : "set terminal svg") + size;
    // With image_base "out/pf" in png mode and the default size, this gives "set terminal pngcairo
    // size 1000,800; set output 'out/pf.png'", which -e runs before the script.
    setup += "; set output " + gnuplot_string_literal(image_base + (png ? ".png" : ".svg"));
    spawn({"gnuplot", "-e", setup, script}, true, started);
}

void reap_background_plots(RunContext& context) {
#ifdef _WIN32
    for (std::intptr_t h : context.background_plots) {
        int status = 0;
        _cwait(&status, h, _WAIT_CHILD);
    }
#else
    for (std::intptr_t process : context.background_plots) {
        const pid_t pid = static_cast<pid_t>(process);
        int status = 0;
        while (waitpid(pid, &status, 0) == -1 && errno == EINTR) {
        }
    }
#endif
    // Cleared so that a later call does not wait on the same ids again.
    context.background_plots.clear();
}

}  // namespace qorv
