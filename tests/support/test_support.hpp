// Helpers for the tests: observing fatal stops, temporary folders, running the built
// programs and reading their files.
#pragma once

#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "frame.hpp"
#include "orientation.hpp"

namespace qorv_test {

// A stop of a run, as library code throws it.
using FatalStop = qorv::Error;

// Runs `action` and returns the stop it raised; fails the test when it does not stop.
FatalStop expect_fatal(const std::function<void()>& action);

// A fresh temporary folder, removed with its content at the end of the test.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    void write(const std::string& name, const std::string& content) const;
    std::string read(const std::string& name) const;
    bool exists(const std::string& name) const;
    void make_dir(const std::string& name) const;

private:
    std::string path_;
};

void write_file(const std::string& path, const std::string& content);
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);
std::vector<std::string> list_dir(const std::string& path);

// Replaces a file of `dir` for a bad-input case: by `content`, or by nothing for
// "<missing>", an empty folder for "<directory>" and a link to nowhere for "<dangling link>"
// (the tests run as root, who can read a file of mode 000: that is how "unreadable" is made).
void replace_file(const TempDir& dir, const std::string& name, const std::string& content);

// Runs `body` with `dir` as the working directory, then returns to the one before, also
// when `body` throws.
void in_directory(const std::string& dir, const std::function<void()>& body);

// Copies the shipped Materials_Data folder into `dir`.
void copy_materials(const std::string& dir);
// Copies every regular file of one example folder into `dir/name`.
void copy_example(const std::string& example, const std::string& dir, const std::string& name);

struct RunResult {
    int status = -1;  // exit status (low 8 bits), or -1 when the program did not exit normally
    std::string out;  // standard output
    std::string err;  // standard error
};

// Runs a built program (name without folder) in `workdir` with empty standard input.
// `env` entries ("NAME=value") are added to or replace the inherited environment.
RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::string& workdir, const std::vector<std::string>& env = {});

// A stand-in for gnuplot: a folder holding an executable "gnuplot" that copies every
// regular file of its working directory (scripts and temporary tables as they are while
// gnuplot runs) and every file named in its arguments into `capture`, and appends its
// arguments as one line to capture/args. Returns the PATH entry that puts it first.
std::string fake_gnuplot_path(const TempDir& dir, const std::string& capture);

std::string program_path(const std::string& program);
std::string source_path(const std::string& relative);

// A unit vector in a uniformly random direction.
qorv::Vec3 random_unit(std::mt19937& rng);

// 4096 bytes of every value, the same each time: a file of binary garbage.
std::string garbage();
// `line` written `times` times.
std::string repeated(const std::string& line, int times);

// True when gnuplot can be started.
bool have_gnuplot();
// True when the file starts with the PNG signature and holds more than a header.
bool is_png(const std::string& path);

}  // namespace qorv_test
