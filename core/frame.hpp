// Program frame shared by every tool: banner, command line, paths, existence check,
// fatal stop and the wait for Enter.
#pragma once

#include <functional>
#include <ios>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <vector>

#include "run_context.hpp"

namespace qorv {

// An option of one program only, "--<name>=<value>".
struct ToolOption {
    const char* name;  // e.g. "export"
    const char* help;  // its line in --help, after the common options
};

struct ToolInfo {
    const char* name;         // program name without platform suffix, e.g. "qorv_scan"
    const char* version;      // banner version text, e.g. "Version 1.0."
    const char* description;  // description line printed after the banner
    const char* help_files;   // files read and written, for --help
    // Writes scripts or temporary tables into the working directory, and so takes its lock.
    bool uses_working_directory = true;
    std::vector<ToolOption> options = {};  // the program's own options
};

// File name of the program as the platform spells it ("qorv_scan" or "qorv_scan.exe").
std::string program_file_name(const char* tool_name);

// The start-up banner and description line, byte for byte.
std::string banner_text(const ToolInfo& tool);

// A stop of a run: the message to print, the exit status, and whether the program waits
// for Enter before it ends. Library code throws it and never ends the process; only the
// program wrapper (run_tool) prints it, waits and returns its status.
struct Error : std::runtime_error {
    Error(const std::string& message, int status, bool wait = true)
        : std::runtime_error(message), status(status), wait(wait) {}
    int status;
    bool wait;
};

// Prints the banner, takes the "--" options out into `context` (plot mode, waiting,
// threads), answers --help and --version (a stop of status 0 without a message), checks
// that exactly one argument (the project folder) remains and returns it.
std::string start_program(int argc, char** argv, const ToolInfo& tool, RunContext& context);

// Puts a stream into the format of a fresh one (decimal, 6 significant digits) for the
// lifetime of the object and gives the caller's format back afterwards, so that a run in a
// process that has already run others prints as a run of its own would.
class DefaultFormat {
public:
    explicit DefaultFormat(std::ostream& stream);
    ~DefaultFormat();
    DefaultFormat(const DefaultFormat&) = delete;
    DefaultFormat& operator=(const DefaultFormat&) = delete;

private:
    std::ostream& stream_;
    std::ios_base::fmtflags flags_;
    std::streamsize precision_, width_;
    char fill_;
};

// The whole run of a program.
using ProgramRun = std::function<int(const std::string& folder, RunContext& context)>;

// A program's whole life: start_program, the working-directory lock (for a tool that uses
// the directory), then `run` on the project folder with the run's context. A stop is
// printed, waited for where it asks for that, and its status returned for main to return.
// The gnuplot processes left in the background are waited for and the lock given up
// before it returns.
int run_tool(int argc, char** argv, const ToolInfo& tool, const ProgramRun& run);

// Takes an advisory lock on the working directory for the run, until
// release_working_directory: scripts and temporary tables there have fixed names. A
// second run in the same directory prints
// "\n waiting for another run in this working directory...\n" and waits for the first.
// Programs started by this one do not inherit the lock.
void lock_working_directory(RunContext& context);
// Gives the run's lock up (nothing when none is held). Every wait for Enter does so first.
void release_working_directory(RunContext& context);

// The platform's path separator and path composition: folder + separator + name,
// with the folder used verbatim.
char path_separator();
std::string join_path(const std::string& folder, const std::string& name);
std::string material_path(const std::string& name);  // "Materials_Data" + separator + name

// Prints " '<path>' exist." or stops with status 1 when the file cannot be opened.
void check_file_exists(const std::string& path);
// True when the path names a regular file that can be opened for reading.
bool file_is_readable(const std::string& path);

// Releases the run's working-directory lock, then reads one character from standard
// input when the run waits (not with --no-wait).
void wait_for_enter(RunContext& context);

// Every fatal error of the suite goes through here: throws Error(message, status), a stop
// that waits for Enter before the program ends.
[[noreturn]] void fatal_stop(const std::string& message, int status);
// The same stop without the wait for Enter.
[[noreturn]] void stop_without_waiting(const std::string& message, int status);

// Exit statuses in use (the platform keeps the low 8 bits).
namespace status {
constexpr int ok = 0;
// A file that cannot be opened, created or written in full, a value outside what a
// program accepts, a material or a Monte-Carlo setting that cannot be used.
constexpr int failed = 1;
// Crystal geometry that cannot be used: an unknown crystal system where the planes are
// formed, a plane normal off unit length, a plane count other than the multiplicity, a
// zero loading direction.
constexpr int bad_geometry = 2;
// A crystal system other than fcc, bcc, hexagonal, hcp or tri where a reflection is read.
constexpr int unknown_crystal = 10;
// A reflection text of the three-character form that is not three characters long.
constexpr int hkl_length = 999;
// A reflection that cannot be used: wrong indices or separators, no multiplicity, out
// of the wavelength's reach.
constexpr int bad_hkl = 1000;
// A parameter value that cannot be used: a fiber axis or type, a cake mode or azimuth
// range, a material missing from the scattering factors, a negative random fraction.
constexpr int bad_value = -1;
constexpr int usage = 64;
// An input error of the fit: a measured file or its list that cannot be read.
constexpr int bad_measurement = 80;
}  // namespace status

}  // namespace qorv
