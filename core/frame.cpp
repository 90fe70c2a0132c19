/*
 * Provides the frame every tool runs in. run_tool prints the banner and parses the command line
 * through start_program, then takes the working-directory lock when the tool writes there. It then
 * calls the tool's run function and turns any thrown Error into printed text, an optional wait for
 * Enter and an exit status. Afterwards it reaps background plots, releases the lock and, when
 * --json was given, writes a summary document. Stops are exceptions, so only run_tool ends a run.
 */
#include "frame.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sys/stat.h>
#ifndef _WIN32
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif
#include <vector>

#include "plotter.hpp"
#include "result_file.hpp"
#include "summary.hpp"

namespace qorv {

namespace {

const char* kVersionOption = "--version";

// Centres text in a 41-column field between "##" marks, matching the 45-character border. Longer
// text is cut to 41 characters, and an odd remainder puts the extra space on the right: a
// 10-character name gets 15 spaces left and 16 right.
std::string box_line(const std::string& text) {
    const std::size_t width = 41;
    std::string line = "\n\t##";
    std::size_t len = text.size() < width ? text.size() : width;
    std::size_t left = (width - len) / 2;
    std::size_t right = width - len - left;
    line.append(left, ' ');
    line.append(text, 0, len);
    line.append(right, ' ');
    line += "##";
    return line;
}

// Outside Windows and macOS, a display counts as available only when DISPLAY or WAYLAND_DISPLAY is
// set and non-empty.
bool display_available() {
#if defined(_WIN32) || defined(__APPLE__)
    return true;
#else
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (w && *w);
#endif
}

void print_help(const ToolInfo& tool) {
    std::cout << "\nUsage: " << program_file_name(tool.name) << " [options] <project folder>\n"
              << "\nOptions:\n"
              << "  --plot=auto|window|png|svg|none  how plots are shown (default auto: a window\n"
              << "                                   when a display is available, else png files\n"
              << "                                   in the project folder)\n"
              << "  --no-wait                        never wait for Enter\n"
              << "  --threads=N                      number of threads (default: all)\n"
              << "  --json                           also write <program>-summary.json into the\n"
              << "                                   project folder (inputs, key results, status)\n"
              << "  --help                           this text\n"
              << "  --version                        program name and version\n";
    for (const ToolOption& option : tool.options) std::cout << option.help << "\n";
    std::cout
              << "\nThe material files are read from Materials_Data/ in the working directory.\n"
              << tool.help_files << "\n";
}

// Returns false for an unrecognised or malformed option so the caller can report it. --help and
// --version end the run by throwing a status-ok stop that does not wait. Tool options are matched
// last by their "--name=" prefix, and a repeated option keeps its last value.
bool parse_option(const std::string& arg, RunContext& opt, const ToolInfo& tool) {
    if (arg == "--help") {
        print_help(tool);
        throw Error("", status::ok, false);
    }
    if (arg == kVersionOption) {
        std::cout << "\n" << program_file_name(tool.name) << " " << tool.version << "\n";
        throw Error("", status::ok, false);
    }
    if (arg == "--no-wait") {
        opt.wait = false;
        return true;
    }
    if (arg == "--json") {
        if (!opt.summary) opt.summary = std::make_shared<RunSummary>();
        return true;
    }
    if (arg.rfind("--plot=", 0) == 0) {
        std::string mode = arg.substr(7);
        // auto is resolved to Window or Png at parse time, using the same display test as the
        // default.
        if (mode == "auto") opt.plot = display_available() ? PlotMode::Window : PlotMode::Png;
        else if (mode == "window") opt.plot = PlotMode::Window;
        else if (mode == "png") opt.plot = PlotMode::Png;
        else if (mode == "svg") opt.plot = PlotMode::Svg;
        else if (mode == "none") opt.plot = PlotMode::None;
        else return false;
        return true;
    }
    if (arg.rfind("--threads=", 0) == 0) {
        const char* digits = arg.c_str() + 10;
        char* end = nullptr;
        long n = std::strtol(digits, &end, 10);
        // Rejects an empty number, trailing characters and values outside 1..4096, so
        // "--threads=8x" and "--threads=0" both fail.
        if (end == digits || *end != '\0' || n < 1 || n > 4096) return false;
        opt.threads = static_cast<int>(n);
        return true;
    }
    for (const ToolOption& option : tool.options) {
        const std::string prefix = "--" + std::string(option.name) + "=";
        if (arg.rfind(prefix, 0) == 0) {
            opt.options[option.name] = arg.substr(prefix.size());
            return true;
        }
    }
    return false;
}

}  // namespace

std::string program_file_name(const char* tool_name) {
#ifdef _WIN32
    return std::string(tool_name) + ".exe";
#else
    return tool_name;
#endif
}

std::string banner_text(const ToolInfo& tool) {
    std::string text = "\n\t" + std::string(45, '#');
    text += box_line("");
    text += box_line(program_file_name(tool.name));
    text += box_line(tool.version);
    text += box_line("");
    text += "\n\t" + std::string(45, '#') + "\n\n";
    text += "\n\tStarting the program...\n";
    text += tool.description;
    text += "\n\n\n";
    return text;
}

std::string start_program(int argc, char** argv, const ToolInfo& tool, RunContext& opt) {
    std::cout << banner_text(tool);

    // Defaults are set before the loop so that options override them, and a later option on the
    // line wins over an earlier one.
    opt.plot = display_available() ? PlotMode::Window : PlotMode::Png;
    opt.wait = true;
    std::vector<char*> rest;
    if (argc > 0) rest.push_back(argv[0]);
    bool bad_option = false;
    // Every argument starting with "--" is an option and the rest are positional. All bad options
    // are reported before the single usage stop, and exactly the program name plus one folder must
    // remain.
    for (int i = 1; i < argc; ++i) {
        if (argv[i] && std::strncmp(argv[i], "--", 2) == 0) {
            if (!parse_option(argv[i], opt, tool)) {
                std::cout << "\nERROR! unknown option: " << argv[i] << "\n";
                bad_option = true;
            }
        } else {
            rest.push_back(argv[i]);
        }
    }
    if (bad_option || rest.size() != 2 || rest[1] == nullptr) {
        throw Error("\nERROR! (Wrong 'main function' arguments)\n", status::usage);
    }
    return rest[1];
}

// The lock is held through a close-on-exec descriptor, so that gnuplot (which may stay
// open with a plot window) never holds it.
void lock_working_directory(RunContext& context) {
#ifndef _WIN32
    // A lock this context already holds is kept rather than taken a second time.
    if (context.directory_lock >= 0) return;
    const int fd = open(".", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    context.directory_lock = fd;
    // If flock fails for any reason other than contention, the run proceeds unlocked. The
    // descriptor is still stored, so release closes it.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return;
    if (errno != EWOULDBLOCK) return;
    std::cout << "\n waiting for another run in this working directory...\n";
    std::cout.flush();
    // Blocks until the other run releases the lock, retrying only when a signal interrupts the
    // wait.
    while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
#else
    (void)context;
#endif
}

void release_working_directory(RunContext& context) {
#ifndef _WIN32
    if (context.directory_lock < 0) return;
    close(context.directory_lock);  // closing the only descriptor of the lock releases it
    context.directory_lock = -1;
#else
    (void)context;
#endif
}

char path_separator() {
#ifdef _WIN32
    return '\\';
#else
    return '/';
#endif
}

std::string join_path(const std::string& folder, const std::string& name) {
    return folder + path_separator() + name;
}

std::string material_path(const std::string& name) { return join_path("Materials_Data", name); }

// stat rejects missing paths and directories before the open is tried, so a directory is never
// reported as readable.
bool file_is_readable(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return false;
    if ((st.st_mode & S_IFMT) == S_IFDIR) return false;
    std::ifstream in(path, std::ios::binary);
    return static_cast<bool>(in);
}

void check_file_exists(const std::string& path) {
    if (file_is_readable(path)) {
        std::cout << " '" << path << "' exist.\n";
        return;
    }
    fatal_stop("\n ERROR!\n The '" + path + "' file does NOT exist.\n EXIT\n\n", status::failed);
}

void wait_for_enter(RunContext& context) {
    // Every wait for Enter ends a run: nothing is written into the working directory
    // after it, so another run there need not wait for this one's reader.
    release_working_directory(context);
    std::cout.flush();
    if (!context.wait) return;
    std::cin.get();
}

void fatal_stop(const std::string& message, int status) { throw Error(message, status); }

void stop_without_waiting(const std::string& message, int status) { throw Error(message, status, false); }

// Saves all four format settings before resetting them, so the destructor restores exactly what
// the caller had.
DefaultFormat::DefaultFormat(std::ostream& stream)
    : stream_(stream), flags_(stream.flags()), precision_(stream.precision()), width_(stream.width()),
      fill_(stream.fill()) {
    stream.flags(std::ios_base::dec | std::ios_base::skipws);
    stream.precision(6);
    stream.width(0);
    stream.fill(' ');
}

DefaultFormat::~DefaultFormat() {
    stream_.flags(flags_);
    stream_.precision(precision_);
    stream_.width(width_);
    stream_.fill(fill_);
}

// The clock starts before the banner, so the summary's seconds include parsing. When start_program
// throws, started_run stays false and no summary is written, which covers --help, --version and
// usage errors.
int run_tool(int argc, char** argv, const ToolInfo& tool, const ProgramRun& run) {
    const auto started = std::chrono::steady_clock::now();
    RunContext context;
    int status = status::ok;
    std::string folder, message;
    bool started_run = false;
    try {
        folder = start_program(argc, argv, tool, context);
        started_run = true;
        if (tool.uses_working_directory) lock_working_directory(context);
        status = run(folder, context);
    } catch (const Error& stop) {
        std::cout << stop.what();
        message = stop.what();
        // A stop that waits releases the lock inside wait_for_enter before reading, and its text
        // becomes the summary message.
        if (stop.wait) wait_for_enter(context);
        std::cout.flush();
        status = stop.status;
    }
    // Reached on both the normal path and the stopped path. An exception other than Error leaves
    // the function before this point.
    reap_background_plots(context);
    release_working_directory(context);
    if (started_run && context.summary) {
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        const std::string path = summary_path(folder, tool.name);
        const std::string text =
            summary_document(tool.name, tool.version, status, message, seconds, *context.summary)
                .dump(2, ' ', false, Json::error_handler_t::replace) +
            "\n";
        const std::string problem = write_file_completely(path, text);
        if (!problem.empty()) {
            std::cout << problem << "\n";
            // A summary that cannot be written turns a successful run into a failure, but keeps
            // any earlier failing status.
            if (status == status::ok) status = status::failed;
        }
    }
    return status;
}

}  // namespace qorv
