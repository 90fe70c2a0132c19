/*
 * Implements the test helpers: catching a thrown qorv::Error as a stop, temporary folders removed
 * on destruction, plain file read, write and copy helpers, and a runner that forks a built program
 * into a working folder. The runner gives the program /dev/null as input and captures its output
 * to files in a private TempDir. Other helpers write a fake gnuplot script to put first on PATH,
 * check once per process for a real gnuplot, and make repeatable garbage, repeated text and random
 * unit vectors. TempDir's write, read and exists all build their paths through file().
 */
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "frame.hpp"

// Declared here so run_program can copy the parent's environment into the child's envp.
extern char** environ;

namespace fs = std::filesystem;

namespace qorv_test {

// Only a FatalStop is caught; any other exception passes on to gtest as an error.
FatalStop expect_fatal(const std::function<void()>& action) {
    try {
        action();
    } catch (const FatalStop& stop) {
        return stop;
    }
    ADD_FAILURE() << "expected a fatal stop";
    // Returning a value after the failure lets the caller keep checking status and message without
    // crashing.
    return FatalStop("", -12345);
}

TempDir::TempDir() {
    // mkdtemp rewrites the trailing XXXXXX in place, so the template goes into a writable,
    // NUL-terminated buffer.
    std::string templ = (fs::temp_directory_path() / "qorv_test_XXXXXX").string();
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a removal failure from throwing out of the destructor.
    fs::remove_all(path_, ec);
}

void TempDir::write(const std::string& name, const std::string& content) const { write_file(file(name), content); }
std::string TempDir::read(const std::string& name) const { return read_file(file(name)); }
bool TempDir::exists(const std::string& name) const { return file_exists(file(name)); }
void TempDir::make_dir(const std::string& name) const { fs::create_directories(file(name)); }

void write_file(const std::string& path, const std::string& content) {
    fs::path p(path);
    // Parent folders are created, so a name such as "sub/file" works in a fresh TempDir.
    if (p.has_parent_path()) fs::create_directories(p.parent_path());
    // Binary and trunc write the bytes unchanged, "\r\n" included, and discard any earlier
    // content.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool file_exists(const std::string& path) { return fs::exists(path); }

std::vector<std::string> list_dir(const std::string& path) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path)) names.push_back(entry.path().filename().string());
    // Sorted, so results do not depend on directory iteration order.
    std::sort(names.begin(), names.end());
    return names;
}

std::string source_path(const std::string& relative) { return std::string(QORV_SOURCE_DIR) + "/" + relative; }
std::string program_path(const std::string& program) { return std::string(QORV_BIN_DIR) + "/" + program; }

void copy_materials(const std::string& dir) {
    fs::copy(source_path("examples/Materials_Data"), fs::path(dir) / "Materials_Data",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

void copy_example(const std::string& example, const std::string& dir, const std::string& name) {
    fs::create_directories(fs::path(dir) / name);
    for (const auto& entry : fs::directory_iterator(source_path("examples/" + example))) {
        if (entry.is_regular_file())
            fs::copy_file(entry.path(), fs::path(dir) / name / entry.path().filename(),
                          fs::copy_options::overwrite_existing);
    }
}

RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::string& workdir, const std::vector<std::string>& env) {
    RunResult result;
    TempDir capture;
    std::string out_file = capture.file("stdout"), err_file = capture.file("stderr");
    // A name without '/' is looked up in the build folder; anything else is used as given.
    std::string exe = program.find('/') == std::string::npos ? program_path(program) : program;
    std::vector<std::string> all = {exe};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    std::vector<std::string> env_strings;
    // Inherited entries whose name matches an override are dropped and the overrides appended, so
    // each name appears once: PATH=/x replaces the inherited PATH.
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto& o : env) replaced = replaced || o.substr(0, o.find('=')) == name;
        if (!replaced) env_strings.push_back(entry);
    }
    env_strings.insert(env_strings.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (auto& e : env_strings) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    pid_t pid = fork();
    if (pid == 0) {
        // A failed chdir or execve exits with 127, which the parent reads as the status.
        if (chdir(workdir.c_str()) != 0) _exit(127);
        int in = open("/dev/null", O_RDONLY);
        int out = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Redirecting 0, 1 and 2 gives the program empty input and sends its output to the capture
        // files.
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        execve(exe.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    int status = 0;
    // A child ended by a signal leaves status at -1, since only a normal exit sets it.
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    // The files are read before capture goes out of scope and its destructor removes them.
    result.out = read_file(out_file);
    result.err = read_file(err_file);
    return result;
}

std::string fake_gnuplot_path(const TempDir& dir, const std::string& capture) {
    fs::create_directories(capture);
    const std::string bin = dir.file("fake-bin");
    fs::create_directories(bin);
    const std::string script = bin + "/gnuplot";
    write_file(script,
               "#!/bin/sh\n"
               "cap='" + capture + "'\n"
               "for f in * \"$@\"; do [ -f \"$f\" ] && cp \"$f\" \"$cap/\"; done\n"
               "echo \"$@\" >> \"$cap/args\"\n"
               "exit 0\n");
    // owner_all sets the execute bit, which PATH lookup needs.
    fs::permissions(script, fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    // The fake folder comes first; /usr/bin:/bin stands in when PATH is unset.
    return "PATH=" + bin + ":" + (path ? path : "/usr/bin:/bin");
}

bool have_gnuplot() {
    static int known = -1;
    // The result is cached in a function static, so the shell probe runs at most once per process.
    if (known < 0) known = std::system("gnuplot -e 'exit' >/dev/null 2>&1") == 0 ? 1 : 0;
    return known == 1;
}

bool is_png(const std::string& path) {
    std::string data = read_file(path);
    static const std::string signature = "\x89PNG\r\n\x1a\n";
    // Requiring more than 100 bytes and an IEND chunk name rejects a file holding only the
    // signature.
    return data.size() > 100 && data.compare(0, signature.size(), signature) == 0 &&
           data.find("IEND") != std::string::npos;
}

void replace_file(const TempDir& dir, const std::string& name, const std::string& content) {
    const std::string target = dir.file(name);
    // Removing first lets a folder or link take the place of a regular file.
    std::filesystem::remove(target);
    if (content == "<directory>") {
        std::filesystem::create_directory(target);
    } else if (content == "<dangling link>") {
        std::filesystem::create_symlink(dir.file("nowhere"), target);
    } else if (content != "<missing>") {
        write_file(target, content);
    }
}

qorv::Vec3 random_unit(std::mt19937& rng) {
    // Three independent standard normal components, divided by their norm, give a direction
    // uniform on the sphere.
    std::normal_distribution<double> g;
    const qorv::Vec3 v{g(rng), g(rng), g(rng)};
    const double n = std::sqrt(qorv::norm2(v));
    return {v.x / n, v.y / n, v.z / n};
}

std::string garbage() {
    std::string g;
    for (int i = 0; i < 4096; ++i) g += static_cast<char>((i * 7919 + 13) % 256);
    return g;
}

std::string repeated(const std::string& line, int times) {
    std::string text;
    // Negative times reserve nothing and yield an empty string.
    text.reserve(line.size() * static_cast<std::size_t>(std::max(times, 0)));
    for (int i = 0; i < times; ++i) text += line;
    return text;
}

void in_directory(const std::string& dir, const std::function<void()>& body) {
    // Return restores the earlier folder in its destructor, so this also happens when body throws,
    // and restore errors are ignored.
    struct Return {
        fs::path to;
        ~Return() {
            std::error_code ignored;
            fs::current_path(to, ignored);
        }
    } back{fs::current_path()};
    fs::current_path(dir);
    body();
}

}  // namespace qorv_test
