/*
 * Checks the shared program frame: the exact banner text, path joining, the readability check and
 * its stop message, and gnuplot string quoting. On POSIX systems it also checks the
 * working-directory lock. It tests run_tool, which must turn a stop into a returned status and
 * give each run a fresh context from its own command line. Because stops are thrown, one process
 * can run several tools and inspect what each printed. The lock tests run in a temporary directory
 * through in_directory, because the lock is taken on ".".
 */
#include <gtest/gtest.h>

#ifndef _WIN32
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
// posix_spawnp below is passed the environment explicitly.
extern char** environ;
#endif

#include <functional>
#include <iostream>
#include <vector>

#include "frame.hpp"
#include "plotter.hpp"
#include "test_support.hpp"

using namespace qorv;
using qorv_test::TempDir;

namespace {

// Each inner banner line is 41 characters between two "##", which matches the 45-'#' border.
std::string box(const std::string& inner) { return "\n\t##" + inner + "##"; }

TEST(Banner, ExactText) {
    ToolInfo tool = {"qorv_pole_figure", "Version 1.0.", "\n qorv_pole_figure software - for plotting pole figure.",
                     ""};
    const std::string border(45, '#');
    const std::string blank(41, ' ');
#ifdef _WIN32
    const std::string name_line = box(std::string(10, ' ') + "qorv_pole_figure.exe" + std::string(11, ' '));
#else
    // The name is centred in the 41 columns: 10 + 20 + 11 with the .exe suffix, 12 + 16 + 13
    // without it. The version line is 14 + 12 + 15.
    const std::string name_line = box(std::string(12, ' ') + "qorv_pole_figure" + std::string(13, ' '));
#endif
    const std::string expected = "\n\t" + border + box(blank) + name_line +
                                 box(std::string(14, ' ') + "Version 1.0." + std::string(15, ' ')) + box(blank) +
                                 "\n\t" + border + "\n\n" + "\n\tStarting the program...\n" +
                                 "\n qorv_pole_figure software - for plotting pole figure." + "\n\n\n";
    EXPECT_EQ(banner_text(tool), expected);
}

TEST(Paths, FolderIsUsedVerbatim) {
    EXPECT_EQ(join_path("proj", "qorv_texture_data.dat"), std::string("proj") + path_separator() + "qorv_texture_data.dat");
    // A trailing '/' is kept and a separator is still added, so the folder text is never altered.
    EXPECT_EQ(join_path("proj/", "a.dat"), std::string("proj/") + path_separator() + "a.dat");
    EXPECT_EQ(material_path("qorv_crystal_data.dat"), std::string("Materials_Data") + path_separator() + "qorv_crystal_data.dat");
}

TEST(ExistenceCheck, EmptyFileExistsDirectoryDoesNot) {
    TempDir dir;
    dir.write("empty.dat", "");
    dir.make_dir("sub");
    EXPECT_TRUE(file_is_readable(dir.file("empty.dat")));
    // An empty file counts as readable; a directory and a missing file do not.
    EXPECT_FALSE(file_is_readable(dir.file("sub")));
    EXPECT_FALSE(file_is_readable(dir.file("missing.dat")));
    // check_file_exists stops with status 1 and this exact message; expect_fatal catches the
    // thrown stop.
    auto stop = qorv_test::expect_fatal([&] { check_file_exists(dir.file("missing.dat")); });
    EXPECT_EQ(stop.status, 1);
    EXPECT_EQ(std::string(stop.what()),
              "\n ERROR!\n The '" + dir.file("missing.dat") + "' file does NOT exist.\n EXIT\n\n");
}

TEST(GnuplotLiteral, CannotBeEnded) {
    EXPECT_EQ(gnuplot_string_literal("111"), "'111'");
    // A single quote is doubled and line breaks are dropped, so the text can end neither the
    // literal nor the gnuplot line. Backslashes stay, since single-quoted gnuplot strings take no
    // escapes.
    EXPECT_EQ(gnuplot_string_literal("it's"), "'it''s'");
    EXPECT_EQ(gnuplot_string_literal("a\nb\r"), "'ab'");
    EXPECT_EQ(gnuplot_string_literal("C:\\data\\x"), "'C:\\data\\x'");
}

}  // namespace

#ifndef _WIN32
namespace {

// Whether another open description of "." could take the lock now.
bool lock_is_free() {
    // A fresh open gives a new open file description. flock locks belong to descriptions, so this
    // conflicts with the run's lock even within one process. A failed open gives -1, and flock on
    // it fails, so it counts as not free.
    const int fd = open(".", O_RDONLY | O_CLOEXEC);
    // LOCK_NB makes a held lock fail at once instead of waiting; a lock taken here is dropped by
    // the close.
    const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
    close(fd);
    return free;
}

}  // namespace

TEST(WorkingDirectoryLock, HeldUntilReleasedAndNeverByAChildProcess) {
    TempDir dir;
    qorv_test::in_directory(dir.path(), [] {
        RunContext context;
        lock_working_directory(context);
        EXPECT_FALSE(lock_is_free());
        // A program started while the lock is held (gnuplot keeping a plot window open)
        // must not keep it once this run gives it up.
        pid_t child = 0;
        char sleep_name[] = "sleep", seconds[] = "30";
        char* args[] = {sleep_name, seconds, nullptr};
        // The child starts while the lock is held. Had it inherited a descriptor of the locked
        // description, the lock would stay until the child exits, and the check after the release
        // would fail.
        ASSERT_EQ(posix_spawnp(&child, "sleep", nullptr, nullptr, args, environ), 0);
        release_working_directory(context);
        EXPECT_TRUE(lock_is_free());
        // The child is killed and reaped so that no sleeping process outlives the test.
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    });
}

TEST(WorkingDirectoryLock, GivenUpBeforeTheWaitForEnter) {
    TempDir dir;
    qorv_test::in_directory(dir.path(), [] {
        RunContext context;
        // With wait off the test does not block on standard input, and the lock must still be free
        // once wait_for_enter returns.
        context.wait = false;
        lock_working_directory(context);
        EXPECT_FALSE(lock_is_free());
        wait_for_enter(context);
        EXPECT_TRUE(lock_is_free());
    });
}
#endif

namespace {

// Runs run_tool on a project argument with `run`, capturing what it prints.
int run_tool_with(const ProgramRun& run, std::string& out, std::vector<std::string> args = {"proj"}) {
    static const ToolInfo tool = {"qorv_test_tool", "Version 1.0.", "\n test tool.", "\n"};
    std::vector<std::string> argv_text = {"qorv_test_tool"};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    // The options go after the given arguments, so the empty-argument case has options only and no
    // folder.
    argv_text.push_back("--no-wait");
    argv_text.push_back("--plot=none");
    std::vector<char*> argv;
    // argv points into argv_text, which must outlive the run_tool call.
    for (std::string& a : argv_text) argv.push_back(&a[0]);
    ::testing::internal::CaptureStdout();
    const int status = run_tool(static_cast<int>(argv.size()), argv.data(), tool, run);
    out = ::testing::internal::GetCapturedStdout();
    return status;
}

}  // namespace

TEST(RunTool, AStopIsPrintedAndItsStatusReturnedWithoutEndingTheProcess) {
    std::string out;
    // A stop deep in a run comes back as the run's status, its message printed after what
    // the run printed before it.
    const int status = run_tool_with(
        [](const std::string& folder, RunContext&) -> int {
            std::cout << "reading " << folder;
            // fatal_stop throws, so the lambda needs no return after it.
            fatal_stop("\n ERROR! something is wrong.\n", 1000);
        },
        out);
    EXPECT_EQ(status, 1000);
    const std::string tail = "reading proj\n ERROR! something is wrong.\n";
    ASSERT_GE(out.size(), tail.size());
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
    // The process goes on: a second run in it works as the first would.
    EXPECT_EQ(run_tool_with([](const std::string&, RunContext&) { return 0; }, out), 0);
    EXPECT_EQ(run_tool_with([](const std::string&, RunContext&) -> int { stop_without_waiting("no wait", 1); }, out), 1);
    // The usage error and --version are stops too.
    EXPECT_EQ(run_tool_with([](const std::string&, RunContext&) { return 0; }, out, {}), status::usage);
    EXPECT_NE(out.find("\nERROR! (Wrong 'main function' arguments)\n"), std::string::npos);
    // --version gives status ok rather than the run's 7, which shows the run is not called.
    EXPECT_EQ(run_tool_with([](const std::string&, RunContext&) { return 7; }, out, {"--version"}), status::ok);
    EXPECT_NE(out.find("\nqorv_test_tool Version 1.0.\n"), std::string::npos);
}

#ifndef _WIN32
TEST(RunTool, EachRunHasTheContextOfItsOwnCommandLine) {
    // Runs one after another in one process: nothing of a run's options, its lock or its
    // background plots is left for the next.
    static const ToolInfo tool = {"qorv_test_tool", "Version 1.0.", "\n test tool.", "\n"};
    // Options may come before or after the folder. threads defaults to all_threads and wait to
    // true when no option sets them.
    const struct {
        std::vector<std::string> args;
        PlotMode plot;
        bool wait;
        int threads;
    } cases[] = {
        {{"--threads=3", "--plot=svg", "--no-wait", "proj"}, PlotMode::Svg, false, 3},
        {{"--plot=png", "proj"}, PlotMode::Png, true, all_threads},
        {{"proj", "--plot=none", "--threads=1"}, PlotMode::None, true, 1},
        {{"--no-wait", "--plot=window", "proj"}, PlotMode::Window, false, all_threads},
    };
    TempDir dir;
    qorv_test::in_directory(dir.path(), [&] {
        for (const auto& c : cases) {
            std::vector<std::string> argv_text = {"qorv_test_tool"};
            argv_text.insert(argv_text.end(), c.args.begin(), c.args.end());
            std::vector<char*> argv;
            for (std::string& a : argv_text) argv.push_back(&a[0]);
            RunContext seen;
            bool locked = false;
            ::testing::internal::CaptureStdout();
            const int status =
                run_tool(static_cast<int>(argv.size()), argv.data(), tool, [&](const std::string& folder, RunContext& context) {
                    EXPECT_EQ(folder, "proj");
                    // The context is copied so that its fields can be checked after run_tool
                    // returns.
                    seen = context;
                    // This is checked inside the run, so it shows the lock is held while the run
                    // goes on.
                    locked = !lock_is_free();
                    return 5;
                });
            ::testing::internal::GetCapturedStdout();
            // The first two arguments are enough to tell the cases apart in failure messages.
            const std::string what = argv_text[1] + " " + argv_text[2];
            EXPECT_EQ(status, 5) << what;
            EXPECT_EQ(seen.plot, c.plot) << what;
            EXPECT_EQ(seen.wait, c.wait) << what;
            EXPECT_EQ(seen.threads, c.threads) << what;
            EXPECT_TRUE(seen.background_plots.empty()) << what;
            EXPECT_TRUE(locked) << what;
            EXPECT_TRUE(lock_is_free()) << what;  // given up when the run ends
        }
    });
}
#endif
